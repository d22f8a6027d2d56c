#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qn {

namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

WholeFileRead ReadFileInto(const std::string& path, int64_t limit,
                           const std::function<uint8_t*(std::size_t)>& allocate, std::size_t* got,
                           uint32_t* error)
{
    *got = 0;
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        *error = static_cast<uint32_t>(errno);
        return WholeFileRead::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return WholeFileRead::Failed;
    }
    if (st.st_size > limit) return WholeFileRead::TooLarge;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    uint8_t* p = allocate(size);
    if (!p) return WholeFileRead::NoMemory;
    while (*got < size) {
        const ssize_t n = ::read(file.fd, p + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = static_cast<uint32_t>(errno);
            return WholeFileRead::Failed;
        }
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return WholeFileRead::Done;
}


}  // namespace qn
