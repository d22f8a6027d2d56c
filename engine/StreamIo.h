// File access for the passes. The passes read and transform their input in
// steps of STEP_BYTES (the unit of the stop check and of progress) and
// write through TemporaryOutput, which gathers small pieces in a buffer of
// IO_BUFFER_BYTES and writes large ones straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"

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

    bool Allocate();
    // Creates the temporary file, a new file that cannot collide with an
    // existing one. False when it cannot be created.
    bool Create(const std::string& finalPath);
    // Pieces of IO_BUFFER_BYTES or more are written at once, after what is
    // pending; smaller ones are gathered.
    bool Append(const void* data, std::size_t n);
    // Writes n bytes at an offset already written (all pending bytes are
    // written first).
    bool WriteAt(int64_t offset, const void* data, std::size_t n);

    enum class CommitResult {
        Done,           // the final path holds the complete file
        WriteFailed,    // the data could not be written or flushed to disk
        ReplaceFailed,  // the move onto the final path failed; nothing changed there
    };
    CommitResult Commit();

    const std::string& TemporaryPath() const { return m_tempPath; }

private:
    bool WritePending();
    void Discard();

    std::unique_ptr<uint8_t[]> m_buffer;
    std::size_t m_pending = 0;
    File m_file;
    std::string m_finalPath;
    std::string m_tempPath;  // empty when the temporary file has no name
    bool m_unnamed = false;  // the open file has no name yet
};

// The suffix of every temporary output file's name.
extern const char* const TEMPORARY_SUFFIX;

// The one line that says how many temporary files of dead runs a job
// removed from its output folder before it began.
std::string StaleTemporariesNotice(int count);

}  // namespace qn
