#include "platform/WholeFile.h"

#include <windows.h>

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

}  // namespace qn
