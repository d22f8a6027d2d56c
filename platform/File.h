// Files, their status, and folders: the operating-system calls that the
// settings, the input checks and the engine need, one implementation per
// platform (File_win.cpp, File_posix.cpp).
//
// Paths are UTF-8 std::string on every platform; the Windows functions are
// called in their wide form. Error codes are the platform's own (GetLastError() on
// Windows, errno on POSIX) so that SystemErrorText can describe them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#ifndef _WIN32
#include <cerrno>
#endif

namespace qn {

class File {
public:
    enum class Mode {
        ReadExclusive,  // read; no other open of the file while held (POSIX: an advisory lock)
        CreateTruncate, // write; create, or truncate an existing file to empty
        CreateNew,      // read and write; create, failing when the path exists (POSIX: readable by the owner only)
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // False on failure; the platform's error code is then LastError().
    // Only a regular file is opened, and a device or a pipe is refused
    // before it is opened, so the open never waits (NOT_A_REGULAR_FILE).
    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const;
    // Reads up to n bytes; returns the count read (0 at the end), -1 on error.
    int64_t Read(void* buffer, std::size_t n);
    // Reads until n bytes or the end; returns the count read, -1 on error.
    int64_t ReadFull(void* buffer, std::size_t n);
    // Writes all n bytes, or returns false.
    bool Write(const void* buffer, std::size_t n);
    // Moves to an offset from the start.
    bool Seek(int64_t offset);
    // Pushes written data to the disk (FlushFileBuffers / fsync).
    bool Flush();
    // Closes; false when closing reported an error (for a written file,
    // a late write failure).
    bool Close();

    // Output that a crash never leaves behind. POSIX: CreateUnnamed makes a
    // file without a name in folder, readable by the owner only
    // (O_TMPFILE); false when the file system cannot, or when the file
    // could not be given a name at the end (neither /proc/self/fd nor
    // linkat's AT_EMPTY_PATH is open to this process): then fall back to a
    // named CreateNew file. Like a CreateNew file it is open for reading
    // and writing. GiveName links it at path, which must not exist (EEXIST
    // when it does). Windows: CreateUnnamed always fails with
    // ERROR_NOT_SUPPORTED.
    bool CreateUnnamed(const std::string& folder);
    bool GiveName(const std::string& path);
    // A private scratch file, open for reading and writing, never named and
    // never left behind. POSIX: unnamed (O_TMPFILE) in $TMPDIR (when it is
    // an absolute path) or /tmp; where the file system cannot, a file
    // readable by its owner only whose name is removed as soon as it is
    // open. *folder is that folder, for a message. Windows: always fails
    // with ERROR_NOT_SUPPORTED (only the Linux qndld needs one).
    bool CreateScratch(std::string* folder);
    // Moves the open file's name from onto to in one step, replacing an
    // existing file there, while the file stays open and held, so that no
    // other job can take it for a dead run's file in between.
    bool MoveOnto(const std::string& from, const std::string& to);
    // Makes every later MoveOnto replace the file at its destination only
    // while that file holds exactly expected[0, n) (kept by the caller,
    // alive until the move): compared right before the move, which fails
    // with FILE_CHANGED when it does not (a file that is gone does not),
    // and nothing moves. Null: no such condition (the default).
    void MoveOnlyOntoUnchanged(const uint8_t* expected, std::size_t n);
    // Windows: while set, the system deletes the open file when its last
    // handle closes, also when the process dies; cleared just before a
    // written file is moved into place. POSIX: nothing to do.
    bool SetDeleteOnClose(bool deleteOnClose);
    // Gives the open file the permissions that an output replacing the
    // file at path should have: that file's permission bits (and, for the
    // superuser, its owner and group), or those of a new file (0666 less
    // the umask) when nothing is there. Windows: nothing to do.
    bool TakePermissionsFor(const std::string& path);
    uint32_t LastError() const { return m_error; }
    // The system's own handle of the open file (a descriptor on POSIX, a
    // HANDLE on Windows), for platform code that maps the file
    // (MappedFile.h); -1 or null when closed.
#ifdef _WIN32
    void* NativeHandle() const { return m_handle; }
#else
    int NativeHandle() const { return m_fd; }
#endif

private:
    // The condition of MoveOnlyOntoUnchanged: true when the move may go on,
    // else false with m_error set.
    bool DestinationUnchanged(const std::string& to);

    const uint8_t* m_expected = nullptr;  // not owned
    std::size_t m_expectedBytes = 0;
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
    bool m_nameThroughProc = false;  // an unnamed file is linked through /proc/self/fd
#endif
    uint32_t m_error = 0;
};

struct PathStatus {
    bool isFolder = false;
    int64_t size = 0;
    // No one may write it: no write permission at all (POSIX), the
    // read-only attribute (Windows).
    bool readOnly = false;
};

// Creates a new file for writing in the folder of finalPath under a name
// that no other file has: "~", 16 random hex digits, then suffix. *path is
// its path, or empty when none could be created (the folder refuses, or the
// random source failed). The file is held (Mode::CreateNew) from the instant
// it exists for as long as it is open: that is what tells a live job's file
// from a dead run's.
bool CreateTemporaryBeside(const std::string& finalPath, const char* suffix, File* file, std::string* path);
// The folder part of path with its separator, or empty for a bare name (the
// current folder).
std::string FolderPart(const std::string& path);
// True when name (no folder) is a temporary name of CreateTemporaryBeside
// for suffix: "~", 16 lowercase hex digits, then suffix, nothing more.
bool IsTemporaryName(const std::string& name, const char* suffix);
// Removes the temporary files that dead runs left in folder (as FolderPart
// gives it): entries with a temporary name for suffix that are regular
// files (a link is never followed), belong to the current user, have no
// other name, and are held by no open file (their writer is gone). A live
// job's file is never touched, not even in the instant between its making
// and its being held. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder, const char* suffix);
// Calls tryPath with such names until it succeeds; false when it never
// does, or fails other than by a collision with an existing name.
bool TryTemporaryNames(const std::string& finalPath, const char* suffix,
                       const std::function<bool(const std::string&)>& tryPath);

// True when the status of path could be read (the path exists).
bool GetPathStatus(const std::string& path, PathStatus* status);
// True when there is an entry of any kind at path, a symbolic link that
// points nowhere included (GetPathStatus follows links).
bool PathEntryExists(const std::string& path);
// Removes a file; false (with *error set when given) on failure.
bool RemoveFile(const std::string& path, uint32_t* error = nullptr);
// Moves from onto to in one step, replacing an existing file at to.
bool ReplaceFileAtomically(const std::string& from, const std::string& to, uint32_t* error = nullptr);
// Creates one folder; true when it was created or already exists.
bool CreateFolder(const std::string& path);
// The platform's error code of the last failed call on this thread.
uint32_t LastSystemError();

// The error code of an open refused because the path names something other
// than a regular file (a device, a pipe, a socket): outside the system's own
// codes (bit 29 marks an application's code on Windows; POSIX codes are
// small). ShowSystemError gives it a text of its own.
constexpr uint32_t NOT_A_REGULAR_FILE = 0x20000001;
// The error code of a move refused because the file it would replace is no
// longer the one that was read (File::MoveOnlyOntoUnchanged).
constexpr uint32_t FILE_CHANGED = 0x20000002;

// True when Windows would read path as a device rather than a file: a path
// in the device namespace ("\\.\COM1", "//./pipe/x"), or a name whose part
// before its first dot, without trailing spaces, is a reserved device name
// in any case (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$), such as
// "NUL", "nul.txt" or "C:\work\com1 .log". Double-byte characters of
// codePage are stepped over, so a trail byte 0x5C is no separator.
bool IsWindowsDevicePath(const std::string& path, unsigned codePage);

// The error code of an open refused because another open holds the file:
// ERROR_SHARING_VIOLATION on Windows, EBUSY for the advisory lock on POSIX.
#ifdef _WIN32
constexpr uint32_t SHARING_VIOLATION = 32;
#else
constexpr uint32_t SHARING_VIOLATION = EBUSY;
#endif

}  // namespace qn
