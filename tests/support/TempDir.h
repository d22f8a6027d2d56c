// A temporary folder removed with everything in it, and a scoped home that
// points the user's folders (settings, Desktop) into one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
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

// Sets or (with nullopt) unsets environment variables, and puts the old
// values back when it dies.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        for (const auto& [name, old] : m_saved) Apply(name, old);
    }
    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        if (m_saved.find(name) == m_saved.end()) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        Apply(name, value);
    }

private:
    static void Apply(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Sets HOME, XDG_CONFIG_HOME (home/.config) and XDG_DESKTOP_DIR
// (home/Desktop) for the life of the object and restores them after.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home)
    {
        m_env.Set("HOME", home);
        m_env.Set("XDG_CONFIG_HOME", home + "/.config");
        m_env.Set("XDG_DESKTOP_DIR", home + "/Desktop");
        std::filesystem::create_directories(home + "/Desktop");
    }

private:
    ScopedEnv m_env;
};

}  // namespace qn::test
