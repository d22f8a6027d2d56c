// Mapped writing on Win32: the file's allocation and end are set to
// reserve, a section of the whole file gives each view.
#include "platform/MappedFile.h"

#include <windows.h>

#include "platform/IoFault.h"

namespace qn {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;

bool IsNoSpace(DWORD code)
{
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_FILE_TOO_LARGE
           || code == DISK_QUOTA_EXCEEDED;
}

bool SetEnd(HANDLE handle, int64_t size)
{
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

}  // namespace

ReserveResult ReserveFileSpace(File* file, int64_t size, uint32_t* error)
{
    if (IoFaultHit(IoCall::Reserve, error)) return ReserveResult::NoSpace;
    HANDLE handle = static_cast<HANDLE>(file->NativeHandle());
    // The clusters first: on a full disk this is the call that fails. A
    // file system that does not take the allocation on its own still
    // allocates when the end of the file moves.
    FILE_ALLOCATION_INFO allocation;
    allocation.AllocationSize.QuadPart = size;
    if (!SetFileInformationByHandle(handle, FileAllocationInfo, &allocation, sizeof allocation)) {
        const DWORD code = GetLastError();
        if (IsNoSpace(code)) {
            *error = code;
            return ReserveResult::NoSpace;
        }
    }
    if (SetEnd(handle, size)) return ReserveResult::Done;
    const DWORD code = GetLastError();
    *error = code;
    return IsNoSpace(code) ? ReserveResult::NoSpace : ReserveResult::Unsupported;
}

bool SetFileLength(File* file, int64_t size, uint32_t* error)
{
    if (SetEnd(static_cast<HANDLE>(file->NativeHandle()), size)) return true;
    *error = GetLastError();
    return false;
}

std::size_t ViewAlignment()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

FileView::~FileView()
{
    Unmap();
}

bool FileView::Map(File* file, int64_t offset, std::size_t length, uint32_t* error)
{
    Unmap();
    if (IoFaultHit(IoCall::Reserve, error)) return false;
    // A section over the file as it is now; the view keeps it alive, so its
    // handle is closed at once.
    HANDLE section = CreateFileMappingW(static_cast<HANDLE>(file->NativeHandle()), nullptr, PAGE_READWRITE, 0, 0,
                                        nullptr);
    if (!section) {
        *error = GetLastError();
        return false;
    }
    const uint64_t at = static_cast<uint64_t>(offset);
    void* data = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, static_cast<DWORD>(at >> 32),
                               static_cast<DWORD>(at), length);
    const DWORD code = GetLastError();
    CloseHandle(section);
    if (!data) {
        *error = code;
        return false;
    }
    m_data = static_cast<uint8_t*>(data);
    m_offset = offset;
    m_length = length;
    return true;
}

void FileView::Unmap()
{
    if (!m_data) return;
    // Starts writing the view's pages, so that the flush of the file
    // before it is named finds them on their way (FlushFileBuffers alone
    // is not documented to cover pages written through a view).
    FlushViewOfFile(m_data, 0);
    UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_length = 0;
}

}  // namespace qn
