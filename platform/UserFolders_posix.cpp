// The XDG folders: $XDG_CONFIG_HOME (else ~/.config) for application data;
// for the Desktop $XDG_DESKTOP_DIR, else the XDG_DESKTOP_DIR line of
// user-dirs.dirs in the config folder, else ~/Desktop. Relative values are
// ignored, as the XDG base-directory rules ask.
#include "platform/UserFolders.h"

#include <cstdlib>
#include <fstream>

namespace qn {

namespace {

// An environment variable's value when it is an absolute path.
bool AbsoluteFromEnvironment(const char* name, std::string* path)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return false;
    *path = value;
    return true;
}

// The value of XDG_DESKTOP_DIR="..." in user-dirs.dirs: "$HOME/..." or an
// absolute path.
bool DesktopFromUserDirs(const std::string& home, std::string* path)
{
    std::string config;
    if (!GetAppDataFolder(&config)) return false;
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=\"";
    std::string line;
    while (std::getline(in, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::size_t end = line.find('"', start + key.size());
        if (end == std::string::npos) continue;
        std::string value = line.substr(start + key.size(), end - start - key.size());
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (value.empty() || value[0] != '/') continue;
        *path = value;
        return true;
    }
    return false;
}

}  // namespace

bool GetAppDataFolder(std::string* path)
{
    if (AbsoluteFromEnvironment("XDG_CONFIG_HOME", path)) return true;
    std::string home;
    if (!AbsoluteFromEnvironment("HOME", &home)) return false;
    *path = home + "/.config";
    return true;
}

bool GetDesktopFolder(std::string* path)
{
    if (AbsoluteFromEnvironment("XDG_DESKTOP_DIR", path)) return true;
    std::string home;
    AbsoluteFromEnvironment("HOME", &home);
    if (DesktopFromUserDirs(home, path)) return true;
    if (home.empty()) return false;
    *path = home + "/Desktop";
    return true;
}

}  // namespace qn
