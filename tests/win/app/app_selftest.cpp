// Drives qndld.exe and Quindel.exe the way a user does: starts them with
// arguments, reads every message box and dialog they show (caption and
// texts, in the Japanese ANSI code page), answers it, and checks the exit
// status and the files left behind. Also exchanges protected files with the
// Linux qndld in both directions.
//
// Run beside qndld.exe and Quindel.exe, under Wine with a display:
//   app_selftest.exe ROOT
// where ROOT is the source tree (its build/native/app/qndld is the Linux
// tool, unless QN_NATIVE_QNDLD names another). Needs DISPLAY (an X server such as Xvfb) and, for the screenshots
// of the three dialogs, ImageMagick's import. Screenshots go to the
// folder "screenshots" beside this program; the work files to "run".
// Ends with "app_selftest: N passed, M failed".
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- checks

int g_passed = 0;
int g_failed = 0;

// Texts of the program are Shift-JIS; the log is UTF-8.
std::string Printable(const std::string& sjis)
{
    if (sjis.empty()) return std::string();
    const int n = MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(932, 0, sjis.data(), static_cast<int>(sjis.size()), &wide[0], n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
    std::string escaped;
    for (char c : out) {
        if (c == '\r') escaped += "\\r";
        else if (c == '\n') escaped += "\\n";
        else if (c == '\t') escaped += "\\t";
        else escaped += c;
    }
    return escaped;
}

void Check(bool ok, const std::string& what, const std::string& detail = std::string())
{
    if (ok) {
        ++g_passed;
        return;
    }
    ++g_failed;
    std::printf("FAIL %s%s%s\n", Printable(what).c_str(), detail.empty() ? "" : ": ", Printable(detail).c_str());
    std::fflush(stdout);
}

void CheckText(const std::string& actual, const std::string& expected, const std::string& what)
{
    Check(actual == expected, what, "got \"" + actual + "\", want \"" + expected + "\"");
}

// ----------------------------------------------------------------- files

std::string ReadAll(const std::string& path, bool* ok = nullptr)
{
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (ok) *ok = f != nullptr;
    if (!f) return data;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    std::fclose(f);
    return data;
}

bool WriteAll(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else DeleteFileA(child.c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

std::string FreshFolder(const std::string& path)
{
    RemoveTree(path);
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

std::string Join(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string ModuleFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

// A Windows path as the Linux side sees it (Wine's own conversion).
std::string UnixPath(const std::string& path)
{
    using ToUnix = char*(CDECL*)(LPCWSTR);
    auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!toUnix) return std::string();
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* unixPath = toUnix(wide);
    if (!unixPath) return std::string();
    std::string out = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return out;
}

std::string SettingsFilePath()
{
    char appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return std::string();
    return std::string(appData) + "\\VANTREL\\Quindel\\Quindel.ini";
}

// ------------------------------------------------------- dialogs of a process

struct Control {
    int id;
    std::string cls;
    std::string text;
    HWND hwnd;
};

std::string WindowText(HWND hwnd)
{
    char buffer[4096] = {};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                             2000, &result)) {
        return std::string();
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

BOOL CALLBACK AddControl(HWND child, LPARAM param)
{
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    reinterpret_cast<std::vector<Control>*>(param)->push_back({GetDlgCtrlID(child), cls, WindowText(child), child});
    return TRUE;
}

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

// The visible top-level dialogs (message boxes too) of a process.
std::vector<HWND> DialogsOf(DWORD pid)
{
    DialogSearch search{pid, {}};
    EnumWindows(AddDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// ---------------------------------------------------------------- processes

constexpr DWORD WINDOW_WAIT_MS = 10000;
constexpr DWORD EXIT_WAIT_MS = 20000;
constexpr DWORD DIALOG_GRACE_MS = 2000;
constexpr DWORD NO_EXIT = 0xFFFFFFFF;

class Child {
public:
    // Starts exe with the whole command line given (its first word is the
    // program name the child sees).
    Child(const std::string& exe, const std::string& commandLine)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::vector<char> cmd(commandLine.begin(), commandLine.end());
        cmd.push_back('\0');
        m_started = CreateProcessA(exe.empty() ? nullptr : exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &m_pi) != FALSE;
        if (!m_started) Check(false, "start " + commandLine, "error " + std::to_string(GetLastError()));
    }
    ~Child()
    {
        if (!m_started) return;
        if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, NO_EXIT);
        CloseHandle(m_pi.hThread);
        CloseHandle(m_pi.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_started; }
    bool Running() const { return m_started && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD ThreadId() const { return m_pi.dwThreadId; }

    // The first visible dialog of the child that satisfies want, or null
    // when none comes within the wait or the child ends first.
    HWND WaitForDialog(const std::function<bool(HWND)>& want, DWORD timeoutMs = WINDOW_WAIT_MS) const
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
    HWND WaitForCaption(const std::string& caption) const
    {
        return WaitForDialog([&](HWND h) { return WindowText(h) == caption; });
    }
    HWND WaitForAnyDialog() const
    {
        return WaitForDialog([](HWND) { return true; });
    }

    // Waits for the end and answers the exit status. A dialog that stays
    // up meanwhile (one just answered may take a moment to close) was not
    // expected: it fails the check named what, and is closed.
    DWORD WaitForExit(const std::string& what)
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

private:
    PROCESS_INFORMATION m_pi = {};
    bool m_started = false;
};

// Waits for the child's dialog of that caption; its absence fails what.
HWND ExpectDialog(const Child& child, const std::string& caption, const std::string& what)
{
    const HWND dialog = child.WaitForCaption(caption);
    Check(dialog != nullptr, what + ": a dialog captioned \"" + caption + "\"");
    return dialog;
}

void Click(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A key as the user presses it: to the control that has the focus in the
// dialog's thread, so that the dialog's own keyboard handling answers it.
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

// ---------------------------------------------------------------- the setup

struct Setup {
    std::string here;      // this program's folder: qndld.exe and Quindel.exe
    std::string qndld;     // qndld.exe
    std::string quindel;   // Quindel.exe
    std::string run;       // work files
    std::string shots;     // screenshots
    std::string nativeTool;  // the Linux qndld, as a Unix path
};

Setup g;

// Starts qndld.exe with arguments, as a user does from a shell.
std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

Child StartTool(const std::string& args)
{
    return Child(g.qndld, Quoted(g.qndld) + (args.empty() ? "" : " " + args));
}

// A word of a POSIX shell command line.
std::string ShellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a Linux program, which Wine starts natively, and answers its exit
// status. Wine gives no handle to wait on for such a process, so the shell
// that runs it writes the status into a file, which is awaited.
DWORD RunUnix(const std::vector<std::string>& words)
{
    const std::string status = g.run + "\\unix-status";
    DeleteFileA(status.c_str());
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
    return static_cast<DWORD>(std::strtoul(ReadAll(status).c_str(), nullptr, 10));
}

// A picture of the screen around one dialog (there is no window manager, so
// the dialog has no frame).
void Screenshot(const std::string& name, HWND dialog)
{
    Sleep(300);  // let the dialog paint before the picture is taken
    RECT r = {};
    GetWindowRect(dialog, &r);
    constexpr LONG margin = 16;
    const std::string crop = std::to_string(r.right - r.left + 2 * margin) + "x" +
                             std::to_string(r.bottom - r.top + 2 * margin) + "+" +
                             std::to_string(std::max(0L, r.left - margin)) + "+" +
                             std::to_string(std::max(0L, r.top - margin));
    const std::string file = g.shots + "\\" + name + ".png";
    DeleteFileA(file.c_str());
    const DWORD status = RunUnix({"import", "-window", "root", "-crop", crop, UnixPath(file)});
    Check(status == 0 && Exists(file), "screenshot " + name, "import exit " + std::to_string(status));
}

// The fixed texts of the program, as Shift-JIS bytes (this file is
// compiled with the Japanese execution character set).
const std::string HELP_CAPTION = "Quindelのコマンドヘルプ";
const std::string HELP_TEXT =
    "qndld.exe IN_FILE [-o OUT_PATH] [-c CRYPTO] [-p PASSWORD]\r\n"
    "  IN_FILE\t\t入力ファイル名\r\n"
    "  OUT_PATH\t出力パス\r\n"
    "  CRYPTO\t\t暗号化方式\r\n"
    "    aes128\t\t  AES128-CBC\r\n"
    "    aes256\t\t  AES256-CBC\r\n"
    "  PASSWORD\tパスワード(8～32文字)\r\n";
const std::string APP_CAPTION = "qndld";
const std::string MSG_NO_INPUT = "入力ファイル名を指定してください";
const std::string MSG_BAD_OPTIONS = "オプションが不正です";
const std::string ERROR_CAPTION = "Quindelのエラー画面";
const std::string TEXT_32790 = "パスワードが間違っているか、ファイルのデータが壊れている可能性があります。";
const std::string WARNING_CAPTION = "Quindelのファイル選択画面";
const std::string ABOUT_CAPTION = " Quindelのバージョン情報";
const std::string PASSWORD = "quindel-pass";
const std::string JAPANESE_PASSWORD = "パスワード確認";  // 14 bytes of Shift-JIS

bool HasIcon(HWND box)
{
    const HWND icon = GetDlgItem(box, 1088);  // the message box's icon control
    return icon && SendMessageA(icon, STM_GETICON, 0, 0) != 0;
}

// A run that shows one message box and ends: its caption, text and icon,
// then OK, the exit status, and the settings written back all the same.
struct MessageBoxRun {
    std::string what;
    std::string args;
    std::string caption;
    std::string text;
    bool exclamationIcon;
    DWORD exitStatus;
};

void ExpectMessageBox(const MessageBoxRun& run)
{
    const std::string& what = run.what;
    DeleteFileA(SettingsFilePath().c_str());
    Child child = StartTool(run.args);
    const HWND box = child.WaitForAnyDialog();
    Check(box != nullptr, what + ": a message box");
    if (box) {
        CheckText(WindowText(box), run.caption, what + ": caption");
        CheckText(ItemText(box, 0xFFFF), run.text, what + ": text");
        Check(HasIcon(box) == run.exclamationIcon, what + (run.exclamationIcon ? ": exclamation icon" : ": no icon"));
        Click(box, IDOK);
    }
    Check(child.WaitForExit(what) == run.exitStatus, what + ": exit status " + std::to_string(run.exitStatus));
    Check(Exists(SettingsFilePath()), what + ": settings written back");
}

std::string SystemText(DWORD code)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = text ? text : "";
    LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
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

// ------------------------------------------------------------------- cases

void TestHelp()
{
    // The help comes whatever precedes a last "-h" or "--help".
    for (const char* args : {"-h", "--help", "in.txt -o nowhere -h"}) {
        ExpectMessageBox({std::string("help for \"") + args + "\"", args, HELP_CAPTION, HELP_TEXT, false, 0});
    }
}

// The program name that the child's own command line gives decides the mode.
void TestProgramNames()
{
    struct Case {
        const char* argv0;
        bool commandLine;
    };
    const Case cases[] = {
        {"qndld.exe", true},           {"QNDLD.EXE", true},         {"C:\\tools\\Qndld.Exe", true},
        {"C:\\tools\\qndld", true},    {"\"C:\\my tools\\qndld.exe\"", true},
        {"qndld2.exe", false},         {"qndld.com", false},        {"C:\\tools\\xqndld.exe", false},
        {"C:/tools/qndld.exe", false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("program name ") + c.argv0;
        Child child(g.qndld, std::string(c.argv0) + " -h");
        const HWND dialog = child.WaitForAnyDialog();
        const std::string caption = dialog ? WindowText(dialog) : std::string("<none>");
        CheckText(caption, c.commandLine ? HELP_CAPTION : ABOUT_CAPTION, what);
        if (dialog) Click(dialog, IDOK);
        child.WaitForExit(what);
    }
}

void TestWindowModePlaceholder()
{
    const std::string what = "Quindel.exe";
    Child child(g.quindel, Quoted(g.quindel));
    const HWND about = ExpectDialog(child, ABOUT_CAPTION, what);
    if (about) {
        const std::vector<Control> controls = ControlsOf(about);
        bool versionLabel = false;
        for (const Control& c : controls) versionLabel = versionLabel || c.text == "Quindel Version 2.02";
        Check(versionLabel, what + ": version text", Describe(about));
        CheckText(ItemText(about, IDOK), "OK", what + ": OK button");
        Screenshot("about", about);
        Click(about, IDOK);
    }
    Check(child.WaitForExit(what) == 0, what + ": exit status 0");
}

// What the executable carries besides the dialogs: the version block in
// Japanese, and a manifest that names no dependency (so the classic common
// controls are used).
void TestResources()
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(g.qndld.c_str(), &ignored);
    std::vector<char> info(size);
    Check(size > 0 && GetFileVersionInfoA(g.qndld.c_str(), 0, size, info.data()), "version block");
    if (size == 0) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    Check(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
              fixed->dwFileVersionMS == 0x00020000 && fixed->dwFileVersionLS == 0x00020000 &&
              fixed->dwProductVersionMS == 0x00020000 && fixed->dwProductVersionLS == 0x00020000,
          "file and product version 2.0.2.0");
    WORD* translation = nullptr;
    Check(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                         &length) && length >= 4 && translation[0] == 0x0411 && translation[1] == 932,
          "version language 0x0411, code page 932");
    char* product = nullptr;
    Check(VerQueryValueA(info.data(), "\\StringFileInfo\\041103a4\\ProductName", reinterpret_cast<void**>(&product),
                         &length) && product && std::string(product) == "Quindel",
          "product name Quindel");

    const HMODULE module = LoadLibraryExA(g.qndld.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* manifest = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const std::string text = manifest ? std::string(manifest, SizeofResource(module, found)) : std::string();
    Check(text.find("<assembly") != std::string::npos && text.find("dependency") == std::string::npos,
          "manifest without dependency", text);
    Check(module && FindResourceA(module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14)) != nullptr, "icon 128");
    if (module) FreeLibrary(module);
}

void TestRefusals()
{
    const std::string input = Quoted(g.run + "\\refused.txt");
    WriteAll(g.run + "\\refused.txt", "refused\r\n");
    const std::pair<const char*, std::string> cases[] = {
        {"no arguments", ""},
        {"option without value", input + " -p"},
        {"cipher in capitals", input + " -c AES128"},
        {"password of 7 bytes", input + " -p 1234567"},
        {"missing output folder", input + " -o " + Quoted(g.run + "\\missing")},
        {"-h not last", "-h " + input},
    };
    for (const auto& c : cases) {
        ExpectMessageBox({c.first, c.second, APP_CAPTION, c.second.empty() ? MSG_NO_INPUT : MSG_BAD_OPTIONS, true, 2});
    }
    ExpectMessageBox({"missing input file", Quoted(g.run + "\\missing.txt"), APP_CAPTION,
                      SystemText(ERROR_FILE_NOT_FOUND), true, 2});
}

// Encrypts plain into folder, and decrypts back; no dialog at all.
void TestRoundTrip(const std::string& plainPath)
{
    const std::string encrypted = FreshFolder(g.run + "\\enc");
    const std::string decrypted = FreshFolder(g.run + "\\dec");

    Child enc = StartTool(Quoted(plainPath) + " -o " + Quoted(encrypted) + " -c aes256 -p " + PASSWORD);
    Check(enc.WaitForExit("encrypt") == 0, "encrypt: exit status 0");
    Check(Exists(encrypted + "\\in.qndl"), "encrypt: in.qndl written", Join(FilesIn(encrypted)));
    bool read = false;
    const std::string settings = ReadAll(SettingsFilePath(), &read);
    Check(read && settings.size() >= 4 && settings.compare(settings.size() - 4, 4, std::string("\1\0\0\0", 4)) == 0,
          "-c aes256 stored as cipher 1 in the settings");

    Child dec = StartTool(Quoted(encrypted + "\\in.qndl") + " -o " + Quoted(decrypted) + " -p " + PASSWORD);
    Check(dec.WaitForExit("decrypt") == 0, "decrypt: exit status 0");
    Check(ReadAll(decrypted + "\\in.txt") == PlainContent(), "decrypt: the plain file comes back");

    // Without -p the password travels inside the file.
    const std::string embedded = FreshFolder(g.run + "\\embedded");
    Child enc2 = StartTool(Quoted(plainPath) + " -o " + Quoted(embedded));
    Check(enc2.WaitForExit("encrypt without password") == 0, "encrypt without password: exit status 0");
    Child dec2 = StartTool(Quoted(embedded + "\\in.qndl") + " -o " + Quoted(embedded));
    Check(dec2.WaitForExit("decrypt without password") == 0, "decrypt without password: exit status 0");
    Check(ReadAll(embedded + "\\in.txt") == PlainContent(), "decrypt without password: the plain file comes back");
}

void TestWrongPassword()
{
    const std::string what = "wrong password";
    const std::string out = FreshFolder(g.run + "\\wrong");
    Child child = StartTool(Quoted(g.run + "\\enc\\in.qndl") + " -o " + Quoted(out) + " -p wrong-password");
    const HWND dlg = ExpectDialog(child, ERROR_CAPTION, what);
    if (dlg) {
        CheckText(ItemText(dlg, 1019), TEXT_32790, what + ": text of 32790");
        CheckText(ItemText(dlg, 1020), "中止", what + ": button");
        Screenshot("error", dlg);
        Click(dlg, 1020);
    }
    Check(child.WaitForExit(what) == 1, what + ": exit status 1");
    Check(FilesIn(out).empty(), what + ": no output", Join(FilesIn(out)));
}

// The save-as dialog of the overwrite question: the dialog of the child
// that is not the question itself.
HWND WaitForSaveAs(const Child& child)
{
    return child.WaitForDialog([](HWND h) { return WindowText(h) != WARNING_CAPTION; });
}

bool SetSaveAsFileName(HWND saveAs, const std::string& path)
{
    for (int id : {0x47c /* cmb13 */, 0x480 /* edt1 */}) {
        const HWND item = GetDlgItem(saveAs, id);
        if (!item) continue;
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()), SMTO_ABORTIFHUNG, 2000,
                                   &result) != 0;
    }
    return false;
}

void TestOverwrite(const std::string& plainPath)
{
    const std::string folder = g.run + "\\enc";
    const std::string existing = folder + "\\in.qndl";
    const std::string encryptArgs = Quoted(plainPath) + " -o " + Quoted(folder) + " -p " + PASSWORD;
    const std::string question =
        "暗号化したデータを出力するファイル " + existing + " は既に存在します。\n上書きしますか？";

    {  // Enter answers "はい": the file is replaced.
        const std::string what = "overwrite, Enter";
        const std::string before = ReadAll(existing);
        Child child = StartTool(encryptArgs);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            CheckText(ItemText(dlg, 1025), question, what + ": question");
            CheckText(ItemText(dlg, IDOK), "はい", what + ": yes button");
            CheckText(ItemText(dlg, IDCANCEL), "いいえ", what + ": no button");
            Screenshot("overwrite", dlg);
            PressKey(child, dlg, VK_RETURN);
        }
        Check(child.WaitForExit(what) == 0, what + ": exit status 0");
        const std::string after = ReadAll(existing);
        Check(!after.empty() && after != before, what + ": the file was replaced");
    }
    {  // Esc is "いいえ": the save-as choice opens; cancelling it ends the job.
        const std::string what = "overwrite, Esc then cancel";
        const std::string before = ReadAll(existing);
        Child child = StartTool(encryptArgs);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            PressKey(child, dlg, VK_ESCAPE);
            const HWND saveAs = WaitForSaveAs(child);
            Check(saveAs != nullptr, what + ": the save-as dialog");
            if (saveAs) {
                // The question cannot be answered while the choice is open.
                Check(!IsWindowEnabled(dlg), what + ": the question is disabled meanwhile");
                Click(saveAs, IDCANCEL);
            }
        }
        Check(child.WaitForExit(what) == 1, what + ": exit status 1");
        Check(ReadAll(existing) == before, what + ": the file is untouched");
        Check(FilesIn(folder).size() == 1, what + ": nothing else written", Join(FilesIn(folder)));
    }
    {  // "いいえ" and a file picked: the output goes there, named .qndl.
        const std::string what = "overwrite, no then pick";
        const std::string before = ReadAll(existing);
        Child child = StartTool(encryptArgs);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            Click(dlg, IDCANCEL);
            const HWND saveAs = WaitForSaveAs(child);
            Check(saveAs != nullptr, what + ": the save-as dialog");
            if (saveAs) {
                Check(SetSaveAsFileName(saveAs, folder + "\\new.dat"), what + ": file name entered", Describe(saveAs));
                Click(saveAs, IDOK);
            }
        }
        Check(child.WaitForExit(what) == 0, what + ": exit status 0");
        Check(ReadAll(existing) == before, what + ": the existing file is untouched");
        Check(Exists(folder + "\\new.qndl") && !Exists(folder + "\\new.dat"), what + ": new.qndl written",
              Join(FilesIn(folder)));
    }
    {  // Decryption asks with "復号"; "はい" replaces the plain file.
        const std::string what = "overwrite on decryption, yes";
        const std::string out = FreshFolder(g.run + "\\dec2");
        WriteAll(out + "\\in.txt", "stale");
        Child child = StartTool(Quoted(existing) + " -o " + Quoted(out) + " -p " + PASSWORD);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            CheckText(ItemText(dlg, 1025),
                      "復号したデータを出力するファイル " + out + "\\in.txt は既に存在します。\n上書きしますか？",
                      what + ": question");
            Click(dlg, IDOK);
        }
        Check(child.WaitForExit(what) == 0, what + ": exit status 0");
        Check(ReadAll(out + "\\in.txt") == PlainContent(), what + ": the plain file comes back");
    }
}

// Protected files travel between the Linux qndld and this one, both ways,
// with a Japanese password (the key is made from its Shift-JIS bytes on
// both sides) and with an embedded password.
void TestLinuxExchange()
{
    if (!Exists(g.nativeTool.empty() ? std::string("?") : "Z:" + g.nativeTool)) {
        Check(false, "the Linux qndld", "not found at " + g.nativeTool + " (build the native build first)");
        return;
    }
    // The Linux tool keeps its settings in a folder of this run.
    const std::string config = FreshFolder(g.run + "\\linux-config");
    SetEnvironmentVariableA("XDG_CONFIG_HOME", UnixPath(config).c_str());

    const std::string plain = FreshFolder(g.run + "\\cross") + "\\cross.txt";
    WriteAll(plain, PlainContent());
    {
        const std::string what = "made on Linux, opened here";
        const std::string linuxOut = FreshFolder(g.run + "\\from-linux");
        const std::string windowsOut = FreshFolder(g.run + "\\from-linux-plain");
        const DWORD status =
            RunUnix({g.nativeTool, UnixPath(plain), "-o", UnixPath(linuxOut), "-p", JAPANESE_PASSWORD});
        Check(status == 0 && Exists(linuxOut + "\\cross.qndl"), what + ": Linux encrypts",
              "exit " + std::to_string(status));
        Child dec = StartTool(Quoted(linuxOut + "\\cross.qndl") + " -o " + Quoted(windowsOut) + " -p " +
                              JAPANESE_PASSWORD);
        Check(dec.WaitForExit(what) == 0, what + ": exit status 0");
        Check(ReadAll(windowsOut + "\\cross.txt") == PlainContent(), what + ": the plain file comes back");
    }
    for (const std::string& password : {JAPANESE_PASSWORD, std::string()}) {
        const std::string what =
            std::string("made here, opened on Linux") + (password.empty() ? " (embedded password)" : "");
        const std::string passwordArg = password.empty() ? std::string() : " -p " + password;
        const std::string windowsOut = FreshFolder(g.run + "\\to-linux");
        const std::string linuxOut = FreshFolder(g.run + "\\to-linux-plain");
        Child enc = StartTool(Quoted(plain) + " -o " + Quoted(windowsOut) + " -c aes256" + passwordArg);
        Check(enc.WaitForExit(what) == 0, what + ": exit status 0");
        std::vector<std::string> words = {g.nativeTool, UnixPath(windowsOut + "\\cross.qndl"), "-o", UnixPath(linuxOut)};
        if (!password.empty()) words.insert(words.end(), {"-p", password});
        const DWORD status = RunUnix(words);
        Check(status == 0, what + ": Linux decrypts", "exit " + std::to_string(status));
        Check(ReadAll(linuxOut + "\\cross.txt") == PlainContent(), what + ": the plain file comes back");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    g.here = ModuleFolder();
    g.qndld = g.here + "\\qndld.exe";
    g.quindel = g.here + "\\Quindel.exe";
    g.run = FreshFolder(g.here + "\\run");
    g.shots = g.here + "\\screenshots";
    CreateDirectoryA(g.shots.c_str(), nullptr);
    char nativeTool[MAX_PATH] = {};
    if (GetEnvironmentVariableA("QN_NATIVE_QNDLD", nativeTool, sizeof nativeTool) > 0) {
        g.nativeTool = nativeTool;
    } else if (argc > 1) {
        g.nativeTool = std::string(argv[1]) + "/build/native/app/qndld";
    }

    char display[256] = {};
    if (GetEnvironmentVariableA("DISPLAY", display, sizeof display) == 0 || GetACP() != 932 || !Exists(g.qndld)) {
        std::printf("needs DISPLAY (an X server), the Japanese ANSI code page (LANG=ja_JP.UTF-8; now %u) "
                    "and qndld.exe beside this program\n",
                    GetACP());
        std::printf("app_selftest: 0 passed, 1 failed\n");
        return 1;
    }

    // The runs rewrite the settings file of this Wine prefix; it is put
    // back as it was found.
    bool hadSettings = false;
    const std::string settings = ReadAll(SettingsFilePath(), &hadSettings);

    const std::string plain = FreshFolder(g.run + "\\plain") + "\\in.txt";
    WriteAll(plain, PlainContent());

    TestResources();
    TestHelp();
    TestProgramNames();
    TestWindowModePlaceholder();
    TestRefusals();
    TestRoundTrip(plain);
    TestWrongPassword();
    TestOverwrite(plain);
    TestLinuxExchange();

    if (hadSettings) {
        WriteAll(SettingsFilePath(), settings);
    } else {
        DeleteFileA(SettingsFilePath().c_str());
    }
    std::printf("app_selftest: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
