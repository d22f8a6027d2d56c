// Files on Win32, opened with no sharing (share mode 0), so that an open
// fails with ERROR_SHARING_VIOLATION while another handle holds the file.
#include "platform/File.h"

#include <windows.h>

#include "platform/IoFault.h"
#include "platform/Text.h"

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

}  // namespace

File::~File()
{
    Close();
}

File::File(File&& other) noexcept : m_handle(other.m_handle), m_error(other.m_error)
{
    other.m_handle = nullptr;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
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
    HANDLE h = CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    status->isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

bool PathEntryExists(const std::string& path)
{
    // The attributes of a link are its own: a dangling one exists too.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path, uint32_t* error)
{
    if (Injected(IoCall::Remove, error)) return false;
    if (DeleteFileA(path.c_str())) return true;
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

bool ReplaceFileAtomically(const std::string& from, const std::string& to, uint32_t* error)
{
    if (Injected(IoCall::Replace, error)) return false;
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (error) *error = GetLastError();
    return false;
}

bool CreateFolder(const std::string& path)
{
    if (Injected(IoCall::Create, nullptr)) return false;
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    PathStatus status;
    return GetPathStatus(path, &status) && status.isFolder;
}

uint32_t LastSystemError()
{
    return GetLastError();
}

}  // namespace qn
