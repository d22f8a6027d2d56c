#include "tests/win/app/GuiDriver.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "platform/File.h"
#include "platform/WideText.h"

using qn::Utf8;
using qn::Wide;

namespace driver {

namespace {

std::string g_here;   // this program's folder
std::string g_run;    // work files
std::string g_shots;  // screenshots

// What BeginRun found, to be put back by EndRun.
std::unique_ptr<qn::wintest::KeepSettingsFile> g_keepSettings;

// A text value of Wine's own settings that the run sets, read by each
// program when it starts, and put back as it was found.
struct WineSetting {
    const char* key;
    const char* value;
    const char* data;
    bool had = false;
    std::string previous;
};

WineSetting g_settings[] = {
    // Wine's X11 driver leaves window frames to a window manager, and
    // there is none on the virtual display. Told that windows are not
    // decorated by one, Wine draws captions and frames itself, so that the
    // screenshots show the windows as a user sees them.
    {"Software\\Wine\\X11 Driver", "Decorated", "N", false, {}},
    // Windows has the main window's font, MS UI Gothic, or links another
    // font's Japanese characters to it under every language; Wine under an
    // English locale has neither and draws boxes. The Japanese font of
    // these machines stands in for it.
    {"Software\\Wine\\Fonts\\Replacements", "MS UI Gothic", "IPAGothic", false, {}},
};

void WriteSetting(const WineSetting& setting, const std::string& data)
{
    RegSetKeyValueA(HKEY_CURRENT_USER, setting.key, setting.value, REG_SZ, data.c_str(),
                    static_cast<DWORD>(data.size() + 1));
}

void ApplySettings()
{
    for (WineSetting& setting : g_settings) {
        char buffer[256] = {};
        DWORD size = sizeof buffer;
        setting.had = RegGetValueA(HKEY_CURRENT_USER, setting.key, setting.value, RRF_RT_REG_SZ, nullptr, buffer,
                                   &size) == ERROR_SUCCESS;
        setting.previous = buffer;
        WriteSetting(setting, setting.data);
    }
}

void RestoreSettings()
{
    for (const WineSetting& setting : g_settings) {
        if (setting.had) {
            WriteSetting(setting, setting.previous);
        } else {
            RegDeleteKeyValueA(HKEY_CURRENT_USER, setting.key, setting.value);
        }
    }
}

std::string ModuleFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string s = Utf8(path);
    return s.substr(0, s.find_last_of('\\'));
}

}  // namespace

// ---------------------------------------------------------------- checks

std::string Printable(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '\r') escaped += "\\r";
        else if (c == '\n') escaped += "\\n";
        else if (c == '\t') escaped += "\\t";
        else escaped += c;
    }
    return escaped;
}

void Check(bool ok, const std::string& what, const std::string& detail)
{
    qn::wintest::Check(ok, Printable(what).c_str(), Printable(detail));
    std::fflush(stdout);
}

void CheckText(const std::string& actual, const std::string& expected, const std::string& what)
{
    Check(actual == expected, what, "got \"" + actual + "\", want \"" + expected + "\"");
}

// ----------------------------------------------------------------- the run

bool BeginRun(const char* name, const std::vector<std::string>& programs, const std::string& runFolder)
{
    g_here = ModuleFolder();
    g_run = FreshFolder(runFolder.empty() ? g_here + "\\run" : runFolder);
    g_shots = g_here + "\\screenshots";
    qn::CreateFolder(g_shots);

    char display[256] = {};
    bool missing = false;
    for (const std::string& program : programs) missing = missing || !Exists(g_here + "\\" + program);
    // The ANSI code page of the locale (LANG): 932 for ja_JP.UTF-8, 1252
    // for en_US.UTF-8. The program must look the same under every one.
    std::printf("ANSI code page %u\n", GetACP());
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0 || missing) {
        std::printf("needs DISPLAY (an X server) and %s beside this program\n", Join(programs).c_str());
        std::printf("%s: 0 passed, 1 failed\n", name);
        return false;
    }
    // The runs rewrite the settings file of this Wine prefix; it is put
    // back as it was found, and so are Wine's settings.
    g_keepSettings = std::make_unique<qn::wintest::KeepSettingsFile>();
    ApplySettings();
    return true;
}

int EndRun(const char* name)
{
    g_keepSettings.reset();
    RestoreSettings();
    return qn::wintest::Summary(name);
}

// ----------------------------------------------------------------- files

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Wide(path + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = Utf8(found.cFileName);
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else qn::RemoveFile(child);
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(Wide(path).c_str());
}

std::string FreshFolder(const std::string& path)
{
    RemoveTree(path);
    qn::CreateFolder(path);
    return path;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string Here()
{
    return g_here;
}

std::string RunFolder()
{
    return g_run;
}

std::string UnixPath(const std::string& path)
{
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!toUnix) return std::string();
    char* unixPath = toUnix(Wide(path).c_str());
    if (!unixPath) return std::string();
    std::string out = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return out;
}

std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// --------------------------------------------------------------- windows

std::string WindowText(HWND hwnd)
{
    // Read in the wide form, as GetWindowTextW reads it: the text the user
    // sees, whatever the system's code page.
    wchar_t buffer[4096] = {};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                             &result)) {
        return std::string();
    }
    return Utf8(buffer, wcsnlen(buffer, 4096));
}

namespace {

BOOL CALLBACK AddControl(HWND child, LPARAM param)
{
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    reinterpret_cast<std::vector<Control>*>(param)->push_back({GetDlgCtrlID(child), cls, WindowText(child), child});
    return TRUE;
}

}  // namespace

std::vector<Control> ControlsOf(HWND dialog)
{
    std::vector<Control> controls;
    EnumChildWindows(dialog, AddControl, reinterpret_cast<LPARAM>(&controls));
    return controls;
}

std::string ItemText(HWND dialog, int id)
{
    const HWND item = GetDlgItem(dialog, id);
    return item ? WindowText(item) : std::string("<no control ") + std::to_string(id) + ">";
}

std::string Describe(HWND dialog)
{
    std::string out = "[" + WindowText(dialog) + "]";
    for (const Control& c : ControlsOf(dialog)) {
        if (!c.text.empty()) out += " " + std::to_string(c.id) + "=\"" + c.text + "\"";
    }
    return out;
}

namespace {

struct DialogSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK AddDialog(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (owner == search->pid && IsWindowVisible(hwnd) && std::strcmp(cls, "#32770") == 0) search->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

std::vector<HWND> DialogsOf(DWORD pid)
{
    DialogSearch search{pid, {}};
    EnumWindows(AddDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool HasIcon(HWND box)
{
    const HWND icon = GetDlgItem(box, 1088);  // the message box's icon control
    return icon && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
}

std::string SystemText(DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = Utf8(text);
    LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}


// ------------------------------------------------------------- processes

Child::Child(const std::string& exe, const std::string& commandLine)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    const std::wstring wideLine = Wide(commandLine);
    std::vector<wchar_t> cmd(wideLine.begin(), wideLine.end());
    cmd.push_back(L'\0');
    const std::wstring wideExe = Wide(exe);
    m_started = CreateProcessW(exe.empty() ? nullptr : wideExe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &m_pi) != FALSE;
    if (!m_started) Check(false, "start " + commandLine, "error " + std::to_string(GetLastError()));
}

Child::~Child()
{
    if (!m_started) return;
    if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, NO_EXIT);
    CloseHandle(m_pi.hThread);
    CloseHandle(m_pi.hProcess);
}

bool Child::Running() const
{
    return m_started && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT;
}

HWND Child::WaitForDialog(const std::function<bool(HWND)>& want, DWORD timeoutMs) const
{
    if (!m_started) return nullptr;
    const DWORD start = GetTickCount();
    for (;;) {
        for (HWND h : DialogsOf(m_pi.dwProcessId)) {
            if (want(h)) return h;
        }
        if (!Running() || GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(50);
    }
}

HWND Child::WaitForCaption(const std::string& caption) const
{
    return WaitForDialog([&](HWND h) { return WindowText(h) == caption; });
}

HWND Child::WaitForAnyDialog() const
{
    return WaitForDialog([](HWND) { return true; });
}

DWORD Child::WaitForExit(const std::string& what)
{
    if (!m_started) return NO_EXIT;
    const DWORD start = GetTickCount();
    std::vector<std::pair<HWND, DWORD>> seen;  // dialog, when first seen
    while (WaitForSingleObject(m_pi.hProcess, 50) == WAIT_TIMEOUT) {
        const DWORD now = GetTickCount();
        for (HWND h : DialogsOf(m_pi.dwProcessId)) {
            auto it = std::find_if(seen.begin(), seen.end(), [h](const auto& s) { return s.first == h; });
            if (it == seen.end()) {
                seen.emplace_back(h, now);
            } else if (now - it->second > DIALOG_GRACE_MS) {
                Check(false, what + ": unexpected dialog", Describe(h));
                PostMessageA(h, WM_CLOSE, 0, 0);
                it->second = now;
            }
        }
        if (now - start > EXIT_WAIT_MS) {
            Check(false, what + ": did not end in time");
            TerminateProcess(m_pi.hProcess, NO_EXIT);
            WaitForSingleObject(m_pi.hProcess, 5000);
            return NO_EXIT;
        }
    }
    DWORD code = NO_EXIT;
    GetExitCodeProcess(m_pi.hProcess, &code);
    return code;
}

void Child::Terminate()
{
    if (!m_started) return;
    TerminateProcess(m_pi.hProcess, NO_EXIT);
    WaitForSingleObject(m_pi.hProcess, EXIT_WAIT_MS);
}

HWND ExpectDialog(const Child& child, const std::string& caption, const std::string& what)
{
    const HWND dialog = child.WaitForCaption(caption);
    Check(dialog != nullptr, what + ": a dialog captioned \"" + caption + "\"");
    return dialog;
}

HWND WaitForOwnedDialog(const Child& child, HWND owner)
{
    return child.WaitForDialog([owner](HWND h) { return GetWindow(h, GW_OWNER) == owner; });
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

// Files dropped on a window as the shell drops them: a DROPFILES block in
// the receiving process, announced by WM_DROPFILES. The block is plain
// memory of that process, which the program's DragQueryFile reads as it
// reads a block the shell made.
bool DropFiles(const Child& child, HWND window, const std::vector<std::string>& paths)
{
    std::string block(sizeof(DROPFILES), '\0');
    DROPFILES header = {};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(&block[0], &header, sizeof header);
    std::wstring names;
    for (const std::string& p : paths) names += qn::Wide(p) + L'\0';
    names += L'\0';
    block.append(reinterpret_cast<const char*>(names.data()), names.size() * sizeof(wchar_t));
    void* remote = VirtualAllocEx(child.Process(), nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == nullptr) return false;
    SIZE_T written = 0;
    if (!WriteProcessMemory(child.Process(), remote, block.data(), block.size(), &written)) return false;
    return PostMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != FALSE;
}

void Click(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void PressKey(const Child& child, HWND dialog, WPARAM key)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    HWND target = dialog;
    if (GetGUIThreadInfo(child.ThreadId(), &info) && info.hwndFocus && IsChild(dialog, info.hwndFocus)) {
        target = info.hwndFocus;
    }
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

// Ctrl and a letter, through the system's keyboard input, to the window in
// the foreground.
void PressCtrl(HWND window, char letter)
{
    SetForegroundWindow(window);
    WaitUntil([window] { return GetForegroundWindow() == window; }, 2000 * SLOWNESS);
    INPUT keys[4] = {};
    for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = static_cast<WORD>(letter);
    keys[2].ki.wVk = static_cast<WORD>(letter);
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_CONTROL;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, keys, sizeof(INPUT));
}

bool SetFileDialogName(HWND fileDialog, const std::string& path)
{
    for (int id : {0x47c /* cmb13 */, 0x480 /* edt1 */}) {
        const HWND item = GetDlgItem(fileDialog, id);
        if (!item) continue;
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(path).c_str()), SMTO_ABORTIFHUNG,
                                   SEND_WAIT_MS, &result) != 0;
    }
    return false;
}

namespace {

// A word of a POSIX shell command line.
std::string ShellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// Wine gives no handle to wait on for a Linux process, so the shell that
// runs it writes the status into a file, which is awaited.
DWORD RunUnix(const std::vector<std::string>& words)
{
    const std::string status = g_run + "\\unix-status";
    qn::RemoveFile(status);
    std::string command;
    for (const std::string& w : words) command += ShellQuoted(w) + " ";
    const std::string statusFile = UnixPath(status);
    command += ">/dev/null 2>&1; echo $? >" + ShellQuoted(statusFile + ".tmp") + "; mv " +
               ShellQuoted(statusFile + ".tmp") + " " + ShellQuoted(statusFile);
    Child shell(std::string(), "/bin/sh -c \"" + command + "\"");
    if (!shell.Started()) return NO_EXIT;
    const DWORD start = GetTickCount();
    while (!Exists(status)) {
        if (GetTickCount() - start > EXIT_WAIT_MS) return NO_EXIT;
        Sleep(50);
    }
    return static_cast<DWORD>(std::strtoul(ReadFileBytes(status).c_str(), nullptr, 10));
}

NotepadView ReadNotepad()
{
    NotepadView view;
    HWND notepad = nullptr;
    WaitUntil([&notepad] { return (notepad = FindWindowA("Notepad", nullptr)) != nullptr; });
    if (notepad == nullptr) return view;
    view.opened = true;
    // Notepad makes its edit control after its window: look for both until
    // the text is there.
    WaitUntil([&] {
        const HWND edit = FindWindowExA(notepad, nullptr, "Edit", nullptr);
        return (view.text = edit != nullptr ? WindowText(edit) : std::string()).size() > 0;
    });
    view.caption = WindowText(notepad);
    PostMessageA(notepad, WM_CLOSE, 0, 0);
    WaitUntil([notepad] { return !IsWindow(notepad); });
    return view;
}

void Screenshot(const std::string& name, HWND window)
{
    Sleep(300);  // let the window paint before the picture is taken
    RECT r = {};
    GetWindowRect(window, &r);
    constexpr LONG margin = 16;
    const std::string crop = std::to_string(r.right - r.left + 2 * margin) + "x" +
                             std::to_string(r.bottom - r.top + 2 * margin) + "+" +
                             std::to_string(std::max(0L, r.left - margin)) + "+" +
                             std::to_string(std::max(0L, r.top - margin));
    const std::string file = g_shots + "\\" + name + ".png";
    qn::RemoveFile(file);
    const DWORD status = RunUnix({"import", "-window", "root", "-crop", crop, UnixPath(file)});
    Check(status == 0 && Exists(file), "screenshot " + name, "import exit " + std::to_string(status));
}

// A plain file: more than one 128-byte chunk, not a whole number of AES
// blocks, every byte value, and Japanese text.
std::string PlainContent()
{
    std::string data = "Quindel round trip\r\n設定ファイル\r\n";
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
    data += "end";
    return data;
}

// ------------------------------------------------------ texts of the program

const std::string ERROR_CAPTION = "Quindelのエラー画面";
const std::string WARNING_CAPTION = "Quindelのファイル選択画面";
const std::string ABOUT_CAPTION = " Quindelのバージョン情報";
const std::string TEXT_32790 = "パスワードが間違っているか、ファイルのデータが壊れている可能性があります。";

}  // namespace driver
