// A test-only hook in the file layer: counts the I/O calls that File and
// the path functions make, and makes the Nth one fail with an error of its
// kind, so that every failure path of a job can be provoked in turn. Inert
// (one atomic load per call) unless a test arms it.
#pragma once

#include <cstdint>
#include <functional>

namespace qn {

enum class IoCall {
    Open,         // an existing file opened for reading
    Create,       // a file or folder created
    Read,
    Write,
    Flush,        // written data pushed to the disk
    Seek,
    Permissions,  // an output given its final permissions
    Replace,      // a file moved or linked onto its name
    Remove,
    SyncFolder,   // a folder's entries pushed to the disk
    Reserve,      // disk space reserved for a file, or a view of it mapped
};

const char* IoCallName(IoCall call);

// Starts counting from zero; the nth call from now fails (never when nth
// is 0). Calls may come from several threads.
void ArmIoFault(int64_t nth);
// The same, counting only the calls of one kind.
void ArmIoFaultOn(IoCall kind, int64_t nth);
// Instead of a failure: runs action just before the nth call of one kind
// from now (on whichever thread makes it), and the call then goes on as
// usual; for a change of a file at an exact point of a job.
void ArmIoActionOn(IoCall kind, int64_t nth, std::function<void()> action);
void DisarmIoFault();
// Calls counted since the hook was armed.
int64_t CountedIoCalls();
// Bytes the file layer's reads returned since the hook was armed (for a
// test of how often a job reads its input).
int64_t CountedReadBytes();
// True when the armed call was reached; *call tells its kind.
bool IoFaultFired(IoCall* call);
// The error code a failure of this kind gives (the platform's own).
uint32_t IoFaultError(IoCall call);

// For the file layer: true when this call must fail, with *error set.
bool IoFaultHit(IoCall call, uint32_t* error);
// For the file layer: a read returned n bytes.
void IoNoteRead(int64_t n);

}  // namespace qn
