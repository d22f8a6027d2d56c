/*
 * Reads or compares regular files through a descriptor, and answers questions about links and link
 * counts by path. Both the reader and the comparison open without waiting, check the kind and size
 * of what was opened, and only then read, repeating after short or interrupted reads. A small
 * guard closes the descriptor on every return. Link resolution works on names alone and opens
 * nothing.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace qn {

namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
    // May be -1 after a failed open. The guard owns the descriptor, so a copy of it would close
    // the same one twice.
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
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its kind could be checked.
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
    // An empty file asks for 0 bytes, and a null answer is reported as NoMemory even then.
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

bool ResolveFileLinks(const std::string& path, std::string* target, uint32_t* error)
{
    // As many links as the system itself follows in one path.
    constexpr int MAX_LINKS = 40;
    std::string at = path;
    for (int hop = 0; hop < MAX_LINKS; ++hop) {
        struct stat st;
        // A name that lstat cannot examine also ends the walk successfully, which is how a link to
        // a file not yet created yields that file's name.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        // Some file systems report size 0 for a link, hence PATH_MAX. The extra byte reveals
        // truncation: readlink cuts silently, so a completely filled buffer counts as too long.
        std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            *error = n < 0 ? static_cast<uint32_t>(errno) : ENAMETOOLONG;
            return false;
        }
        const std::string to(link.data(), static_cast<std::size_t>(n));
        const std::size_t slash = at.rfind('/');
        // With at "/a/b", the link text "c" gives "/a/c", while "/c" replaces the whole path.
        at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    *error = ELOOP;
    return false;
}

bool CountFileNames(const std::string& path, uint32_t* names, uint32_t* error)
{
    struct stat st;
    // stat follows links, so the count is that of the file reached, not of a symbolic link naming
    // it.
    if (::stat(path.c_str(), &st) != 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    *names = static_cast<uint32_t>(st.st_nlink);
    return true;
}

uint32_t AttributesToKeep(const std::string&)
{
    return 0;
}

void RestoreAttributes(const std::string&, uint32_t) {}

SameContent CompareFileWith(const std::string& path, const uint8_t* expected, std::size_t n, uint32_t* error)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    struct stat st;
    if (file.fd < 0 && errno == ENOENT) return SameContent::Differs;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        *error = static_cast<uint32_t>(errno);
        return SameContent::Failed;
    }
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != n) return SameContent::Differs;
    uint8_t chunk[64 * 1024];
    std::size_t done = 0;
    // One byte more than expected is asked for, to see a file that grew.
    while (done <= n) {
        // With n = 10, 11 bytes are requested. With n = 65536, the first read takes a full chunk
        // and a second asks for 1 byte, which is why the loop also runs when done equals n.
        const std::size_t want = n - done < sizeof chunk ? n - done + 1 : sizeof chunk;
        const ssize_t got = ::read(file.fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = static_cast<uint32_t>(errno);
            return SameContent::Failed;
        }
        if (got == 0) break;
        // The length test must come first: it keeps memcmp from reading past the end of expected.
        if (done + static_cast<std::size_t>(got) > n || std::memcmp(chunk, expected + done, static_cast<std::size_t>(got)) != 0)
            return SameContent::Differs;
        done += static_cast<std::size_t>(got);
    }
    return done == n ? SameContent::Same : SameContent::Differs;
}

}  // namespace qn
