// Files on Win32, opened with no sharing (share mode 0), so that an open
// fails with ERROR_SHARING_VIOLATION while another handle holds the file.
#include "platform/File.h"

#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "platform/IoFault.h"
#include "platform/Text.h"
#include "platform/WideText.h"

namespace qn {

namespace {

// One ReadFile or WriteFile call moves at most this much (it takes a DWORD).
constexpr std::size_t MAX_IO = std::size_t(1) << 30;

HANDLE AsHandle(void* h)
{
    return static_cast<HANDLE>(h);
}

// A failure made by the fault hook, reported as the call's own would be.
bool Injected(IoCall call, uint32_t* error)
{
    uint32_t code = 0;
    if (!IoFaultHit(call, &code)) return false;
    SetLastError(code);
    if (error) *error = code;
    return true;
}

// A path that is not valid UTF-8 comes from a name with an unpaired
// surrogate (WidePath): it names no file, and is answered as a missing one.
bool NoSuchPath(const std::string& path, std::wstring* wide)
{
    if (WidePath(path, wide)) return false;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return true;
}

}  // namespace

File::~File()
{
    Close();
}

File::File(File&& other) noexcept
    : m_expected(other.m_expected), m_expectedBytes(other.m_expectedBytes), m_handle(other.m_handle),
      m_error(other.m_error)
{
    other.m_handle = nullptr;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        m_expected = other.m_expected;
        m_expectedBytes = other.m_expectedBytes;
        m_handle = other.m_handle;
        m_error = other.m_error;
        other.m_handle = nullptr;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode)
{
    Close();
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::ReadExclusive: break;
    case Mode::CreateTruncate: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    // DELETE: a new file is a temporary output, marked for deletion while
    // it is written (SetDeleteOnClose). Read too: it may be written
    // through a mapping.
    case Mode::CreateNew: access = GENERIC_READ | GENERIC_WRITE | DELETE; disposition = CREATE_NEW; break;
    }
    // A device is refused by its name before it is opened (opening a port
    // or the console may wait or act); anything else that is not a disk
    // file once opened (a pipe...) is closed again.
    if (IsWindowsDevicePath(path, ProcessCodePage())) {
        m_error = NOT_A_REGULAR_FILE;
        return false;
    }
    if (Injected(mode == Mode::ReadExclusive ? IoCall::Open : IoCall::Create, &m_error)) return false;
    std::wstring wide;
    if (NoSuchPath(path, &wide)) {
        m_error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    HANDLE h = CreateFileW(wide.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        m_error = GetLastError();
        return false;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        m_error = NOT_A_REGULAR_FILE;
        return false;
    }
    m_handle = h;
    return true;
}

bool File::IsOpen() const
{
    return m_handle != nullptr;
}

int64_t File::Read(void* buffer, std::size_t n)
{
    if (!m_handle) {
        m_error = ERROR_INVALID_HANDLE;
        return -1;
    }
    if (Injected(IoCall::Read, &m_error)) return -1;
    if (n > MAX_IO) n = MAX_IO;
    DWORD got = 0;
    if (!ReadFile(AsHandle(m_handle), buffer, static_cast<DWORD>(n), &got, nullptr)) {
        m_error = GetLastError();
        return -1;
    }
    IoNoteRead(got);
    return got;
}

bool File::Write(const void* buffer, std::size_t n)
{
    if (!m_handle) {
        m_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (Injected(IoCall::Write, &m_error)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    while (n > 0) {
        DWORD put = 0;
        DWORD want = static_cast<DWORD>(n > MAX_IO ? MAX_IO : n);
        if (!WriteFile(AsHandle(m_handle), p, want, &put, nullptr)) {
            m_error = GetLastError();
            return false;
        }
        if (put == 0) {
            m_error = ERROR_WRITE_FAULT;
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

bool File::Seek(int64_t offset)
{
    if (!m_handle) {
        m_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (Injected(IoCall::Seek, &m_error)) return false;
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!SetFilePointerEx(AsHandle(m_handle), to, nullptr, FILE_BEGIN)) {
        m_error = GetLastError();
        return false;
    }
    return true;
}

bool File::Flush()
{
    if (!m_handle) {
        m_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (Injected(IoCall::Flush, &m_error)) return false;
    if (!FlushFileBuffers(AsHandle(m_handle))) {
        m_error = GetLastError();
        return false;
    }
    return true;
}

bool File::Close()
{
    if (!m_handle) return true;
    BOOL ok = CloseHandle(AsHandle(m_handle));
    m_handle = nullptr;
    if (!ok) {
        m_error = GetLastError();
        return false;
    }
    return true;
}

bool GetPathStatus(const std::string& path, PathStatus* status)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::wstring wide;
    if (NoSuchPath(path, &wide) || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
    status->isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    status->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

bool PathEntryExists(const std::string& path)
{
    // The attributes of a link are its own: a dangling one exists too.
    std::wstring wide;
    return !NoSuchPath(path, &wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path, uint32_t* error)
{
    if (Injected(IoCall::Remove, error)) return false;
    std::wstring wide;
    if (!NoSuchPath(path, &wide) && DeleteFileW(wide.c_str())) return true;
    if (error) *error = GetLastError();
    return false;
}

bool File::CreateUnnamed(const std::string&)
{
    Close();
    m_error = ERROR_NOT_SUPPORTED;
    return false;
}

bool File::GiveName(const std::string&)
{
    m_error = ERROR_NOT_SUPPORTED;
    return false;
}

bool File::CreateScratch(std::string* folder)
{
    Close();
    folder->clear();
    m_error = ERROR_NOT_SUPPORTED;
    return false;
}

bool File::SetDeleteOnClose(bool deleteOnClose)
{
    if (!m_handle) {
        m_error = ERROR_INVALID_HANDLE;
        return false;
    }
    FILE_DISPOSITION_INFO info;
    info.DeleteFile = deleteOnClose ? TRUE : FALSE;
    if (!SetFileInformationByHandle(AsHandle(m_handle), FileDispositionInfo, &info, sizeof info)) {
        m_error = GetLastError();
        return false;
    }
    return true;
}

bool File::TakePermissionsFor(const std::string&)
{
    return true;
}

namespace {

// The NT form of a path (\??\C:\folder\name), which a rename through
// a handle wants; empty when it cannot be made.
std::wstring NtPath(const std::string& path)
{
    const std::wstring wide = Wide(path);
    const DWORD size = GetFullPathNameW(wide.data(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> full(size);
    const DWORD got = GetFullPathNameW(wide.data(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return std::wstring();
    const std::wstring fullPath(full.data(), got);
    // \\?\C:\... is already whole; a share, \\server\share\..., is
    // \??\UNC\server\share\... there.
    if (fullPath.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + fullPath.substr(4);
    if (fullPath.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + fullPath.substr(2);
    return L"\\??\\" + fullPath;
}

}  // namespace

bool File::MoveOnto(const std::string& from, const std::string& to)
{
    if (!m_handle) {
        m_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (Injected(IoCall::Replace, &m_error)) return false;
    // The comparison holds the destination against writers while it reads,
    // and lets it go before the move (a file held open cannot be replaced):
    // a writer that comes in the instant between is written over still.
    if (!DestinationUnchanged(to)) return false;
    // Through the handle, which keeps the file held (no sharing) until it
    // has its final name.
    const std::wstring target = NtPath(to);
    if (!target.empty()) {
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        target.copy(info->FileName, target.size());
        if (SetFileInformationByHandle(AsHandle(m_handle), FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
            return true;
    }
    // Where the file system cannot rename an open file, by its names: the
    // file is not held for that instant.
    if (!Close()) return false;
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    m_error = GetLastError();
    return false;
}

namespace {

// True when sid is the user of this process, or the owner it gives new
// files (an elevated administrator's files belong to the Administrators).
bool IsOwnSid(PSID sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool own = false;
    for (TOKEN_INFORMATION_CLASS what : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, what, nullptr, 0, &size);
        if (size == 0) continue;
        std::vector<unsigned char> buffer(size);
        if (!GetTokenInformation(token, what, buffer.data(), size, &size)) continue;
        // TOKEN_USER starts with a SID_AND_ATTRIBUTES, TOKEN_OWNER with a
        // PSID: either way the SID's address comes first.
        const PSID tokenSid = *reinterpret_cast<PSID*>(buffer.data());
        if (EqualSid(sid, tokenSid)) own = true;
    }
    CloseHandle(token);
    return own;
}

// True when the open file h belongs to the current user, or when its file
// system keeps no owners (FAT, exFAT), where every file is everybody's.
bool BelongsToCurrentUser(HANDLE h)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return true;
    const bool own = owner == nullptr || IsOwnSid(owner);
    LocalFree(descriptor);
    return own;
}

// Removes path when it is a dead run's temporary file; true when it did.
bool RemoveIfStale(const std::string& path)
{
    // Opened without sharing: a live writer's handle refuses this open. A
    // link or junction is opened as itself and then left alone.
    HANDLE h = CreateFileW(Wide(path).c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool removed = false;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)
        && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
        && info.nNumberOfLinks == 1 && BelongsToCurrentUser(h)) {
        // Deleted through the handle: the very file that was looked at.
        FILE_DISPOSITION_INFO disposition;
        disposition.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    CloseHandle(h);
    return removed;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder, const char* suffix)
{
    WIN32_FIND_DATAW found;
    std::wstring pattern;
    if (NoSuchPath(folder + "~*", &pattern)) return 0;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::string> names;
    do {
        const std::string name = Utf8(found.cFileName);
        if (IsTemporaryName(name, suffix)) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    int removed = 0;
    for (const std::string& name : names)
        if (RemoveIfStale(folder + name)) ++removed;
    return removed;
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to, uint32_t* error)
{
    if (Injected(IoCall::Replace, error)) return false;
    if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (error) *error = GetLastError();
    return false;
}

bool CreateFolder(const std::string& path)
{
    if (Injected(IoCall::Create, nullptr)) return false;
    std::wstring wide;
    if (NoSuchPath(path, &wide)) return false;
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    PathStatus status;
    return GetPathStatus(path, &status) && status.isFolder;
}

uint32_t LastSystemError()
{
    return GetLastError();
}

}  // namespace qn
