// A temporary folder removed with everything in it, and a scoped home that
// points the user's folders (settings, Desktop) into one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace qn::test {

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quindel-test-XXXXXX").string();
        if (!mkdtemp(&tmpl[0])) std::abort();
        m_path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        // A test may leave a folder read-only; make it removable again.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Sets HOME, XDG_CONFIG_HOME (home/.config) and XDG_DESKTOP_DIR
// (home/Desktop) for the life of the object and restores them after.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home)
        : m_home("HOME", home), m_config("XDG_CONFIG_HOME", home + "/.config"),
          m_desktop("XDG_DESKTOP_DIR", home + "/Desktop")
    {
        std::filesystem::create_directories(home + "/Desktop");
    }

private:
    class ScopedEnv {
    public:
        ScopedEnv(const char* name, const std::string& value) : m_name(name)
        {
            if (const char* old = std::getenv(name)) m_old = old;
            setenv(name, value.c_str(), 1);
        }
        ~ScopedEnv()
        {
            if (m_old)
                setenv(m_name, m_old->c_str(), 1);
            else
                unsetenv(m_name);
        }
        ScopedEnv(const ScopedEnv&) = delete;
        ScopedEnv& operator=(const ScopedEnv&) = delete;

    private:
        const char* m_name;
        std::optional<std::string> m_old;
    };
    ScopedEnv m_home, m_config, m_desktop;
};

}  // namespace qn::test
