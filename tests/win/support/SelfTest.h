// What every Windows test program shares: counting checks, the closing
// "NAME: N passed, M failed" line, byte files, and keeping the Wine prefix's
// settings file as the program found it.
#pragma once

#include <cstdio>
#include <string>

#include "platform/File.h"
#include "platform/UserFolders.h"

namespace qn::wintest {

inline int g_passed = 0;
inline int g_failed = 0;

inline void Check(bool ok, const char* what, const std::string& detail = std::string())
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s %s\n", what, detail.c_str());
    }
}

// Prints the closing line; the program's exit status.
inline int Summary(const char* name)
{
    std::printf("%s: %d passed, %d failed\n", name, g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}

inline std::string Hex(const std::string& s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

inline bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    File f;
    return f.Open(path, File::Mode::CreateTruncate) && f.Write(bytes.data(), bytes.size()) && f.Close();
}

// The first maxBytes bytes of a file, or a text in parentheses saying why not.
inline std::string ReadFileBytes(const std::string& path, std::size_t maxBytes = 1 << 20)
{
    File f;
    if (!f.Open(path, File::Mode::ReadExclusive)) return "(cannot open)";
    std::string bytes(maxBytes, '\0');
    const int64_t n = f.ReadFull(&bytes[0], bytes.size());
    return n < 0 ? "(read error)" : bytes.substr(0, static_cast<std::size_t>(n));
}

inline std::string SettingsFilePath()
{
    std::string appData;
    GetAppDataFolder(&appData);
    return appData + "\\VANTREL\\Quindel\\Quindel.ini";
}

// Every job record writes the prefix's settings file when it is deleted;
// this puts back what was there (or nothing) for the other test programs.
class KeepSettingsFile {
public:
    KeepSettingsFile() : m_previous(ReadFileBytes(SettingsFilePath())) {}
    ~KeepSettingsFile()
    {
        if (m_previous == "(cannot open)")
            RemoveFile(SettingsFilePath());
        else
            WriteFileBytes(SettingsFilePath(), m_previous);
    }
    KeepSettingsFile(const KeepSettingsFile&) = delete;
    KeepSettingsFile& operator=(const KeepSettingsFile&) = delete;

private:
    std::string m_previous;
};

}  // namespace qn::wintest
