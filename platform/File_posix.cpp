// Files on POSIX. Windows opens files with no sharing; here an advisory
// flock() taken without waiting stands in for that, so two opens through
// this type exclude each other (other programs are not held back).
#include "platform/File.h"

#include "platform/IoFault.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <dirent.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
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

// Waits for the lock on a file this process has just made: only a job
// looking at it as a possible dead run's file can hold it (where the folder
// could not be held, see FolderHold), and only for a moment. Returns 0 or
// the error code.
uint32_t LockNewFile(int fd)
{
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return static_cast<uint32_t>(errno);
    }
    return 0;
}

// The folder part of path as open() takes it: "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new temporary file is made by open() and locked by flock(), two calls:
// in between, a job cleaning the folder (RemoveStaleTemporaries) would see
// an unlocked file, just like a dead run's. So the maker holds the folder
// itself shared from before the file exists until it is locked, and a
// sweep takes a file's lock only while it holds the folder exclusively: a
// sweep never meets a file between the two calls.
//
// A sweep holds the folder for one lock attempt and never waits, so the
// maker waits only for an instant. Should another program hold the folder
// for longer, the maker goes on without it: no sweep of ours can hold the
// folder then either, and a file taken anyway before its lock is made again
// (OpenDescriptorOnce). Where the folder cannot be opened or locked at all
// (no right to read it, a network file system), sweeps cannot hold it
// either and leave every file alone.
class FolderHold {
public:
    explicit FolderHold(const std::string& path)
    {
        int fd;
        do {
            fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return;
        constexpr int WAITS = 200;
        for (int wait = 0; wait < WAITS; ++wait) {
            if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
                m_fd = fd;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
    }
    ~FolderHold()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

private:
    int m_fd = -1;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 0 for a regular file; the error code for anything else.
uint32_t RegularFileError(const struct stat& st)
{
    // As on Windows, a folder is not a file that can be opened.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : NOT_A_REGULAR_FILE;
}

// The open itself; returns the descriptor, or -1 with *error set, or -2
// when a new file lost its name before it was held (see below).
int OpenDescriptorOnce(const std::string& path, File::Mode mode, uint32_t* error)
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
    // Held until the new file is locked (or this attempt fails).
    std::optional<FolderHold> making;
    if (mode == File::Mode::CreateNew) making.emplace(path);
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
        failure = mode == File::Mode::CreateNew ? LockNewFile(fd) : LockExclusive(fd);
    }
    if (failure == 0 && mode == File::Mode::CreateNew) {
        // Where the folder could not be held, another job cleaning it may
        // have taken the new file for a dead run's between its creation
        // and the lock, and removed it: then it is made again.
        struct stat named;
        if (::lstat(path.c_str(), &named) != 0 || !SameFile(named, st)) {
            ::close(fd);
            return -2;
        }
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

int OpenDescriptor(const std::string& path, File::Mode mode, uint32_t* error)
{
    constexpr int MAKE_AGAIN_TRIES = 4;
    for (int attempt = 0; attempt < MAKE_AGAIN_TRIES; ++attempt) {
        const int fd = OpenDescriptorOnce(path, mode, error);
        if (fd != -2) return fd;
    }
    *error = ENOENT;
    return -1;
}

}  // namespace

File::~File()
{
    Close();
}

File::File(File&& other) noexcept
    : m_expected(other.m_expected), m_expectedBytes(other.m_expectedBytes), m_fd(other.m_fd),
      m_nameThroughProc(other.m_nameThroughProc), m_error(other.m_error)
{
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        m_expected = other.m_expected;
        m_expectedBytes = other.m_expectedBytes;
        m_fd = other.m_fd;
        m_nameThroughProc = other.m_nameThroughProc;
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
    IoNoteRead(got);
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

namespace {

#ifdef O_TMPFILE
// The entry of descriptor fd in /proc, through which an unnamed file can be
// linked without privilege.
std::string ProcEntry(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// How the unnamed file fd in folder can be named at the end, asked before
// any work is done on it: 1 through /proc, 2 through linkat(AT_EMPTY_PATH),
// 0 not at all (no /proc, as in a minimal container or a rescue system,
// and no right to AT_EMPTY_PATH).
int NamingRoute(int fd, const std::string& folder)
{
    struct stat opened, reached;
    if (::fstat(fd, &opened) == 0 && ::stat(ProcEntry(fd).c_str(), &reached) == 0 && SameFile(opened, reached))
        return 1;
    // The folder's own "." always exists: a link there fails with EEXIST
    // once the system has let the process use AT_EMPTY_PATH (which it
    // checks first, failing with ENOENT), and creates nothing.
    const std::string probe = folder.empty() ? std::string(".") : folder + "/.";
    if (::linkat(fd, "", AT_FDCWD, probe.c_str(), AT_EMPTY_PATH) != 0 && errno == EEXIST) return 2;
    return 0;
}
#endif

}  // namespace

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
    const int route = NamingRoute(fd, folder);
    // Held like a named temporary file, for the instant it has a name.
    if (route == 0 || LockExclusive(fd) != 0) {
        ::close(fd);
        m_error = EOPNOTSUPP;
        return false;
    }
    m_fd = fd;
    m_nameThroughProc = route == 1;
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
    if (IoFaultHit(IoCall::Replace, &m_error)) return false;
#ifdef O_TMPFILE
    // Through the descriptor's entry in /proc where it is there: that
    // needs no privilege; else through the descriptor itself.
    const int rc = m_nameThroughProc
                       ? ::linkat(AT_FDCWD, ProcEntry(m_fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                       : ::linkat(m_fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    if (rc != 0) {
        m_error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
#else
    (void)path;
    m_error = EOPNOTSUPP;
    return false;
#endif
}

bool File::CreateScratch(std::string* folder)
{
    Close();
    const char* dir = std::getenv("TMPDIR");
    *folder = dir && dir[0] == '/' ? dir : "/tmp";
    if (IoFaultHit(IoCall::Create, &m_error)) return false;
    int fd = -1;
#ifdef O_TMPFILE
    do {
        fd = ::open(folder->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
#endif
    if (fd < 0) {
        // No unnamed files here (exFAT, an older kernel): a new private
        // file, nameless again at once.
        const std::string name = *folder + (folder->back() == '/' ? "" : "/") + "qndld-XXXXXX";
        std::vector<char> pattern(name.begin(), name.end());
        pattern.push_back('\0');
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            m_error = static_cast<uint32_t>(errno);
            return false;
        }
        ::unlink(pattern.data());
    }
    m_fd = fd;
    return true;
}

bool File::MoveOnto(const std::string& from, const std::string& to)
{
    // The comparison and the rename are two calls: another program that
    // writes the file in the instant between them is written over still.
    // No lock of the system's keeps every writer out (flock() and fcntl()
    // locks are advisory); the window is the compare's last read and one
    // rename() long. A rename leaves the descriptor, and the lock with it,
    // as they were.
    if (!DestinationUnchanged(to)) return false;
    return ReplaceFileAtomically(from, to, &m_error);
}

bool File::SetDeleteOnClose(bool)
{
    return true;
}

namespace {

// The umask when the program started. umask() both reads and sets it, which
// would race with another thread creating a file; here, while the program's
// statics are made, there is no other thread yet.
const mode_t g_startUmask = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}();

// The umask, read without changing it: from /proc where it is mounted,
// else as it was at the start (qndld never changes it).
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
    return g_startUmask;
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
    status->readOnly = (st.st_mode & 0222) == 0;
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
    const int fd =
        Injected(IoCall::SyncFolder, nullptr) ? -1 : ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

namespace {

// Takes the lock of fd, a file in the folder dir, without waiting, and only
// while no job is between making a file there and locking it (FolderHold):
// a file then unlocked is held by no live job. False when the lock is held,
// or the folder is (the file is left for a later sweep).
bool LockUnlessBeingMade(int dir, int fd)
{
    if (flock(dir, LOCK_EX | LOCK_NB) != 0) return false;
    const bool locked = LockExclusive(fd) == 0;
    flock(dir, LOCK_UN);
    return locked;
}

// Removes name in the folder dir when it is a dead run's temporary file
// (see RemoveStaleTemporaries); true when it did.
bool RemoveIfStale(int dir, const char* name)
{
    // Looked at without following a link, then opened without following
    // one or waiting, and looked at again through the descriptor.
    struct stat before, opened;
    if (::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) return false;
    // A second name would mean the file is more than a temporary file.
    if (before.st_uid != ::geteuid() || before.st_nlink != 1) return false;
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    // A live writer holds its lock from the file's creation to its move
    // onto the final name; with the lock held here, the name is checked to
    // be still this file's before it is removed.
    struct stat now;
    if (::fstat(fd, &opened) == 0 && SameFile(opened, before) && LockUnlessBeingMade(dir, fd)
        && ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened))
        removed = ::unlinkat(dir, name, 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder, const char* suffix)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (IsTemporaryName(entry->d_name, suffix)) names.push_back(entry->d_name);
    int removed = 0;
    for (const std::string& name : names)
        if (RemoveIfStale(::dirfd(dir), name.c_str())) ++removed;
    ::closedir(dir);
    return removed;
}

uint32_t LastSystemError()
{
    return static_cast<uint32_t>(errno);
}

}  // namespace qn
