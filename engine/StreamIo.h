// Buffered file access for the passes: the input is read, and the output
// written, through buffers of IO_BUFFER_BYTES, while the passes still work in
// chunks of CHUNK_BYTES (the unit of the stop check and of progress).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"

namespace qn {

constexpr int32_t CHUNK_BYTES = 128;
// A multiple of CHUNK_BYTES, so that every chunk but the last is whole.
constexpr std::size_t IO_BUFFER_BYTES = 64 * 1024;

// Hands out a file's bytes in chunks of CHUNK_BYTES; only the last chunk
// may be shorter. The buffer may hold plaintext: it is wiped when released.
class ChunkReader {
public:
    ChunkReader() = default;
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // False when the buffer cannot be allocated.
    bool Allocate();
    // Reads from the file's current position; at most limit bytes when
    // limit is 0 or more, else to the end.
    void Attach(File* file, int64_t limit = -1);
    // Points *chunk at the next chunk and returns its length; 0 at the end
    // (or the limit), -1 on a read error.
    int32_t Next(const uint8_t** chunk);

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    File* m_file = nullptr;
    int64_t m_left = -1;  // bytes still to deliver from the file; -1 no limit
    std::size_t m_pos = 0;
    std::size_t m_have = 0;
    bool m_atEnd = false;
};

// A temporary file in the folder of the final path, written through a
// buffer and moved onto the final path in one step once it is complete.
// Until then the final path is untouched; a temporary file that is not
// committed is removed when the object dies. Where the system allows, the
// temporary file has no name until it is complete (POSIX O_TMPFILE), or
// is marked for deletion by the system (Windows), so that not even a
// crash leaves it behind; otherwise it is readable by its owner only. The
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

}  // namespace qn
