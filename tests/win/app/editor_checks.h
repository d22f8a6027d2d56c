// The editor of protected files (File > Edit, Quindel.exe /edit) as the
// drivers see it: protected files made and read through the engine's memory
// path, the editor window found and read, its text changed as a paste
// changes it.
#pragma once

#include <windows.h>

#include <string>

#include "tests/win/app/GuiDriver.h"

namespace driver {

constexpr int IDC_EDITOR_TEXT = 1033;
constexpr int IDC_EDITOR_STATUS = 1034;
constexpr int IDC_EDIT_PASSWORD = 1035;
constexpr int ID_FILE_EDIT = 32782;
constexpr int ID_EDITOR_SAVE = 32790;
constexpr int ID_EDITOR_CLOSE = 32791;

// How a protected file is written.
struct ProtectedSettings {
    std::string password;  // empty: a generated one, embedded ("0200")
    int cipher = 0;
    bool strong = false;  // "0300", with small key parameters
    std::string extension = "txt";
};
// What a protected file holds, opened with password (empty: its own).
struct ProtectedView {
    bool opened = false;
    std::string version;
    int cipher = -1;
    uint32_t memoryKiB = 0;
    std::string embeddedPassword;
    std::string plain;
};

bool WriteProtected(const std::string& path, const std::string& plain, const ProtectedSettings& settings);
ProtectedView ReadProtected(const std::string& path, const std::string& password);

bool IsEditor(HWND h);
// The editor's text (UTF-8) and its status line.
std::string EditorText(HWND editor);
std::string EditorStatus(HWND editor);
// Puts text (UTF-8) at the end of the editor's text, as a paste does
// (marked as a change, undone by Ctrl+Z).
void AppendToEditor(HWND editor, const std::string& text);

// Runs the whole set of the editor's checks (window_selftest) in folder;
// outFolder is the jobs' output folder, where nothing may appear.
void TestEditor(const std::string& folder, const std::string& outFolder);

}  // namespace driver
