// Quindel.exe and qndld.exe under whatever locale Wine was started with
// (the test command runs this with LANG=ja_JP.UTF-8 and with
// LANG=en_US.UTF-8): the window's texts read back with GetWindowTextW are
// the Japanese texts on every system; files whose names the Japanese code
// page cannot hold go through both programs under their own names; and a
// user whose profile folder has such a character in its name gets the
// settings and the default output in that folder.
//
// Run beside Quindel.exe and qndld.exe, under Wine with a display:
//   locale_selftest.exe
// Work files go to C:\QuindelLocale. Ends with
// "locale_selftest: N passed, M failed".
#include "tests/win/app/GuiDriver.h"

#include <cwchar>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "res/resource.h"
#include "platform/WideText.h"

using namespace driver;

namespace {

constexpr DWORD JOB_WAIT_MS = 60000 * SLOWNESS;

const std::string PASSWORD = "quindel-pass";
const std::string PROGRESS_CAPTION = "Quindelの進行状況";
const std::string CLOSE = "閉じる";
const std::string MSG_SEVERAL_FILES = "複数のファイルは指定できません。";
const std::string MSG_EXTENSION_NOT_CP932 =
    "ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。";
const std::string MSG_PASSWORD_NOT_CP932 =
    "パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。";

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

// Every text of the main window, as the user reads it: the resources' texts
// and those the program sets, Japanese under every locale.
void TestWindowTexts()
{
    const std::string what = "main window texts";
    Child child(g_quindel, Quoted(g_quindel));
    const HWND main = child.WaitForDialog(IsMainWindow);
    Check(main != nullptr, what + ": the main window");
    if (main == nullptr) return;
    CheckText(WindowText(main), "Quindel", what + ": caption");
    const std::pair<int, std::string> texts[] = {
        {IDC_START, "暗号化"}, {IDCANCEL, "キャンセル"}, {IDC_USE_PASSWORD, "パスワードを使用する"},
        {IDC_PASSWORD_LABEL, "パスワード(8文字以上)"}, {IDC_FILE_NAME, ""},
    };
    for (const auto& [id, text] : texts) CheckText(ItemText(main, id), text, what + ": control " + std::to_string(id));
    bool label = false;
    for (const Control& c : ControlsOf(main)) label = label || c.text == "ファイル名：";
    Check(label, what + ": the label ファイル名：", Describe(main));
    Check(DropFiles(child, main, {"C:\\a.txt", "C:\\b.txt"}), what + ": two files dropped");
    ExpectMessage(child, MSG_SEVERAL_FILES, what + ": two files dropped");
    Click(main, IDCANCEL);
    Check(child.WaitForExit(what) == 0, what + ": ends with status 0");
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
    SendMessageW(GetDlgItem(main, IDC_USE_PASSWORD), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(main, IDC_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(qn::Wide(PASSWORD).c_str()));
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
    for (const char* name : {"𠮷野家.txt", "résumé.txt"}) {
        const std::string what = std::string("window ") + name;
        WriteFileBytes(in + "\\" + name, PlainContent());
        CheckText(DropAndRun(in + "\\" + name, name, what + ", encrypt"), "暗号化が終了しました", what + ": encrypted");
        const std::string protectedName = Stem(name) + ".qndl";
        Check(Exists(out + "\\" + protectedName), what + ": " + protectedName, Join(FilesIn(out)));
        CheckText(DropAndRun(out + "\\" + protectedName, protectedName, what + ", decrypt"), "復号が終了しました",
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

}  // namespace

int main()
{
    if (!BeginRun("locale_selftest", {"Quindel.exe", "qndld.exe"}, "C:\\QuindelLocale")) return 1;
    g_quindel = Here() + "\\Quindel.exe";
    g_qndld = Here() + "\\qndld.exe";
    TestWindowTexts();
    TestCommandLineNames();
    TestUserFolderWithAccent();
    return EndRun("locale_selftest");
}
