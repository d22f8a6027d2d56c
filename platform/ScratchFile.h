// A private scratch file: bytes kept for a while by this process only and
// never left behind. POSIX: a file without a name (O_TMPFILE) in $TMPDIR
// or /tmp, or where the file system cannot make one, a file readable by
// its owner only whose name is removed as soon as it is open. Windows: not
// available (the Windows program never needs one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qn {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // False on failure; the platform's error code is then LastError() and
    // Folder() the folder that refused.
    bool Create();
    // Writes all n bytes, or returns false.
    bool Write(const void* data, std::size_t n);
    // Back to the first byte, for reading what was written.
    bool Rewind();
    // Reads until n bytes or the end; the count read, -1 on error.
    int64_t ReadFull(void* buffer, std::size_t n);

    uint32_t LastError() const { return m_error; }
    const std::string& Folder() const { return m_folder; }

private:
#ifndef _WIN32
    int m_fd = -1;
#endif
    uint32_t m_error = 0;
    std::string m_folder;
};

}  // namespace qn
