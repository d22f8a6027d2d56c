// The XDG folders: $XDG_CONFIG_HOME (else ~/.config) for application data;
// for the Desktop $XDG_DESKTOP_DIR, else the XDG_DESKTOP_DIR line of
// user-dirs.dirs in the config folder, else ~/Desktop. Relative values are
// ignored, as the XDG base-directory rules ask. The home folder is $HOME,
// else the user's entry in the password database (a service or
// `env -u HOME` has no HOME); without either there is no home at all, and
// never the root in its place.
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/File.h"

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

// $HOME when it is an absolute path, else the home folder of this user's
// entry in the password database.
bool HomeFolder(std::string* path)
{
    if (AbsoluteFromEnvironment("HOME", path)) return true;
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int error;
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t{1} << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return false;
    *path = found->pw_dir;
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
    if (!HomeFolder(&home)) return false;
    *path = home + "/.config";
    return true;
}

bool GetDesktopFolder(std::string* path)
{
    if (AbsoluteFromEnvironment("XDG_DESKTOP_DIR", path)) return true;
    std::string home;
    HomeFolder(&home);
    if (DesktopFromUserDirs(home, path)) return true;
    if (home.empty()) return false;
    *path = home + "/Desktop";
    return true;
}

bool GetDefaultOutputFolder(std::string* path)
{
    // Servers and containers have no desktop folder: the home folder then.
    std::string desktop;
    PathStatus status;
    if (GetDesktopFolder(&desktop) && GetPathStatus(desktop, &status) && status.isFolder) {
        *path = desktop;
        return true;
    }
    return HomeFolder(path);
}

}  // namespace qn
