// File access for the passes. The passes read and transform their input in
// steps of STEP_BYTES (the unit of the stop check and of progress) and
// write through TemporaryOutput, which gathers small pieces in a buffer of
// IO_BUFFER_BYTES and writes large ones straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/MappedFile.h"

namespace qn {

// A multiple of the AES block, so that every step but the last is whole
// blocks; small enough that a stop takes effect within a quarter MiB.
constexpr std::size_t STEP_BYTES = 256 * 1024;
constexpr std::size_t IO_BUFFER_BYTES = 64 * 1024;

// A temporary file in the folder of the final path, written through a
// buffer and moved onto the final path in one step once it is complete.
// Until then the final path is untouched; a temporary file that is not
// committed is removed when the object dies. Where the system allows, the
// temporary file has no name until it is complete (POSIX O_TMPFILE), or
// is marked for deletion by the system (Windows), so that not even a
// crash leaves it behind. Otherwise (FAT, exFAT, network shares) it is a
// named file, "~" and 16 hex digits then TEMPORARY_SUFFIX, readable by its
// owner only where the file system keeps permissions, and held open for
// its whole life: a crash leaves it, and the next job writing into that
// folder removes it (RemoveStaleTemporaries). The
// committed file gets the permissions of the file it replaces, or those of
// a new file. The buffer may hold plaintext: it is wiped when released.
class TemporaryOutput {
public:
    TemporaryOutput() = default;
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // The buffer holds atMost bytes, IO_BUFFER_BYTES at most: a small
    // output is gathered whole and written in one call.
    bool Allocate(std::size_t atMost = IO_BUFFER_BYTES);
    // Creates the temporary file, a new file that cannot collide with an
    // existing one. False when it cannot be created. Temporary files of dead
    // runs in the folder are removed first, and the user is told of them
    // unless quiet (a library's caller shows nothing of ours).
    bool Create(const std::string& finalPath, bool quiet = false);
    // Pieces of IO_BUFFER_BYTES or more are written at once, after what is
    // pending; smaller ones are gathered.
    bool Append(const void* data, std::size_t n);
    // Writes n bytes at an offset already written (all pending bytes are
    // written first).
    bool WriteAt(int64_t offset, const void* data, std::size_t n);

    // Makes finalPath the path that Commit moves the file onto, once the
    // file is complete (Commit's permissions are then those of the file at
    // finalPath). In another folder, perhaps on another file system, the
    // content moves into a new temporary file there, through the buffer,
    // which is wiped. False when that file cannot be made or written; the
    // first one is then kept, its final path unchanged.
    bool Retarget(const std::string& finalPath, bool quiet = false);

    enum class CommitResult {
        Done,           // the final path holds the complete file
        WriteFailed,    // the data could not be written or flushed to disk
        ReplaceFailed,  // the move onto the final path failed; nothing changed there
    };
    CommitResult Commit();

    const std::string& TemporaryPath() const { return m_tempPath; }
    // The open temporary file, for MappedOutput; pending bytes are not in
    // it yet.
    File* OpenFile() { return &m_file; }

private:
    bool WritePending();
    void Discard();

    std::unique_ptr<uint8_t[]> m_buffer;
    std::size_t m_bufferBytes = IO_BUFFER_BYTES;
    std::size_t m_pending = 0;
    File m_file;
    std::string m_finalPath;
    std::string m_tempPath;  // empty when the temporary file has no name
    bool m_unnamed = false;  // the open file has no name yet
};

// The body of a TemporaryOutput written through shared mappings of its
// file, a window at a time: the cipher stores straight into the system's
// cache of the file and the hash thread reads from there, with no copy by
// a write call. Only ciphertext is stored this way (the pages are the
// output file itself; nothing there needs wiping). The whole file's space
// is reserved before the first byte, so that a full disk is an ordinary
// write error and never a fault in a store. Windows of MAP_WINDOW_BYTES
// keep the address space small enough for a 32-bit process.
//
// A place handed out stays mapped until a place MAP_WINDOW_BYTES further
// on has been handed out, or the file has grown past its reservation (the
// caller drains what refers to places first: see Next).
constexpr std::size_t MAP_WINDOW_BYTES = 2 * 1024 * 1024;

class MappedOutput {
public:
    explicit MappedOutput(TemporaryOutput* output) : m_output(output) {}
    ~MappedOutput() = default;
    MappedOutput(const MappedOutput&) = delete;
    MappedOutput& operator=(const MappedOutput&) = delete;

    enum class StartResult {
        Mapped,  // the body goes through Next
        Write,   // a body of one step, or a file system that cannot reserve
                 // or map: the body is appended to the output as usual
        Failed,  // the space cannot be had; nothing was written
    };
    // Reserves bodyOffset + bodyBytes bytes of the output's file (what
    // comes before the body is written through the output as usual) and
    // maps the first window.
    StartResult Start(int64_t bodyOffset, int64_t bodyBytes);
    // The place of the next n bytes of the body, n at most STEP_BYTES; null
    // when a window cannot be mapped, or the input has grown past the
    // reservation and no more space can be had. Before the window being
    // filled is mapped again at a new length (the input grew), drain is
    // called: when it answers true, nothing refers to places handed out
    // before; when false (a stop came first), nothing is unmapped and Next
    // answers null.
    uint8_t* Next(std::size_t n, const std::function<bool()>& drain);
    // Unmaps and gives the file the length of what was written. False on a
    // failure (reported as a write error).
    bool Finish();

private:
    int64_t Position() const { return m_bodyOffset + m_written; }
    bool MapWindow(FileView* view, int64_t start);

    TemporaryOutput* m_output;
    // Alternate windows: the one being filled and the one before, whose
    // last steps may still be hashed.
    FileView m_views[2];
    int64_t m_bodyOffset = 0;
    int64_t m_written = 0;
    int64_t m_reserved = 0;
};

// True lets an encryption map its output where the file system can; false
// (the default: see StreamIo.cpp) writes it, as on a file system that
// cannot reserve space. For tests and benchmarks.
void AllowMappedOutput(bool allow);

// The suffix of every temporary output file's name.
extern const char* const TEMPORARY_SUFFIX;

// The one line that says how many temporary files of dead runs a job
// removed from its output folder before it began.
std::string StaleTemporariesNotice(int count);

}  // namespace qn
