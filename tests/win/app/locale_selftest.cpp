// Quindel.exe, qndld.exe and qndlc.exe under whatever locale Wine was started with
// (the test command runs this with LANG=ja_JP.UTF-8 and with
// LANG=en_US.UTF-8): every text, read back with GetWindowTextW, is in the
// user's UI language (Japanese for a Japanese one, English for any other):
// windows, menus, message boxes, qndld.exe's help, the Readme that the help
// command opens; files whose names the Japanese code page cannot hold go
// through both programs under their own names; and a user whose profile
// folder has such a character in its name gets the settings and the default
// output in that folder.
//
// At 96, 144 and 192 DPI, every window (main, settings, version, progress,
// overwrite, error) shows each control's text in the language and whole
// (its extent fits its control); the main window and the settings dialog
// keep every control inside the dialog and apart from the others, and the
// picture fills its frame in the same proportion as at 96 DPI. The editor
// grows with the scale and shows its caption and status in the language;
// the password change grows too, with its texts whole and its controls
// apart. Screenshots: the main window, the editor and the password change
// at 150 %, the main window at
// 100 %, and every other window at 100 %, named after the language
// (main-en.png, main-150-en.png, editor-150-ja.png, settings-ja.png...).
//
// Run beside Quindel.exe, qndld.exe and the Readmes, under Wine with a display:
//   locale_selftest.exe
// Work files go to C:\QuindelLocale. Ends with
// "locale_selftest: N passed, M failed".
#include "QuindelVersion.h"
#include "tests/win/app/GuiDriver.h"
#include "tests/win/app/console_checks.h"
#include "tests/win/app/editor_checks.h"
#include "tests/win/app/explorer_checks.h"
#include "tests/win/app/rekey_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "res/resource.h"
#include "platform/WideText.h"

using namespace driver;

namespace {

constexpr DWORD JOB_WAIT_MS = 60000 * SLOWNESS;

const std::string PASSWORD = "quindel-pass";

// The language of the texts: the user's UI language, as the program reads it.
const bool JAPANESE = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
const std::string LANGUAGE = JAPANESE ? "ja" : "en";

// A text as the user reads it: its Japanese or its English.
std::string T(const std::string& japanese, const std::string& english)
{
    return JAPANESE ? japanese : english;
}

const std::string PROGRESS_CAPTION = T("Quindelの進行状況", "Quindel Progress");
const std::string CLOSE = T("閉じる", "Close");
const std::string ENCRYPTED = T("暗号化が終了しました", "Encryption finished");
const std::string DECRYPTED = T("復号が終了しました", "Decryption finished");
const std::string MSG_SEVERAL_FILES = T("複数のファイルは指定できません。", "Only one file can be given.");
const std::string MSG_EXTENSION_NOT_CP932 =
    T("ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。",
      "The file's extension has characters that Shift-JIS cannot hold.");
const std::string MSG_PASSWORD_NOT_CP932 = T("パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。",
                                             "The password has characters that Shift-JIS cannot hold.");

// Names the Japanese code page cannot hold (é, 𠮷, 🔑) and one it can.
const char* const NAMES[] = {"résumé.txt", "𠮷野家.txt", "🔑.ini", "日本語.設定"};

std::string g_quindel;
std::string g_qndld;

std::string Stem(const std::string& name)
{
    return name.substr(0, name.rfind('.'));
}

bool IsMainWindow(HWND h)
{
    return GetDlgItem(h, IDC_START) != nullptr;
}

bool IsMessageBox(HWND h)
{
    return GetDlgItem(h, 0xFFFF) != nullptr && GetDlgItem(h, IDC_START) == nullptr;
}

// A message box of the child: its text, then OK.
void ExpectMessage(const Child& child, const std::string& text, const std::string& what)
{
    const HWND box = child.WaitForDialog(IsMessageBox);
    Check(box != nullptr, what + ": a message box");
    if (box == nullptr) return;
    CheckText(ItemText(box, 0xFFFF), text, what + ": text");
    Click(box, IDOK);
    WaitUntil([box] { return !IsWindow(box); });
}

// Ticks the password box of the main window and types password.
void UsePassword(HWND main, const std::string& password)
{
    SendMessageW(GetDlgItem(main, IDC_USE_PASSWORD), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(main, IDC_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(qn::Wide(password).c_str()));
}

// Every text of the main window, as the user reads it: the resources' texts
// and those the program sets, in the user's language.
void TestWindowTexts()
{
    const std::string what = "main window texts";
    Child child(g_quindel, Quoted(g_quindel));
    const HWND main = child.WaitForDialog(IsMainWindow);
    Check(main != nullptr, what + ": the main window");
    if (main == nullptr) return;
    CheckText(WindowText(main), "Quindel", what + ": caption");
    const std::pair<int, std::string> texts[] = {
        {IDC_START, T("暗号化", "Encrypt")},
        {IDCANCEL, T("キャンセル", "Cancel")},
        {IDC_USE_PASSWORD, T("パスワードを使用する", "Use a password")},
        {IDC_PASSWORD_LABEL, T("パスワード(8文字以上)", "Password (at least 8 characters)")},
        {IDC_FILE_NAME, ""},
    };
    for (const auto& [id, text] : texts) CheckText(ItemText(main, id), text, what + ": control " + std::to_string(id));
    const std::string fileLabel = T("ファイル名：", "File name:");
    bool label = false;
    for (const Control& c : ControlsOf(main)) label = label || c.text == fileLabel;
    Check(label, what + ": the label " + fileLabel, Describe(main));
    Check(DropFiles(child, main, {"C:\\a.txt", "C:\\b.txt"}), what + ": two files dropped");
    ExpectMessage(child, MSG_SEVERAL_FILES, what + ": two files dropped");
    // A password that the Japanese code page cannot hold is refused with
    // the command line's text, and no job runs.
    const std::string plain = RunFolder() + "\\texts.txt";
    WriteFileBytes(plain, "x");
    Check(DropFiles(child, main, {plain}), what + ": one file dropped");
    Check(WaitUntil([main] { return ItemText(main, IDC_FILE_NAME) == "texts.txt"; }), what + ": its name is shown");
    UsePassword(main, "pässwörd-1");
    Click(main, IDC_START);
    ExpectMessage(child, MSG_PASSWORD_NOT_CP932, what + ": a password outside CP932");
    Check(child.WaitForDialog([](HWND h) { return WindowText(h) == PROGRESS_CAPTION; }, 1000 * SLOWNESS) == nullptr,
          what + ": a password outside CP932: no job");
    Click(main, IDCANCEL);
    Check(child.WaitForExit(what) == 0, what + ": ends with status 0");
}

// The help command opens the Readme of the language in Notepad: both are
// UTF-8 with a byte-order mark, which Notepad reads on every system.
void TestReadme()
{
    const std::string what = "readme";
    const std::string name = T("Readme.txt", "Readme.en.txt");
    Child child(g_quindel, Quoted(g_quindel));
    const HWND main = child.WaitForDialog(IsMainWindow);
    Check(main != nullptr, what + ": the main window");
    if (main == nullptr) return;
    Click(main, ID_HELP_README);
    const NotepadView notepad = ReadNotepad();
    Check(notepad.opened, what + ": Notepad opens");
    if (notepad.opened) {
        Check(notepad.caption.find(name) != std::string::npos, what + ": " + name, notepad.caption);
        // The first line, and one that only the language's Readme has.
        Check(notepad.text.rfind(QN_ABOUT_TEXT "\r\n", 0) == 0, what + ": read as UTF-8 from its first character",
              Printable(notepad.text.substr(0, 40)));
        const std::string line = T("■ Quindel について", "* About Quindel");
        Check(notepad.text.find(line) != std::string::npos, what + ": " + line);
    }
    Click(main, IDCANCEL);
    child.WaitForExit(what);
}

// qndld.exe's message boxes: the help (its own caption, no icon) and the
// refusals of a command line, captioned with the program's name.
void TestCommandLineTexts()
{
    const std::string help = "qndld.exe IN_FILE [-o OUT_PATH] [-c CRYPTO] [-p PASSWORD]\r\n"
                             "  IN_FILE\t\t" + T("入力ファイル名", "input file name") + "\r\n"
                             "  OUT_PATH\t" + T("出力パス", "output path") + "\r\n"
                             "  CRYPTO\t\t" + T("暗号化方式", "cipher") + "\r\n"
                             "    aes128\t\t  AES128-CBC\r\n"
                             "    aes256\t\t  AES256-CBC\r\n"
                             "  PASSWORD\t" + T("パスワード(8～32文字)", "password (8 to 32 characters)") + "\r\n";
    struct Case {
        const char* args;
        std::string caption;
        std::string text;
    };
    const Case cases[] = {
        {"-h", T("Quindelのコマンドヘルプ", "Quindel command help"), help},
        {"", "qndld", T("入力ファイル名を指定してください", "Give the name of an input file.")},
        {"in.txt -x", "qndld", T("オプションが不正です", "Invalid options.")},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("qndld.exe ") + c.args;
        Child child(g_qndld, Quoted(g_qndld) + " " + c.args);
        const HWND box = child.WaitForAnyDialog();
        Check(box != nullptr, what + ": a message box");
        if (box == nullptr) continue;
        CheckText(WindowText(box), c.caption, what + ": caption");
        CheckText(ItemText(box, 0xFFFF), c.text, what + ": text");
        Click(box, IDOK);
        child.WaitForExit(what);
    }
}

// qndlc.exe's lines on standard error and its help, in the language.
void TestConsoleToolTexts()
{
    const std::string notes = RunFolder() + "\\console-notes.txt";
    WriteFileBytes(notes, "notes\r\n");
    const ConsoleRun refused = RunConsoleTool(Quoted(notes) + " -c AES128");
    CheckText(refused.err,
              T("qndlc: -c: オプションが不正です（暗号化方式は aes128 か aes256 です）\r\n",
                "qndlc: -c: the cipher must be aes128 or aes256\r\n"),
              "qndlc.exe: a refusal");
    Check(refused.status == 2, "qndlc.exe: a refusal's status 2", std::to_string(refused.status));
    const ConsoleRun help = RunConsoleTool("-h");
    const std::string line = T("  IN_FILE\t\t入力ファイル名\r\n", "  IN_FILE\t\tinput file name\r\n");
    Check(help.out.find(line) != std::string::npos, "qndlc.exe: the help", Printable(help.out));
}

// qndld.exe: each name through encryption and decryption under the same
// name; an extension or a password that the Japanese code page cannot hold
// is refused with its text, and nothing is written.
void TestCommandLineNames()
{
    const std::string in = FreshFolder(RunFolder() + "\\in");
    const std::string enc = FreshFolder(RunFolder() + "\\enc");
    const std::string dec = FreshFolder(RunFolder() + "\\dec");
    for (const char* name : NAMES) {
        const std::string what = std::string("qndld ") + name;
        WriteFileBytes(in + "\\" + name, PlainContent());
        Child e(g_qndld, Quoted(g_qndld) + " " + Quoted(in + "\\" + name) + " -o " + Quoted(enc) + " -p " + PASSWORD);
        Check(e.WaitForExit(what) == 0, what + ": encrypted");
        const std::string protectedFile = enc + "\\" + Stem(name) + ".qndl";
        Check(Exists(protectedFile), what + ": " + Stem(name) + ".qndl", Join(FilesIn(enc)));
        Child d(g_qndld, Quoted(g_qndld) + " " + Quoted(protectedFile) + " -o " + Quoted(dec) + " -p " + PASSWORD);
        Check(d.WaitForExit(what) == 0, what + ": decrypted");
        Check(ReadFileBytes(dec + "\\" + name) == PlainContent(), what + ": comes back under its name",
              Join(FilesIn(dec)));
    }
    struct Refusal {
        const char* what;
        std::string name;
        std::string password;
        std::string text;
    };
    const Refusal refusals[] = {
        {"an extension outside CP932", "notes.café", PASSWORD, MSG_EXTENSION_NOT_CP932},
        {"a password outside CP932", "notes.txt", "pässwörd-1", MSG_PASSWORD_NOT_CP932},
    };
    for (const Refusal& r : refusals) {
        const std::string out = FreshFolder(RunFolder() + "\\refused");
        WriteFileBytes(in + "\\" + r.name, "x");
        Child child(g_qndld,
                    Quoted(g_qndld) + " " + Quoted(in + "\\" + r.name) + " -o " + Quoted(out) + " -p " + r.password);
        ExpectMessage(child, r.text, r.what);
        Check(child.WaitForExit(r.what) == 2, std::string(r.what) + ": exit status 2");
        Check(FilesIn(out).empty(), std::string(r.what) + ": nothing written", Join(FilesIn(out)));
    }
}

// Drops the file on a fresh main window and runs its job with the password;
// the text the progress window ends with.
std::string DropAndRun(const std::string& path, const std::string& shownName, const std::string& what)
{
    Child child(g_quindel, Quoted(g_quindel));
    const HWND main = child.WaitForDialog(IsMainWindow);
    Check(main != nullptr, what + ": the main window");
    if (main == nullptr) return std::string();
    Check(DropFiles(child, main, {path}), what + ": dropped");
    Check(WaitUntil([&] { return ItemText(main, IDC_FILE_NAME) == shownName; }), what + ": its name is shown",
          ItemText(main, IDC_FILE_NAME));
    UsePassword(main, PASSWORD);
    Click(main, IDC_START);
    const HWND progress = child.WaitForCaption(PROGRESS_CAPTION);
    Check(progress != nullptr, what + ": the progress window");
    std::string text;
    if (progress != nullptr) {
        WaitUntil([progress] { return ItemText(progress, IDC_PROGRESS_STOP) == CLOSE; }, JOB_WAIT_MS);
        text = ItemText(progress, IDC_PROGRESS_TEXT);
        Click(progress, IDC_PROGRESS_STOP);
        WaitUntil([progress] { return !IsWindow(progress); });
    }
    Click(main, IDCANCEL);
    Check(child.WaitForExit(what) == 0, what + ": ends with status 0");
    return text;
}

// The window: a dropped file whose name the Japanese code page cannot hold
// is shown, encrypted and decrypted under its own name. The output goes to
// the folder of the settings, which the user-folder case below sets.
void TestDroppedNames(const std::string& out)
{
    const std::string in = FreshFolder(RunFolder() + "\\drop");
    for (const char* name : NAMES) {
        const std::string what = std::string("window ") + name;
        WriteFileBytes(in + "\\" + name, PlainContent());
        CheckText(DropAndRun(in + "\\" + name, name, what + ", encrypt"), ENCRYPTED, what + ": encrypted");
        const std::string protectedName = Stem(name) + ".qndl";
        Check(Exists(out + "\\" + protectedName), what + ": " + protectedName, Join(FilesIn(out)));
        CheckText(DropAndRun(out + "\\" + protectedName, protectedName, what + ", decrypt"), DECRYPTED,
                  what + ": decrypted");
        Check(ReadFileBytes(out + "\\" + name) == PlainContent(), what + ": comes back under its name",
              Join(FilesIn(out)));
    }
}

// The shell folders of the user, as the registry names them.
const wchar_t* const USER_SHELL_FOLDERS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

struct ShellFolder {
    const wchar_t* value;
    bool had = false;
    std::wstring previous;
};

// A profile folder with é in its name: the application-data folder and
// the Desktop point into it while the case runs, and back afterwards.
class UserFolderWithAccent {
public:
    explicit UserFolderWithAccent(const std::string& profile)
    {
        for (ShellFolder& f : m_folders) {
            wchar_t buffer[1024] = {};
            DWORD size = sizeof buffer;
            f.had = RegGetValueW(HKEY_CURRENT_USER, USER_SHELL_FOLDERS, f.value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ |
                                 RRF_NOEXPAND, nullptr, buffer, &size) == ERROR_SUCCESS;
            f.previous = buffer;
            const std::wstring folder =
                qn::Wide(profile) + (std::wcscmp(f.value, L"AppData") == 0 ? L"\\AppData\\Roaming" : L"\\Desktop");
            SetValue(f.value, folder);
        }
    }
    ~UserFolderWithAccent()
    {
        for (const ShellFolder& f : m_folders) {
            if (f.had) {
                SetValue(f.value, f.previous);
            } else {
                RegDeleteKeyValueW(HKEY_CURRENT_USER, USER_SHELL_FOLDERS, f.value);
            }
        }
    }
    UserFolderWithAccent(const UserFolderWithAccent&) = delete;
    UserFolderWithAccent& operator=(const UserFolderWithAccent&) = delete;

private:
    static void SetValue(const wchar_t* name, const std::wstring& folder)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, USER_SHELL_FOLDERS, name, REG_EXPAND_SZ, folder.c_str(),
                        static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }

    ShellFolder m_folders[2] = {{L"AppData", false, {}}, {L"Desktop", false, {}}};
};

void TestUserFolderWithAccent()
{
    const std::string what = "user folder José";
    const std::string profile = FreshFolder(RunFolder() + "\\José");
    qn::CreateFolder(profile + "\\AppData");
    qn::CreateFolder(profile + "\\AppData\\Roaming");
    const std::string desktop = FreshFolder(profile + "\\Desktop");
    const std::string settings = profile + "\\AppData\\Roaming\\VANTREL\\Quindel\\Quindel.ini";
    const UserFolderWithAccent user(profile);
    const std::string plain = FreshFolder(RunFolder() + "\\plain") + "\\in.txt";
    WriteFileBytes(plain, PlainContent());

    // First start: the settings are created there, holding the Desktop in
    // the UTF-16 form, and the output goes to that Desktop.
    Child first(g_qndld, Quoted(g_qndld) + " " + Quoted(plain) + " -p " + PASSWORD);
    Check(first.WaitForExit(what) == 0, what + ": encrypted with the default output");
    Check(Exists(desktop + "\\in.qndl"), what + ": the output is on the user's Desktop", Join(FilesIn(desktop)));
    std::u16string units;
    qn::Utf8ToUtf16(desktop, &units);
    std::string utf16Form = "\xFF\xFE\xFF" + std::string(1, static_cast<char>(units.size()));
    for (char16_t u : units) utf16Form += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    utf16Form += std::string("\0\0\0\0", 4);
    Check(ReadFileBytes(settings) == utf16Form, what + ": the settings hold the Desktop in the UTF-16 form",
          Join(FilesIn(profile + "\\AppData\\Roaming")));

    // Another folder with é, set in the settings dialog's place by the
    // file itself: read back, it takes the output.
    const std::string chosen = FreshFolder(RunFolder() + "\\Café");
    qn::Utf8ToUtf16(chosen, &units);
    std::string stored = "\xFF\xFE\xFF" + std::string(1, static_cast<char>(units.size()));
    for (char16_t u : units) stored += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    stored += std::string("\1\0\0\0", 4);
    WriteFileBytes(settings, stored);
    Child second(g_qndld, Quoted(g_qndld) + " " + Quoted(plain) + " -p " + PASSWORD);
    Check(second.WaitForExit(what) == 0, what + ": encrypted with the stored folder");
    Check(Exists(chosen + "\\in.qndl"), what + ": the output is in the stored folder Café", Join(FilesIn(chosen)));
    Check(ReadFileBytes(settings) == stored, what + ": the settings file is left as it was");

    TestDroppedNames(chosen);
}

// The display scale of programs started from now on: LogPixels of the
// user's desktop settings, which each program reads when it starts. Put
// back as it was found.
class DisplayScale {
public:
    DisplayScale()
    {
        DWORD size = sizeof m_previous;
        m_had = RegGetValueW(HKEY_CURRENT_USER, DESKTOP_KEY, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &m_previous,
                             &size) == ERROR_SUCCESS;
    }
    ~DisplayScale()
    {
        if (m_had) {
            Set(m_previous);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, L"LogPixels");
        }
    }
    DisplayScale(const DisplayScale&) = delete;
    DisplayScale& operator=(const DisplayScale&) = delete;

    static void Set(DWORD dpi)
    {
        RegSetKeyValueW(HKEY_CURRENT_USER, DESKTOP_KEY, L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }

private:
    static constexpr const wchar_t* DESKTOP_KEY = L"Control Panel\\Desktop";
    bool m_had = false;
    DWORD m_previous = 0;
};

// The driver reads the windows of a program that is aware of each
// monitor's scale: in that mode itself, it sees their real pixels, not
// coordinates the system has scaled for a program unaware of scales.
void SeeRealPixels()
{
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
    // Version 2 where the system has it (Wine 8 has only the first).
    Check(set != nullptr && (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != nullptr ||
                             set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != nullptr),
          "the driver sees real pixels (SetThreadDpiAwarenessContext)");
}

RECT ClientOnScreen(HWND window)
{
    RECT r = {};
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Every control lies inside the dialog's client area and overlaps no other
// (a group box holds others; none is used in these dialogs).
void ExpectLaidOut(HWND dialog, const std::string& what)
{
    const RECT client = ClientOnScreen(dialog);
    std::vector<std::pair<int, RECT>> rects;
    for (const Control& c : ControlsOf(dialog)) {
        if (GetParent(c.hwnd) != dialog || !IsWindowVisible(c.hwnd)) continue;
        RECT r = {};
        GetWindowRect(c.hwnd, &r);
        Check(r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom,
              what + ": control " + std::to_string(c.id) + " inside the dialog");
        rects.emplace_back(c.id, r);
    }
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size(); ++j) {
            // Neighbours placed edge to edge in dialog units may share a
            // pixel where the units are rounded: more is an overlap.
            RECT a = rects[i].second, b = rects[j].second, both = {};
            InflateRect(&a, -1, -1);
            InflateRect(&b, -1, -1);
            Check(!IntersectRect(&both, &a, &b),
                  what + ": controls " + std::to_string(rects[i].first) + " and " + std::to_string(rects[j].first) +
                      " apart");
        }
    }
}

// How far the picture reaches into the frame: the right-most column and
// the lowest row of anything drawn (neither the white ground nor the black
// outline), as shares of the frame's inside, read from the screen.
struct Reach {
    double across = 0;
    double down = 0;
};

Reach PictureReach(HWND frame)
{
    const RECT r = ClientOnScreen(frame);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    Reach reach;
    if (width <= 0 || height <= 0) return reach;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    int right = 0, bottom = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            const int b = p & 0xFF, g = (p >> 8) & 0xFF, red = (p >> 16) & 0xFF;
            const bool ground = red >= 240 && g >= 240 && b >= 240;
            const bool outline = red <= 24 && g <= 24 && b <= 24;
            if (ground || outline) continue;
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    reach.across = static_cast<double>(right) / width;
    reach.down = static_cast<double>(bottom) / height;
    return reach;
}

// The awareness that each Windows takes from the program's manifest, read
// through an activation context as the system reads it: the first value
// of dpiAwareness that the system knows (Windows 10 1607 and later), else
// dpiAware. Per monitor v1, under which nothing rescales a dialog moved to
// another monitor, is declared for none.
void TestDeclaredAwareness()
{
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    const std::wstring source = qn::Wide(g_quindel);
    request.lpSource = source.c_str();
    request.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE context = CreateActCtxW(&request);
    Check(context != INVALID_HANDLE_VALUE, "the manifest as an activation context", std::to_string(GetLastError()));
    if (context == INVALID_HANDLE_VALUE) return;
    auto setting = [context](const wchar_t* ns, const wchar_t* name) {
        wchar_t value[128] = {};
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, context, ns, name, value, 128, &written)) return std::wstring();
        std::wstring text(value);
        for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
        return text;
    };
    const std::wstring aware = setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware");
    const std::wstring awareness = setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness");
    ReleaseActCtx(context);
    struct System {
        const char* name;
        std::vector<std::wstring> known;  // values of dpiAwareness it knows
        const wchar_t* expected;
    };
    const System systems[] = {
        {"Windows Vista to 10 1511", {}, L"system"},
        {"Windows 10 1607", {L"unaware", L"system", L"permonitor"}, L"system"},
        {"Windows 10 1703 and later", {L"unaware", L"system", L"permonitor", L"permonitorv2"}, L"permonitorv2"},
    };
    for (const System& system : systems) {
        std::wstring chosen;
        for (std::size_t at = 0; chosen.empty() && at < awareness.size();) {
            std::size_t comma = awareness.find(L',', at);
            if (comma == std::wstring::npos) comma = awareness.size();
            std::wstring value = awareness.substr(at, comma - at);
            value.erase(0, value.find_first_not_of(L' '));
            value.erase(value.find_last_not_of(L' ') + 1);
            for (const std::wstring& k : system.known) {
                if (value == k) chosen = value;
            }
            at = comma + 1;
        }
        if (chosen.empty()) chosen = aware == L"true" ? L"system" : aware == L"true/pm" ? L"permonitor" : L"unaware";
        Check(chosen == system.expected, std::string("the awareness on ") + system.name, qn::Utf8(chosen));
    }
}

// WM_DPICHANGED as Windows 10 sends it to a window of per-monitor v2 moved
// to a monitor at 144 DPI: the new DPI, and the suggested rectangle in the
// program's memory. Wine has one scale for every monitor and rescales
// nothing; the window must take the message and stay whole: its controls
// inside and apart, its picture drawn.
void SendDpiChanged(const Child& child, HWND main, const std::string& what)
{
    RECT now = {};
    GetWindowRect(main, &now);
    RECT suggested = {now.left, now.top, now.left + (now.right - now.left) * 3 / 2,
                      now.top + (now.bottom - now.top) * 3 / 2};
    void* remote = VirtualAllocEx(child.Process(), nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    Check(remote != nullptr && WriteProcessMemory(child.Process(), remote, &suggested, sizeof suggested, &written),
          what + ": the suggested rectangle in the program's memory");
    // A system that carries the rectangle across processes itself refuses
    // to post the message: it is then sent with this one's copy.
    if (!PostMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(remote))) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested),
                            SMTO_ABORTIFHUNG, SEND_WAIT_MS, &result);
    }
    DWORD_PTR result = 0;
    Check(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, SEND_WAIT_MS, &result) != 0 && child.Running(),
          what + ": the window answers after WM_DPICHANGED");
    ExpectLaidOut(main, what + ", after WM_DPICHANGED");
    Sleep(300);
    const Reach reach = PictureReach(GetDlgItem(main, IDC_PICTURE));
    Check(reach.across > 0.5 && reach.down > 0.5, what + ": the picture is drawn after WM_DPICHANGED",
          std::to_string(reach.across) + " x " + std::to_string(reach.down));
    if (remote != nullptr) VirtualFreeEx(child.Process(), remote, 0, MEM_RELEASE);
}

// The font of a dialog template, which its program scales to its DPI.
struct TemplateFont {
    const wchar_t* face;
    int points;
};
const TemplateFont UI_GOTHIC_9 = {L"MS UI Gothic", 9};  // the main window and the version dialog
const TemplateFont SHELL_DLG_8 = {L"MS Shell Dlg", 8};  // the other dialogs

// The texts a user reads in a dialog: its static texts and buttons that
// have one (not its pictures, edits or lists), in the template's order.
std::vector<Control> TextControls(HWND dialog)
{
    std::vector<Control> texts;
    for (const Control& c : ControlsOf(dialog)) {
        if (GetParent(c.hwnd) != dialog || c.text.empty()) continue;
        const LONG style = GetWindowLongW(c.hwnd, GWL_STYLE);
        if (c.cls == "Static" && (style & SS_TYPEMASK) != SS_ICON && (style & SS_TYPEMASK) != SS_BITMAP) {
            texts.push_back(c);
        } else if (c.cls == "Button") {
            texts.push_back(c);
        }
    }
    return texts;
}

std::wstring WideText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(window, &text[0], length + 1), 0)));
    return text;
}

// How much of a control's text the user does not see, in pixels across
// and down: the extent of the text in the dialog's font beyond its
// control's room (0 and 0 when it is whole). A static text wraps at its width when it has room for
// more than one line and must then fit its height, and so does a button's
// of several lines (BS_MULTILINE); one line, a button's text and a check
// box's (beside its box) must fit the width.
SIZE TextOverflow(HDC dc, const Control& c, DWORD dpi)
{
    RECT client = {};
    GetClientRect(c.hwnd, &client);
    const LONG style = GetWindowLongW(c.hwnd, GWL_STYLE);
    const std::wstring text = WideText(c.hwnd);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    UINT flags = DT_CALCRECT | DT_EXPANDTABS;
    LONG room = client.right;
    bool wraps = false;
    if (c.cls == "Static") {
        if ((style & SS_NOPREFIX) != 0) flags |= DT_NOPREFIX;
        wraps = (style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP && (style & SS_TYPEMASK) != SS_SIMPLE &&
                client.bottom >= 2 * metrics.tmHeight;
    } else {
        const LONG kind = style & BS_TYPEMASK;
        const bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                         kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
        // The box and the gap before the text; a push button's edges.
        room -= MulDiv(box ? 16 : 6, static_cast<int>(dpi), 96);
        wraps = (style & BS_MULTILINE) != 0 && client.bottom >= 2 * metrics.tmHeight;
    }
    RECT extent = {0, 0, wraps ? room : 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
              flags | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    return {std::max(0L, extent.right - room), wraps ? std::max(0L, extent.bottom - client.bottom) : 0};
}

// A dialog as the user reads it: its caption, its texts in the language
// (the template's order), and each text whole.
void ExpectTexts(HWND dialog, const std::string& caption, const std::vector<std::string>& texts, TemplateFont font,
                 DWORD dpi, const std::string& what)
{
    if (dialog == nullptr) return;
    CheckText(WindowText(dialog), caption, what + ": caption");
    const std::vector<Control> controls = TextControls(dialog);
    std::vector<std::string> shown;
    for (const Control& c : controls) shown.push_back(c.text);
    Check(shown == texts, what + ": the texts in the language", "shown " + Printable(Join(shown)) + "; want " +
                                                                   Printable(Join(texts)));
    const HDC dc = GetDC(nullptr);
    const HFONT made = CreateFontW(-MulDiv(font.points, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                   FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH, font.face);
    const HGDIOBJ previous = SelectObject(dc, made);
    for (const Control& c : controls) {
        const SIZE overflow = TextOverflow(dc, c, dpi);
        Check(overflow.cx == 0 && overflow.cy == 0, what + ": \"" + Printable(c.text) + "\" is whole",
              "beyond its control by " + std::to_string(overflow.cx) + " pixels across, " + std::to_string(overflow.cy) +
                  " down");
    }
    SelectObject(dc, previous);
    DeleteObject(made);
    ReleaseDC(nullptr, dc);
}

// A menu command chosen with the keyboard, through the system's input to
// the window in the foreground: Alt and the menu's access key, then the
// item's.
void ChooseWithAccessKeys(HWND window, char menuKey, char itemKey)
{
    SetForegroundWindow(window);
    WaitUntil([window] { return GetForegroundWindow() == window; }, 2000 * SLOWNESS);
    auto key = [](WORD vk, bool up) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return input;
    };
    INPUT menu[] = {key(VK_MENU, false), key(static_cast<WORD>(menuKey), false), key(static_cast<WORD>(menuKey), true),
                    key(VK_MENU, true)};
    SendInput(4, menu, sizeof(INPUT));
    Sleep(300 * SLOWNESS);  // the menu opens
    INPUT item[] = {key(static_cast<WORD>(itemKey), false), key(static_cast<WORD>(itemKey), true)};
    SendInput(2, item, sizeof(INPUT));
}

// The menus in the language, as their access keys show: those of the
// English items differ from the Japanese ones (Options > Settings is Alt+O,
// S; オプション > 詳細設定 Alt+O, D).
void TestMenuAccessKeys(const Child& child, HWND main, const std::string& what)
{
    struct Case {
        char menuKey;
        char itemKey;
        std::string caption;
    };
    const Case cases[] = {
        {'O', JAPANESE ? 'D' : 'S', T("Quindelの詳細設定", "Quindel Settings")},
        {'H', JAPANESE ? 'V' : 'A', T(" Quindelのバージョン情報", "About Quindel")},
    };
    for (const Case& c : cases) {
        const std::string keys = what + ": Alt+" + c.menuKey + ", " + c.itemKey;
        ChooseWithAccessKeys(main, c.menuKey, c.itemKey);
        const HWND dialog = ExpectDialog(child, c.caption, keys);
        if (dialog == nullptr) continue;
        Click(dialog, IDCANCEL);
        WaitUntil([dialog] { return !IsWindow(dialog); });
    }
}

// A text of the catalog in the language: Japanese has characters beyond
// ASCII, English none.
bool InLanguage(const std::string& text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    return !text.empty() && ascii != JAPANESE;
}

// The windows of a job at this scale, from the main window (which shows
// the plain file, its output going to out): the progress window at the end
// of an encryption, the overwrite question when it runs again, and the
// error dialog of a decryption with a wrong password.
void TestJobWindows(Child& child, HWND main, const std::string& plain, const std::string& out, DWORD dpi,
                    const std::string& what)
{
    const bool shots = dpi == 96;
    auto jobEnds = [](HWND progress) {
        return WaitUntil([progress] { return ItemText(progress, IDC_PROGRESS_STOP) == CLOSE; }, JOB_WAIT_MS);
    };
    auto close = [](HWND dialog, int button) {
        Click(dialog, button);
        WaitUntil([dialog] { return !IsWindow(dialog); });
    };
    Click(main, IDC_START);
    HWND progress = child.WaitForCaption(PROGRESS_CAPTION);
    Check(progress != nullptr && jobEnds(progress), what + ": an encryption ends");
    if (progress == nullptr) return;
    ExpectTexts(progress, PROGRESS_CAPTION, {ENCRYPTED, CLOSE}, SHELL_DLG_8, dpi, what + ", progress window");
    if (shots) Screenshot("progress-" + LANGUAGE, progress);
    close(progress, IDC_PROGRESS_STOP);

    const std::string existing = out + "\\scale.qndl";
    Click(main, IDC_START);
    progress = child.WaitForCaption(PROGRESS_CAPTION);
    const HWND question = ExpectDialog(child, T("Quindelのファイル選択画面", "Quindel: File Exists"), what);
    if (question != nullptr) {
        ExpectTexts(question, WindowText(question),
                    {T("暗号化したデータを出力するファイル " + existing + " は既に存在します。\n上書きしますか？",
                       "The output file " + existing + " already exists.\nReplace it with the encrypted data?"),
                     T("はい", "Yes"), T("いいえ", "No")},
                    SHELL_DLG_8, dpi, what + ", overwrite dialog");
        if (shots) Screenshot("overwrite-" + LANGUAGE, question);
        close(question, IDOK);
    }
    if (progress != nullptr && jobEnds(progress)) close(progress, IDC_PROGRESS_STOP);

    // The protected file has its password inside; a password typed and
    // ticked is the wrong one.
    Check(DropFiles(child, main, {existing}), what + ": the protected file dropped");
    WaitUntil([main] { return ItemText(main, IDC_FILE_NAME) == "scale.qndl"; });
    UsePassword(main, "not-the-password");
    Click(main, IDC_START);
    progress = child.WaitForCaption(PROGRESS_CAPTION);
    const HWND error = ExpectDialog(child, T("Quindelのエラー画面", "Quindel Error"), what);
    if (error != nullptr) {
        const std::string message = ItemText(error, IDC_ERROR_MESSAGE);
        Check(InLanguage(message), what + ": the error's text in the language", message);
        ExpectTexts(error, WindowText(error), {message, T("中止", "Stop")}, SHELL_DLG_8, dpi, what + ", error dialog");
        if (shots) Screenshot("error-" + LANGUAGE, error);
        close(error, IDC_ERROR_STOP);
    }
    if (progress != nullptr && jobEnds(progress)) close(progress, IDC_PROGRESS_STOP);
    Check(DropFiles(child, main, {plain}), what + ": the plain file dropped again");
    WaitUntil([main] { return ItemText(main, IDC_FILE_NAME) == "scale.txt"; });
}

// A window's width as its scale makes it, against its width at 96 DPI
// (taken when dpi is 96): grown in proportion, as its font grew.
void ExpectDrawnForScale(HWND window, DWORD dpi, LONG* width96, const std::string& what)
{
    RECT client = {};
    GetClientRect(window, &client);
    if (dpi == 96) *width96 = client.right;
    const double grown = *width96 > 0 ? client.right * 96.0 / (*width96 * static_cast<double>(dpi)) : 0;
    Check(grown > 0.8 && grown < 1.25, what + ": drawn for its scale",
          std::to_string(client.right) + " pixels wide, " + std::to_string(*width96) + " at 96 DPI");
}

// The editor at this scale, opened alone on a file with its own password:
// its texts in the language, the window grown with the scale as the other
// windows are, the text filling it above the status line. A screenshot at
// 150 %.
void TestEditorAtScale(const std::string& file, DWORD dpi, LONG* width96, const std::string& what)
{
    Child child(g_quindel, Quoted(g_quindel) + " /edit " + Quoted(file));
    const HWND editor = child.WaitForDialog(IsEditor);
    Check(editor != nullptr, what + ": the editor");
    if (editor == nullptr) return;
    CheckText(WindowText(editor), "memo.txt (memo.qndl) - " + T("Quindelのエディター", "Quindel Editor"),
              what + ", editor: caption");
    CheckText(EditorStatus(editor), "UTF-8    CRLF    " + T("変更なし", "Not modified"), what + ", editor: status");
    ExpectDrawnForScale(editor, dpi, width96, what + ", editor");
    RECT client = {};
    GetClientRect(editor, &client);
    RECT text = {};
    RECT status = {};
    GetWindowRect(GetDlgItem(editor, IDC_EDITOR_TEXT), &text);
    GetWindowRect(GetDlgItem(editor, IDC_EDITOR_STATUS), &status);
    POINT origin = {0, 0};
    ClientToScreen(editor, &origin);
    Check(text.left == origin.x && text.right - text.left == client.right && status.top >= text.bottom &&
              status.bottom <= origin.y + client.bottom,
          what + ", editor: the text fills the window above the status line");
    if (dpi == 144) Screenshot("editor-150-" + LANGUAGE, editor);
    Click(editor, ID_EDITOR_CLOSE);
    Check(child.WaitForExit(what + ", editor") == 0, what + ", editor: ends with status 0");
}

// The password change at this scale, opened alone on a file with a
// password: every control inside and apart, its texts in the language and
// whole, the window grown with the scale. A screenshot at 150 %.
void TestRekeyAtScale(const std::string& file, DWORD dpi, LONG* width96, const std::string& what)
{
    Child child(g_quindel, Quoted(g_quindel) + " /rekey " + Quoted(file));
    const HWND dialog = child.WaitForDialog(IsRekeyDialog);
    Check(dialog != nullptr, what + ": the password change");
    if (dialog == nullptr) return;
    ExpectDrawnForScale(dialog, dpi, width96, what + ", password change");
    ExpectLaidOut(dialog, what + ", password change");
    ExpectTexts(dialog, RekeyCaption(),
                {T("ファイル名：", "File name:"), "notes.qndl", T("現在のパスワード", "Current password"),
                 T("パスワードを変更しない", "Keep the password"),
                 T("新しいパスワード(8文字以上)", "New password (at least 8 characters)"),
                 T("新しいパスワード(確認)", "New password (again)"),
                 T("Argon2id で鍵を強化する", "Strengthen the key with Argon2id"), T("暗号アルゴリズム", "Cipher"), "OK",
                 T("キャンセル", "Cancel")},
                UI_GOTHIC_9, dpi, what + ", password change");
    if (dpi == 144) Screenshot("rekey-150-" + LANGUAGE, dialog);
    Click(dialog, IDCANCEL);
    Check(child.WaitForExit(what + ", password change") == 1, what + ", password change: cancelled, status 1");
}

void TestDisplayScales()
{
    TestDeclaredAwareness();
    SeeRealPixels();
    const std::string plain = RunFolder() + "\\scale.txt";
    WriteFileBytes(plain, "x");
    const std::string out = RunFolder() + "\\scale-out";
    const DisplayScale keep;
    const std::string memo = RunFolder() + "\\memo.qndl";
    Check(WriteProtected(memo, "設定 = 1\r\nname = Quindel\r\n", {"", 0, false, "txt"}), "the file to edit");
    const std::string notes = RunFolder() + "\\notes.qndl";
    Check(WriteProtected(notes, "secret = 1\r\n", {PASSWORD, 0, false, "txt"}), "the file whose password to change");
    LONG editorWidth96 = 0;
    LONG rekeyWidth96 = 0;
    Reach at96;
    LONG width96 = 0;
    for (const DWORD dpi : {96, 144, 192}) {
        const std::string what = "at " + std::to_string(dpi) + " DPI";
        DisplayScale::Set(dpi);
        Child child(g_quindel, Quoted(g_quindel) + " " + Quoted(plain));
        const HWND main = child.WaitForDialog(IsMainWindow);
        Check(main != nullptr, what + ": the main window");
        if (main == nullptr) continue;
        using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
        const auto context = reinterpret_cast<GetContext>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetWindowDpiAwarenessContext")));
        using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
        const auto awareness = reinterpret_cast<GetAwareness>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetAwarenessFromDpiAwarenessContext")));
        Check(context != nullptr && awareness != nullptr &&
                  awareness(context(main)) == DPI_AWARENESS_PER_MONITOR_AWARE,
              what + ": the program is aware of each monitor's scale (its manifest)");
        // The scale took effect: the dialog grew with its font.
        RECT client = {};
        GetClientRect(main, &client);
        if (dpi == 96) width96 = client.right;
        const double grown = width96 > 0 ? client.right * 96.0 / (width96 * static_cast<double>(dpi)) : 0;
        Check(grown > 0.8 && grown < 1.25, what + ": the window is drawn for its scale",
              std::to_string(client.right) + " pixels wide, " + std::to_string(width96) + " at 96 DPI");
        ExpectLaidOut(main, what + ", main window");
        Sleep(300);  // the picture is drawn once the window has painted
        const Reach reach = PictureReach(GetDlgItem(main, IDC_PICTURE));
        if (dpi == 96) {
            at96 = reach;
            Check(reach.across > 0.5 && reach.down > 0.5, what + ": the picture is drawn",
                  std::to_string(reach.across) + " x " + std::to_string(reach.down));
        } else {
            // The frame grows with the dialog's font, the picture with the
            // scale; fonts grow in whole pixels, so the two part by a few
            // per cent. A picture left at its 96-DPI size would reach a
            // third less at 144 DPI, half at 192.
            Check(std::abs(reach.across / at96.across - 1) < 0.12 && std::abs(reach.down / at96.down - 1) < 0.12,
                  what + ": the picture fills its frame as at 96 DPI",
                  std::to_string(reach.across) + " x " + std::to_string(reach.down) + ", at 96 DPI " +
                      std::to_string(at96.across) + " x " + std::to_string(at96.down));
        }
        ExpectTexts(main, "Quindel",
                    {T("ファイル名：", "File name:"), "scale.txt", T("パスワードを使用する", "Use a password"),
                     T("パスワード(8文字以上)", "Password (at least 8 characters)"), T("暗号化", "Encrypt"),
                     T("キャンセル", "Cancel")},
                    UI_GOTHIC_9, dpi, what + ", main window");
        if (dpi == 96) TestMenuAccessKeys(child, main, what);
        if (dpi == 96) Screenshot("main-" + LANGUAGE, main);
        if (dpi == 144) Screenshot("main-150-" + LANGUAGE, main);
        if (dpi == 96) SendDpiChanged(child, main, what);
        Click(main, ID_OPTION_DETAIL);
        const HWND detail = WaitForOwnedDialog(child, main);
        Check(detail != nullptr, what + ": the settings dialog");
        if (detail != nullptr) {
            ExpectLaidOut(detail, what + ", settings dialog");
            ExpectTexts(detail, T("Quindelの詳細設定", "Quindel Settings"),
                        {T("暗号アルゴリズム", "Cipher"), T("保存先フォルダ", "Output folder"), T("参照", "Browse..."),
                         T("Argon2id で鍵を強化する", "Strengthen the key with Argon2id"),
                         T("パスワード付きのファイルを、推測に強い形式で暗号化します。この形式のファイルは、"
                           "このバージョン以降の Quindel でのみ開けます。",
                           "Files with a password resist guessing, but open only in this version of Quindel and "
                           "later."),
                         T("エクスプローラーから使う (ダブルクリック、右クリック、送る)",
                           "Use from Explorer (double-click, right-click, Send To)"),
                         T("設定", "Save"), T("キャンセル", "Cancel")},
                        SHELL_DLG_8, dpi, what + ", settings dialog");
            if (dpi == 96) Screenshot("settings-" + LANGUAGE, detail);
            // The jobs below write to a folder of their own.
            SendMessageW(GetDlgItem(detail, IDC_FOLDER), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(qn::Wide(FreshFolder(out)).c_str()));
            Click(detail, IDOK);
            WaitUntil([detail] { return !IsWindow(detail); });
        }
        Click(main, ID_HELP_ABOUT);
        const HWND about = WaitForOwnedDialog(child, main);
        Check(about != nullptr, what + ": the version dialog");
        if (about != nullptr) {
            ExpectTexts(about, T(" Quindelのバージョン情報", "About Quindel"), {QN_ABOUT_TEXT, "OK"}, UI_GOTHIC_9, dpi,
                        what + ", version dialog");
            if (dpi == 96) Screenshot("about-" + LANGUAGE, about);
            Click(about, IDOK);
            WaitUntil([about] { return !IsWindow(about); });
        }
        TestJobWindows(child, main, plain, out, dpi, what);
        TestEditorAtScale(memo, dpi, &editorWidth96, what);
        TestRekeyAtScale(notes, dpi, &rekeyWidth96, what);
        Click(main, IDCANCEL);
        Check(child.WaitForExit(what) == 0, what + ": ends with status 0");
    }
}

}  // namespace

int main()
{
    if (!BeginRun("locale_selftest", {"Quindel.exe", "qndld.exe", "qndlc.exe", "Readme.txt", "Readme.en.txt"},
                  "C:\\QuindelLocale"))
        return 1;
    g_quindel = Here() + "\\Quindel.exe";
    g_qndld = Here() + "\\qndld.exe";
    TestWindowTexts();
    TestCommandLineTexts();
    TestConsoleToolTexts();
    TestExplorerTexts();
    TestReadme();
    TestCommandLineNames();
    TestUserFolderWithAccent();
    TestDisplayScales();
    return EndRun("locale_selftest");
}
