// The main window of Quindel.exe as the drivers see it: one run of the
// program with its window, what the window shows for the file selected, and
// the program's message boxes.
#pragma once

#include <windows.h>

#include <string>

#include "tests/win/app/GuiDriver.h"

namespace driver {

// Texts of the program.
const std::string MESSAGE_CAPTION = "Quindel";  // the executable's name
const std::string ENCRYPT = "暗号化";
const std::string DECRYPT = "復号";

// Controls of the main window.
constexpr int IDC_START = 1002;
constexpr int IDC_PASSWORD = 1011;
constexpr int IDC_FILE_NAME = 1021;
constexpr int IDC_USE_PASSWORD = 1027;
constexpr int IDC_PASSWORD_LABEL = 1028;
// The settings dialog: the command that opens it and its cipher list.
constexpr int ID_OPTION_DETAIL = 32778;
constexpr int IDC_CIPHER = 1012;

inline LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, SEND_WAIT_MS, &result);
    return static_cast<LRESULT>(result);
}

inline bool IsMainWindow(HWND h)
{
    return GetDlgItem(h, IDC_START) != nullptr;
}

inline bool IsMessageBox(HWND h)
{
    return GetDlgItem(h, 0xFFFF) != nullptr && GetDlgItem(h, IDC_START) == nullptr;
}

// One run of Quindel.exe with its main window.
class Session {
public:
    explicit Session(const std::string& args, const std::string& exe = Here() + "\\Quindel.exe")
        : m_child(exe, Quoted(exe) + (args.empty() ? "" : " " + args))
    {
    }
    // The main window; its absence fails what.
    HWND Main(const std::string& what)
    {
        if (m_main == nullptr) m_main = m_child.WaitForDialog(IsMainWindow);
        if (m_main == nullptr) Check(false, what + ": the main window");
        return m_main;
    }
    Child& child() { return m_child; }
    // Closes the window as the cancel button does; the program ends with 0.
    void Close(const std::string& what)
    {
        if (m_main != nullptr) Click(m_main, IDCANCEL);
        Check(m_child.WaitForExit(what) == 0, what + ": ends with status 0");
    }

private:
    Child m_child;
    HWND m_main = nullptr;
};

struct MainView {
    std::string button;
    std::string fileName;
    bool ticked;
    bool labelEnabled;
    bool editEnabled;
};

inline MainView ReadMain(HWND main)
{
    return {ItemText(main, IDC_START), ItemText(main, IDC_FILE_NAME),
            Send(GetDlgItem(main, IDC_USE_PASSWORD), BM_GETCHECK) == BST_CHECKED,
            IsWindowEnabled(GetDlgItem(main, IDC_PASSWORD_LABEL)) != FALSE,
            IsWindowEnabled(GetDlgItem(main, IDC_PASSWORD)) != FALSE};
}

inline std::string DescribeMain(const MainView& v)
{
    return "button \"" + v.button + "\", name \"" + v.fileName + "\", box " + (v.ticked ? "ticked" : "unticked") +
           ", label " + (v.labelEnabled ? "enabled" : "disabled") + ", edit " +
           (v.editEnabled ? "enabled" : "disabled");
}

inline bool Same(const MainView& a, const MainView& b)
{
    return a.button == b.button && a.fileName == b.fileName && a.ticked == b.ticked &&
           a.labelEnabled == b.labelEnabled && a.editEnabled == b.editEnabled;
}

// The main window as the user sees it. Input that was posted to it may
// still be on its way, so the view is given a moment to come.
inline void ExpectMain(HWND main, const MainView& want, const std::string& what)
{
    MainView got;
    WaitUntil([&] { return Same(got = ReadMain(main), want); }, 3000 * SLOWNESS);
    Check(Same(got, want), what, "got " + DescribeMain(got) + "; want " + DescribeMain(want));
}

// A message box of the program: its caption, text and icon, then OK.
inline void ExpectMessage(const Child& child, const std::string& text, const std::string& what)
{
    const HWND box = child.WaitForDialog(IsMessageBox);
    Check(box != nullptr, what + ": a message box");
    if (box == nullptr) return;
    CheckText(WindowText(box), MESSAGE_CAPTION, what + ": caption");
    CheckText(ItemText(box, 0xFFFF), text, what + ": text");
    Check(HasIcon(box), what + ": exclamation icon");
    Click(box, IDOK);
    WaitUntil([box] { return !IsWindow(box); });
}

}  // namespace driver
