#include "platform/WholeFile.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/WideText.h"

namespace qn {

namespace {

// Closes a handle when the scope ends.
struct Handle {
    HANDLE h;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

WholeFileRead ReadFileInto(const std::string& path, int64_t limit,
                           const std::function<uint8_t*(std::size_t)>& allocate, std::size_t* got,
                           uint32_t* error)
{
    *got = 0;
    std::wstring wide;
    if (!WidePath(path, &wide)) {
        *error = ERROR_INVALID_NAME;
        return WholeFileRead::Failed;
    }
    // Other readers are welcome; a writer is not, while this reads.
    Handle file{CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    LARGE_INTEGER size;
    if (file.h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return WholeFileRead::Failed;
    }
    if (GetFileType(file.h) != FILE_TYPE_DISK) {
        *error = ERROR_BAD_FILE_TYPE;
        return WholeFileRead::Failed;
    }
    if (!GetFileSizeEx(file.h, &size)) {
        *error = GetLastError();
        return WholeFileRead::Failed;
    }
    if (size.QuadPart > limit) return WholeFileRead::TooLarge;
    const std::size_t bytes = static_cast<std::size_t>(size.QuadPart);
    uint8_t* p = allocate(bytes);
    if (!p) return WholeFileRead::NoMemory;
    while (*got < bytes) {
        const std::size_t left = bytes - *got;
        DWORD n = 0;
        if (!ReadFile(file.h, p + *got, left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), &n, nullptr)) {
            *error = GetLastError();
            return WholeFileRead::Failed;
        }
        if (n == 0) break;
        *got += n;
    }
    return WholeFileRead::Done;
}

bool ResolveFileLinks(const std::string& path, std::string* target, uint32_t*)
{
    *target = path;
    std::wstring wide;
    if (!WidePath(path, &wide)) return true;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // The file the link leads to, by its final name; a link that leads
    // nowhere is replaced as it is.
    Handle file{CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return true;
    std::vector<wchar_t> name(MAX_PATH + 1);
    DWORD n = GetFinalPathNameByHandleW(file.h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(file.h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= name.size()) return true;
    std::wstring resolved(name.data(), n);
    // "\\?\C:\..." and "\\?\UNC\server\..." as the user writes them.
    if (resolved.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.compare(0, 4, L"\\\\?\\") == 0)
        resolved = resolved.substr(4);
    *target = Utf8(resolved);
    return true;
}

bool CountFileNames(const std::string& path, uint32_t* names, uint32_t* error)
{
    std::wstring wide;
    if (!WidePath(path, &wide)) {
        *error = ERROR_INVALID_NAME;
        return false;
    }
    Handle file{CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    BY_HANDLE_FILE_INFORMATION info;
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info)) {
        *error = GetLastError();
        return false;
    }
    *names = info.nNumberOfLinks;
    return true;
}

uint32_t AttributesToKeep(const std::string& path)
{
    std::wstring wide;
    const DWORD attributes = WidePath(path, &wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
                         | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
}

void RestoreAttributes(const std::string& path, uint32_t attributes)
{
    std::wstring wide;
    if (attributes != 0 && WidePath(path, &wide)) SetFileAttributesW(wide.c_str(), attributes);
}

SameContent CompareFileWith(const std::string& path, const uint8_t* expected, std::size_t n, uint32_t* error)
{
    std::wstring wide;
    if (!WidePath(path, &wide)) {
        *error = ERROR_INVALID_NAME;
        return SameContent::Failed;
    }
    // No writer while it is compared.
    Handle file{CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return SameContent::Differs;
        *error = failure;
        return SameContent::Failed;
    }
    LARGE_INTEGER size;
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileSizeEx(file.h, &size)) return SameContent::Differs;
    if (static_cast<uint64_t>(size.QuadPart) != n) return SameContent::Differs;
    std::vector<uint8_t> chunk(64 * 1024);
    std::size_t done = 0;
    while (done <= n) {
        const std::size_t want = n - done < chunk.size() ? n - done + 1 : chunk.size();
        DWORD got = 0;
        if (!ReadFile(file.h, chunk.data(), static_cast<DWORD>(want), &got, nullptr)) {
            *error = GetLastError();
            return SameContent::Failed;
        }
        if (got == 0) break;
        if (done + got > n || std::memcmp(chunk.data(), expected + done, got) != 0) return SameContent::Differs;
        done += got;
    }
    return done == n ? SameContent::Same : SameContent::Differs;
}

}  // namespace qn
