#include "lib/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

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

// Reads the file into the memory that allocate(size) gives (null: no
// memory); *got is the count read, shorter than size when the file shrank
// meanwhile (a file that grew is read up to its size at the start).
template <typename Allocate>
WholeFileRead ReadInto(const std::string& path, int64_t limit, Allocate allocate, std::size_t* got, uint32_t* error)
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

}  // namespace

WholeFileRead ReadWholeFile(const std::string& path, int64_t limit, std::vector<uint8_t>* out, uint32_t* error)
{
    std::size_t got = 0;
    const WholeFileRead result = ReadInto(
        path, limit,
        [out](std::size_t size) -> uint8_t* {
            try {
                out->assign(size == 0 ? 1 : size, 0);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            return out->data();
        },
        &got, error);
    if (result == WholeFileRead::Done)
        out->resize(got);
    else
        out->clear();
    return result;
}

WholeFileRead ReadWholeSecretFile(const std::string& path, int64_t limit, SecretBytes* out, uint32_t* error)
{
    std::size_t got = 0;
    const WholeFileRead result = ReadInto(
        path, limit,
        [out](std::size_t size) -> uint8_t* {
            // One byte at least, so that an empty file is no failure.
            return out->Allocate(size == 0 ? 1 : size) ? out->data() : nullptr;
        },
        &got, error);
    if (result == WholeFileRead::Done)
        out->Shrink(got);
    else
        out->Clear();
    return result;
}

}  // namespace qn
