// Files on POSIX. Windows opens files with no sharing; here an advisory
// flock() taken without waiting stands in for that, so two opens through
// this type exclude each other (other programs are not held back).
#include "platform/File.h"

#include "platform/IoFault.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

namespace qn {

namespace {

// One read or write call moves at most this much; larger requests loop.
constexpr std::size_t MAX_IO = std::size_t(1) << 30;

// Takes the exclusive lock that stands for "no sharing". Returns 0 or the
// error code.
uint32_t LockExclusive(int fd)
{
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? SHARING_VIOLATION : static_cast<uint32_t>(errno);
    }
    return 0;
}

// 0 for a regular file; the error code for anything else.
uint32_t RegularFileError(const struct stat& st)
{
    // As on Windows, a folder is not a file that can be opened.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : NOT_A_REGULAR_FILE;
}

// The open itself; returns the descriptor, or -1 with *error set.
int OpenDescriptor(const std::string& path, File::Mode mode, uint32_t* error)
{
    // A FIFO would hold open() until a writer came, a device may act on
    // being opened: look first, open without waiting, and look again at
    // what was opened, in case the path changed in between.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (const uint32_t failure = RegularFileError(st)) {
            *error = failure;
            return -1;
        }
    }
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
    case File::Mode::ReadExclusive: flags |= O_RDONLY; break;
    // Not O_TRUNC: the file is emptied only once the lock is held, so an
    // open refused because another holds the file leaves it as it was.
    case File::Mode::CreateTruncate: flags |= O_WRONLY | O_CREAT; break;
    // Read and write: a temporary output may be written through a mapping.
    case File::Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    int fd;
    do {
        // A file made new is the temporary side of an output: it may hold
        // plaintext, so nobody else reads it while it fills.
        fd = ::open(path.c_str(), flags, mode == File::Mode::CreateNew ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return -1;
    }
    uint32_t failure = 0;
    if (fstat(fd, &st) != 0) {
        failure = static_cast<uint32_t>(errno);
    } else if ((failure = RegularFileError(st)) == 0) {
        failure = LockExclusive(fd);
    }
    // A regular file never waits anyway; reads and writes block as usual.
    if (failure == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        failure = static_cast<uint32_t>(errno);
    }
    if (failure == 0 && mode == File::Mode::CreateTruncate && ftruncate(fd, 0) != 0) {
        failure = static_cast<uint32_t>(errno);
    }
    if (failure != 0) {
        ::close(fd);
        *error = failure;
        return -1;
    }
    return fd;
}

}  // namespace

File::~File()
{
    Close();
}

File::File(File&& other) noexcept : m_fd(other.m_fd), m_error(other.m_error)
{
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_error = other.m_error;
        other.m_fd = -1;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode)
{
    Close();
    if (IoFaultHit(mode == Mode::ReadExclusive ? IoCall::Open : IoCall::Create, &m_error)) return false;
    m_fd = OpenDescriptor(path, mode, &m_error);
    return m_fd >= 0;
}

bool File::IsOpen() const
{
    return m_fd >= 0;
}

int64_t File::Read(void* buffer, std::size_t n)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return -1;
    }
    if (IoFaultHit(IoCall::Read, &m_error)) return -1;
    if (n > MAX_IO) n = MAX_IO;
    ssize_t got;
    do {
        got = ::read(m_fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_error = static_cast<uint32_t>(errno);
        return -1;
    }
    return got;
}

bool File::Write(const void* buffer, std::size_t n)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (IoFaultHit(IoCall::Write, &m_error)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    while (n > 0) {
        ssize_t put = ::write(m_fd, p, n > MAX_IO ? MAX_IO : n);
        if (put < 0) {
            if (errno == EINTR) continue;
            m_error = static_cast<uint32_t>(errno);
            return false;
        }
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool File::Seek(int64_t offset)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (IoFaultHit(IoCall::Seek, &m_error)) return false;
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

bool File::Flush()
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (IoFaultHit(IoCall::Flush, &m_error)) return false;
    if (::fsync(m_fd) != 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

bool File::Close()
{
    if (m_fd < 0) return true;
    // Closing also releases the lock. The descriptor is gone even when
    // close() reports an error, so it is never closed twice.
    int rc = ::close(m_fd);
    m_fd = -1;
    if (rc != 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

bool File::CreateUnnamed(const std::string& folder)
{
    Close();
    if (IoFaultHit(IoCall::Create, &m_error)) return false;
#ifdef O_TMPFILE
    int fd;
    do {
        fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    m_fd = fd;
    return true;
#else
    (void)folder;
    m_error = EOPNOTSUPP;
    return false;
#endif
}

bool File::GiveName(const std::string& path)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    // An unnamed file is reached through its descriptor's entry in /proc;
    // linking it there needs no privilege (AT_EMPTY_PATH would).
    if (IoFaultHit(IoCall::Replace, &m_error)) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

bool File::SetDeleteOnClose(bool)
{
    return true;
}

namespace {

// The umask, read without changing it (umask() both reads and sets, which
// would race with another thread creating a file).
mode_t CurrentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(value);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

bool File::TakePermissionsFor(const std::string& path)
{
    if (m_fd < 0) {
        m_error = EBADF;
        return false;
    }
    if (IoFaultHit(IoCall::Permissions, &m_error)) return false;
    struct stat existing;
    mode_t mode = 0666 & ~CurrentUmask();
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The read, write and execute bits only: set-user-ID and the like
        // are never carried over to new content.
        if (::geteuid() == 0 && ::fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
            m_error = static_cast<uint32_t>(errno);
            return false;
        }
        mode = existing.st_mode & 0777;
    }
    if (::fchmod(m_fd, mode) != 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

bool GetPathStatus(const std::string& path, PathStatus* status)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    status->isFolder = S_ISDIR(st.st_mode);
    status->size = static_cast<int64_t>(st.st_size);
    return true;
}

bool PathEntryExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {

// A failure made by the fault hook, reported as the call's own would be.
bool Injected(IoCall call, uint32_t* error)
{
    uint32_t code = 0;
    if (!IoFaultHit(call, &code)) return false;
    errno = static_cast<int>(code);
    if (error) *error = code;
    return true;
}

}  // namespace

bool RemoveFile(const std::string& path, uint32_t* error)
{
    if (Injected(IoCall::Remove, error)) return false;
    if (::unlink(path.c_str()) == 0) return true;
    if (error) *error = static_cast<uint32_t>(errno);
    return false;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to, uint32_t* error)
{
    if (Injected(IoCall::Replace, error)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (error) *error = static_cast<uint32_t>(errno);
        return false;
    }
    // The rename lives in the folder's entry: push it to the disk too, so
    // that after a power cut the new name is there and not the old file.
    // The move itself has happened, so a folder that cannot be synced
    // (some file systems refuse) does not make it a failure.
    const std::size_t slash = to.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = Injected(IoCall::SyncFolder, nullptr) ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool CreateFolder(const std::string& path)
{
    if (Injected(IoCall::Create, nullptr)) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    PathStatus status;
    return GetPathStatus(path, &status) && status.isFolder;
}

uint32_t LastSystemError()
{
    return static_cast<uint32_t>(errno);
}

}  // namespace qn
