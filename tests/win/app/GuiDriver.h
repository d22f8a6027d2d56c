// What the drivers of the Windows program share: they start Quindel.exe or
// qndld.exe under Wine, find the windows of that process, read their texts
// (in the Japanese ANSI code page), answer them as a user does, take
// screenshots, and count checks. Texts are UTF-8; windows are read in
// their wide form, as the user sees them whatever the system's code page.
//
// A driver runs beside the programs it drives, with DISPLAY naming an X
// server (Xvfb), under any locale (LANG=ja_JP.UTF-8, en_US.UTF-8). Work
// files go to a folder of its own (see BeginRun), screenshots to the folder
// "screenshots" beside it.
// Every wait is bounded.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/win/support/SelfTest.h"

namespace driver {

// Byte files and the settings file's path, as every Windows test program
// has them.
using qn::wintest::ReadFileBytes;
using qn::wintest::SettingsFilePath;
using qn::wintest::WriteFileBytes;

// ---------------------------------------------------------------- checks

void Check(bool ok, const std::string& what, const std::string& detail = std::string());
void CheckText(const std::string& actual, const std::string& expected, const std::string& what);
// Text for the log, with line breaks and tabs escaped.
std::string Printable(const std::string& text);

// Sets up the folders, the Wine window frames and the settings file's keeping;
// false (after printing why and the closing line) when the run cannot go
// on: no display, or a program missing. The
// work folder is emptied: runFolder, or "run" beside this program.
bool BeginRun(const char* name, const std::vector<std::string>& programs,
              const std::string& runFolder = std::string());
// Puts back what BeginRun changed, prints "NAME: N passed, M failed" and
// answers the exit status: 0 when nothing failed.
int EndRun(const char* name);

// ----------------------------------------------------------------- files

bool Exists(const std::string& path);
void RemoveTree(const std::string& path);
// Empties (or creates) a folder and answers its path.
std::string FreshFolder(const std::string& path);
std::vector<std::string> FilesIn(const std::string& folder);
std::string Join(const std::vector<std::string>& names);
// This program's folder, where the driven programs are.
std::string Here();
// The work folder of the run.
std::string RunFolder();
// A Windows path as the Linux side sees it (Wine's own conversion).
std::string UnixPath(const std::string& path);
std::string Quoted(const std::string& s);

// --------------------------------------------------------------- windows

struct Control {
    int id;
    std::string cls;
    std::string text;
    HWND hwnd;
};

std::string WindowText(HWND hwnd);
std::vector<Control> ControlsOf(HWND dialog);
std::string ItemText(HWND dialog, int id);
// Caption and the controls' texts, for a failure's detail.
std::string Describe(HWND dialog);
// The visible top-level dialogs (message boxes too) of a process.
std::vector<HWND> DialogsOf(DWORD pid);
// A message box's exclamation icon.
bool HasIcon(HWND box);
// The system's text for an error code, without trailing line breaks.
std::string SystemText(DWORD code);

// ------------------------------------------------------------- processes

// Where the kernel cannot run 32-bit code, the 32-bit build runs under an
// emulator, slower: its waits are ten times longer. A wait ends as soon as
// what it waits for comes, so this costs only failing runs.
constexpr DWORD SLOWNESS = sizeof(void*) == 4 ? 10 : 1;
constexpr DWORD WINDOW_WAIT_MS = 10000 * SLOWNESS;
constexpr DWORD EXIT_WAIT_MS = 20000 * SLOWNESS;
constexpr DWORD DIALOG_GRACE_MS = 2000 * SLOWNESS;
// A window answering a sent message within this is not hung.
constexpr UINT SEND_WAIT_MS = 2000 * SLOWNESS;
constexpr DWORD NO_EXIT = 0xFFFFFFFF;

class Child {
public:
    // Starts exe with the whole command line given (its first word is the
    // program name the child sees).
    Child(const std::string& exe, const std::string& commandLine);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_started; }
    bool Running() const;
    DWORD ThreadId() const { return m_pi.dwThreadId; }
    DWORD ProcessId() const { return m_pi.dwProcessId; }
    HANDLE Process() const { return m_pi.hProcess; }

    // The first visible dialog of the child that satisfies want, or null
    // when none comes within the wait or the child ends first.
    HWND WaitForDialog(const std::function<bool(HWND)>& want, DWORD timeoutMs = WINDOW_WAIT_MS) const;
    HWND WaitForCaption(const std::string& caption) const;
    HWND WaitForAnyDialog() const;

    // Waits for the end and answers the exit status. A dialog that stays
    // up meanwhile (one just answered may take a moment to close) was not
    // expected: it fails the check named what, and is closed.
    DWORD WaitForExit(const std::string& what);
    // Ends the child at once, as a crash or the task manager does, and
    // waits until it is gone.
    void Terminate();

private:
    PROCESS_INFORMATION m_pi = {};
    bool m_started = false;
};

// Waits for the child's dialog of that caption; its absence fails what.
HWND ExpectDialog(const Child& child, const std::string& caption, const std::string& what);
// Waits for a dialog of the child owned by owner (a common file dialog, a
// message box or a dialog of the program opened over another).
HWND WaitForOwnedDialog(const Child& child, HWND owner);
// Waits until done() holds; false when the wait ran out.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = WINDOW_WAIT_MS);

// Files dropped on a window as the shell drops them: a DROPFILES block of
// wide names in the receiving process, announced by WM_DROPFILES.
bool DropFiles(const Child& child, HWND window, const std::vector<std::string>& paths);

// A click as the dialog sees it: the control's command.
void Click(HWND dialog, int id);
// A key as the user presses it: to the control that has the focus in the
// dialog's thread, so that the dialog's own keyboard handling answers it.
void PressKey(const Child& child, HWND dialog, WPARAM key);

// Ctrl and a letter, through the system's keyboard input, to the window
// brought to the foreground.
void PressCtrl(HWND window, char letter);

// The common file dialogs (open, save as): the file name typed in.
bool SetFileDialogName(HWND fileDialog, const std::string& path);

// Runs a Linux program, which Wine starts natively, and answers its exit
// status.
DWORD RunUnix(const std::vector<std::string>& words);
// Notepad as a program opened it: its caption and its text, read once
// the text is there; Notepad is closed again. opened is false when no
// Notepad came.
struct NotepadView {
    bool opened = false;
    std::string caption;
    std::string text;
};
NotepadView ReadNotepad();

// A picture of the screen around one window, as screenshots\NAME.png.
void Screenshot(const std::string& name, HWND window);

// A plain file: more than one 128-byte chunk, not a whole number of AES
// blocks, every byte value, and Japanese text.
std::string PlainContent();

// ----------------------------------------------------- texts of the program
// In UTF-8, as every text of the program.

extern const std::string ERROR_CAPTION;
extern const std::string WARNING_CAPTION;
extern const std::string ABOUT_CAPTION;
extern const std::string TEXT_32790;

}  // namespace driver
