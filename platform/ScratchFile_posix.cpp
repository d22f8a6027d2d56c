// The scratch file on POSIX: unnamed where the file system allows.
#include "platform/ScratchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qn {

namespace {

// $TMPDIR when it names a folder by an absolute path, as tools agree;
// otherwise /tmp.
std::string ScratchFolder()
{
    const char* dir = std::getenv("TMPDIR");
    if (dir && dir[0] == '/') return dir;
    return "/tmp";
}

}  // namespace

ScratchFile::~ScratchFile()
{
    if (m_fd >= 0) close(m_fd);
}

bool ScratchFile::Create()
{
    m_folder = ScratchFolder();
#ifdef O_TMPFILE
    m_fd = open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0) return true;
#endif
    // No unnamed files here (exFAT, an older kernel): a new private file,
    // nameless again at once.
    std::string name = m_folder + (m_folder.back() == '/' ? "" : "/") + "qndld-XXXXXX";
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    m_fd = mkostemp(templ.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    unlink(templ.data());
    return true;
}

bool ScratchFile::Write(const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(m_fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            m_error = w < 0 ? static_cast<uint32_t>(errno) : static_cast<uint32_t>(EIO);
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool ScratchFile::Rewind()
{
    if (lseek(m_fd, 0, SEEK_SET) == 0) return true;
    m_error = static_cast<uint32_t>(errno);
    return false;
}

int64_t ScratchFile::ReadFull(void* buffer, std::size_t n)
{
    char* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read(m_fd, p + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            m_error = static_cast<uint32_t>(errno);
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<int64_t>(got);
}

}  // namespace qn
