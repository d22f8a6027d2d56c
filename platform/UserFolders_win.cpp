// The shell folders CSIDL_APPDATA and CSIDL_DESKTOP, in their wide form, so
// that a profile folder with any character in its name (C:\Users\José) is
// reached.
#include "platform/UserFolders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/WideText.h"

namespace qn {

namespace {

bool GetShellFolder(int csidl, std::string* path)
{
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return false;
    wchar_t buffer[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListW(items, buffer) != FALSE;
    // The item list belongs to the shell's allocator.
    IMalloc* shellMalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellMalloc)) && shellMalloc) {
        shellMalloc->Free(items);
        shellMalloc->Release();
    }
    if (!ok || buffer[0] == L'\0') return false;
    *path = Utf8(buffer);
    return true;
}

}  // namespace

bool GetAppDataFolder(std::string* path)
{
    return GetShellFolder(CSIDL_APPDATA, path);
}

bool GetDesktopFolder(std::string* path)
{
    return GetShellFolder(CSIDL_DESKTOP, path);
}

bool GetDefaultOutputFolder(std::string* path)
{
    return GetDesktopFolder(path);
}

}  // namespace qn
