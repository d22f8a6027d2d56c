// The shell folders CSIDL_APPDATA and CSIDL_DESKTOP.
#include "platform/UserFolders.h"

#include <windows.h>
#include <shlobj.h>

namespace qn {

namespace {

bool GetShellFolder(int csidl, std::string* path)
{
    LPITEMIDLIST items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return false;
    char buffer[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListA(items, buffer) != FALSE;
    // The item list belongs to the shell's allocator.
    IMalloc* shellMalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellMalloc)) && shellMalloc) {
        shellMalloc->Free(items);
        shellMalloc->Release();
    }
    if (!ok || buffer[0] == '\0') return false;
    *path = buffer;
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
