// The user's folders: application data and the Desktop.
// Windows: the shell folders CSIDL_APPDATA and CSIDL_DESKTOP.
// Linux: $XDG_CONFIG_HOME (else ~/.config) and the XDG desktop folder
// (else ~/Desktop).
#pragma once

#include <string>

namespace qn {

// False when the system cannot supply the folder; *path is then unchanged.
bool GetAppDataFolder(std::string* path);
bool GetDesktopFolder(std::string* path);

}  // namespace qn
