// The user's folders: application data, the Desktop, and the first-start
// output folder.
// Windows: the shell folders CSIDL_APPDATA and CSIDL_DESKTOP; the output
// folder is the Desktop.
// Linux: $XDG_CONFIG_HOME (else ~/.config) and the XDG desktop folder
// (else ~/Desktop), below $HOME or else the home folder of the user's
// password entry; the output folder is the desktop folder when it exists,
// else the home folder.
#pragma once

#include <string>

namespace qn {

// False when the system cannot supply the folder; *path is then unchanged.
bool GetAppDataFolder(std::string* path);
bool GetDesktopFolder(std::string* path);
bool GetDefaultOutputFolder(std::string* path);

}  // namespace qn
