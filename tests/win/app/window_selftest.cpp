// Drives Quindel.exe, the window mode, the way a user does: starts it with
// and without a file on its command line, drops and opens files, ticks the
// password box and types, presses the start button, watches the progress
// window, answers the overwrite, error, settings and version dialogs,
// presses the keyboard shortcuts, edits a protected file and changes its
// password, and reads back what the user would see:
// captions, texts, enabled states, the bar, and the files left behind.
//
// Run beside Quindel.exe and Readme.txt, under Wine with a display:
//   window_selftest.exe [ROOT]
// Needs DISPLAY (an X server such as Xvfb) and, for the screenshots of the
// windows, ImageMagick's import. Screenshots go to the folder
// "screenshots" beside this program; the work files to C:\QuindelTest.
// Ends with "window_selftest: N passed, M failed".
#include "QuindelVersion.h"
#include "tests/win/app/GuiDriver.h"
#include "tests/win/app/editor_checks.h"
#include "tests/win/app/explorer_checks.h"
#include "tests/win/app/MainWindow.h"
#include "tests/win/app/rekey_checks.h"
#include "platform/WideText.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace driver;

namespace {

// ------------------------------------------------------------ the program

// Texts of the program.
const std::string MAIN_CAPTION = "Quindel";
const std::string PROGRESS_CAPTION = "Quindelの進行状況";
const std::string DETAIL_CAPTION = "Quindelの詳細設定";
const std::string MSG_SEVERAL_FILES = "複数のファイルは指定できません。";
const std::string MSG_PASSWORD_TOO_SHORT = "パスワードは8文字以上入力してください";
const std::string ENCRYPTED = "暗号化が終了しました";
const std::string DECRYPTED = "復号が終了しました";
const std::string ENCRYPTING = "暗号化しています ．．．．．．";
const std::string CANCELLED = "処理がキャンセルされました";
const std::string ENCRYPTION_STOPPED = "暗号化を中止しました";
const std::string DECRYPTION_STOPPED = "復号を中止しました";
const std::string CLOSE = "閉じる";
const std::string STOP = "中止";
const std::string PASSWORD = "quindel-pass";

// Controls and commands.
constexpr int IDC_PROGRESS_STOP = 1003;
constexpr int IDC_PROGRESS_BAR = 1004;
constexpr int IDC_PROGRESS_TEXT = 1005;
constexpr int IDC_FOLDER = 1014;
constexpr int IDC_BROWSE = 1015;
constexpr int IDC_STRONG_KEY = 1029;
constexpr int IDC_WARNING_QUESTION = 1025;
constexpr int IDC_ERROR_MESSAGE = 1019;
constexpr int IDC_ERROR_STOP = 1020;
constexpr int ID_FILE_OPEN = 32781;
constexpr int ID_HELP_README = 32779;
constexpr int ID_HELP_ABOUT = 32780;
constexpr UINT IDM_ABOUTBOX = 16;

constexpr DWORD JOB_WAIT_MS = 60000 * SLOWNESS;

struct Setup {
    std::string quindel;  // Quindel.exe, beside this program
    std::string plain;    // a plain file, config.txt
    std::string out;      // the output folder chosen in the settings dialog
    std::string desktop;  // the default output folder
};

Setup g;

// ------------------------------------------------------------- helpers

// A mouse click on a button as the button itself takes it (a check box
// changes its state). Sent: it returns once the click has been handled, so
// only for buttons whose handler opens no modal window.
void Press(HWND dialog, int id)
{
    Send(GetDlgItem(dialog, id), BM_CLICK);
}

// Characters as typed into an edit with the keyboard (the edit applies its
// limit). Sent, so they are in the edit when this returns.
void Type(HWND dialog, int id, const std::string& text)
{
    const HWND edit = GetDlgItem(dialog, id);
    for (char c : text) Send(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

int TextLength(HWND dialog, int id)
{
    return static_cast<int>(Send(GetDlgItem(dialog, id), WM_GETTEXTLENGTH));
}

std::string Header(const std::string& path, size_t offset, size_t length)
{
    const std::string data = ReadFileBytes(path);
    return data.size() >= offset + length ? data.substr(offset, length) : std::string();
}

// The cipher code of a protected file ("00" AES-128, "01" AES-256).
std::string CipherCode(const std::string& path)
{
    const std::string version = Header(path, 0, 4);
    return Header(path, version == "0200" ? 53 : 4, 2);
}

// The settings file holds the folder's text and ends with the cipher.
bool SettingsHold(const std::string& folder, int cipher)
{
    const std::string data = ReadFileBytes(SettingsFilePath());
    const std::string tail(reinterpret_cast<const char*>(&cipher), 4);  // little-endian
    return data.find(folder) != std::string::npos && data.size() >= 4 && data.compare(data.size() - 4, 4, tail) == 0;
}

void EmptyOutput()
{
    for (const std::string& name : FilesIn(g.out)) DeleteFileA((g.out + "\\" + name).c_str());
}

// ------------------------------------------------------- the progress window

struct JobEnd {
    HWND progress = nullptr;
    std::string text;
    int bar = -1;
};

HWND WaitForProgress(Session& s, const std::string& what)
{
    const HWND progress = s.child().WaitForCaption(PROGRESS_CAPTION);
    Check(progress != nullptr, what + ": the progress window");
    return progress;
}

// Waits until the button reads "閉じる"; answers the texts then.
JobEnd WaitForJobEnd(Session& s, HWND progress, const std::string& what)
{
    JobEnd end;
    end.progress = progress;
    if (progress == nullptr) return end;
    const bool ended = WaitUntil([progress] { return ItemText(progress, IDC_PROGRESS_STOP) == CLOSE; }, JOB_WAIT_MS);
    std::string shown;
    for (HWND h : DialogsOf(s.child().ProcessId())) shown += " " + Describe(h);
    Check(ended, what + ": the job ends", shown);
    end.text = ItemText(progress, IDC_PROGRESS_TEXT);
    end.bar = static_cast<int>(Send(GetDlgItem(progress, IDC_PROGRESS_BAR), PBM_GETPOS));
    return end;
}

void CloseProgress(HWND progress, const std::string& what)
{
    if (progress == nullptr) return;
    Check(IsWindowEnabled(GetDlgItem(progress, IDC_PROGRESS_STOP)) != FALSE, what + ": the button is enabled");
    Press(progress, IDC_PROGRESS_STOP);
    Check(WaitUntil([progress] { return !IsWindow(progress); }), what + ": the progress window closes");
}

// Presses the start button and runs the job to its end; the progress
// window is closed again unless keep is set.
JobEnd RunJob(Session& s, const std::string& what, const std::string& screenshot = std::string())
{
    const HWND main = s.Main(what);
    if (main == nullptr) return JobEnd();
    Click(main, IDC_START);
    const JobEnd end = WaitForJobEnd(s, WaitForProgress(s, what), what);
    if (!screenshot.empty() && end.progress != nullptr) Screenshot(screenshot, end.progress);
    CloseProgress(end.progress, what);
    return end;
}

// ------------------------------------------------------------------ cases

// A fresh installation shows AES128-CBC and the Desktop; Cancel changes
// nothing; a confirmed change is in the record at once and in the settings
// file after the run, and the next start shows it.
void TestSettings()
{
    DeleteFileA(SettingsFilePath().c_str());
    {
        const std::string what = "settings, fresh";
        Session s("");
        const HWND main = s.Main(what);
        if (main == nullptr) return;
        PressCtrl(main, 'D');
        const HWND detail = ExpectDialog(s.child(), DETAIL_CAPTION, what + " (Ctrl+D)");
        if (detail != nullptr) {
            CheckText(ItemText(detail, IDC_CIPHER), "AES128-CBC", what + ": cipher");
            CheckText(ItemText(detail, IDC_FOLDER), g.desktop, what + ": folder");
            Check(Send(GetDlgItem(detail, IDC_CIPHER), CB_GETCOUNT) == 2, what + ": two ciphers");
            // Browse, then cancel the folder browser: the edit keeps its text.
            Click(detail, IDC_BROWSE);
            const HWND browser = WaitForOwnedDialog(s.child(), detail);
            Check(browser != nullptr, what + ": the folder browser over the dialog");
            if (browser != nullptr) {
                Click(browser, IDCANCEL);
                WaitUntil([browser] { return !IsWindow(browser); });
            }
            CheckText(ItemText(detail, IDC_FOLDER), g.desktop, what + ": folder after the browser's cancel");
            // Typed, then a folder picked: the picked one is shown. The
            // browser starts at the top of the name space, the Desktop.
            Send(GetDlgItem(detail, IDC_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("typed"));
            Click(detail, IDC_BROWSE);
            const HWND picker = WaitForOwnedDialog(s.child(), detail);
            if (picker != nullptr) {
                Click(picker, IDOK);
                WaitUntil([picker] { return !IsWindow(picker); });
            }
            CheckText(ItemText(detail, IDC_FOLDER), g.desktop, what + ": the folder picked in the browser");
            // Changes, then Cancel.
            Send(GetDlgItem(detail, IDC_CIPHER), CB_SETCURSEL, 1);
            Send(GetDlgItem(detail, IDC_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(g.out.c_str()));
            Click(detail, IDCANCEL);
            Check(WaitUntil([detail] { return !IsWindow(detail); }), what + ": Cancel closes");
        }
        Click(main, ID_OPTION_DETAIL);
        const HWND again = ExpectDialog(s.child(), DETAIL_CAPTION, what + " (menu)");
        if (again != nullptr) {
            CheckText(ItemText(again, IDC_CIPHER), "AES128-CBC", what + ": cipher after Cancel");
            CheckText(ItemText(again, IDC_FOLDER), g.desktop, what + ": folder after Cancel");
            Send(GetDlgItem(again, IDC_CIPHER), CB_SETCURSEL, 1);
            Send(GetDlgItem(again, IDC_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(g.out.c_str()));
            Screenshot("settings", again);
            Click(again, IDOK);
            Check(WaitUntil([again] { return !IsWindow(again); }), what + ": 設定 closes");
        }
        s.Close(what);
        Check(SettingsHold(g.out, 1), what + ": the settings file holds the folder and AES-256");
    }
    {
        const std::string what = "settings, next start";
        Session s("");
        const HWND main = s.Main(what);
        if (main == nullptr) return;
        Click(main, ID_OPTION_DETAIL);
        const HWND detail = ExpectDialog(s.child(), DETAIL_CAPTION, what);
        if (detail != nullptr) {
            CheckText(ItemText(detail, IDC_CIPHER), "AES256-CBC", what + ": cipher");
            CheckText(ItemText(detail, IDC_FOLDER), g.out, what + ": folder");
            Check(IsDlgButtonChecked(detail, IDC_STRONG_KEY) == BST_UNCHECKED, what + ": Argon2id off at first");
            // Chosen: stored after the cipher, and shown again next time.
            Send(GetDlgItem(detail, IDC_STRONG_KEY), BM_CLICK);
            Click(detail, IDOK);
            WaitUntil([detail] { return !IsWindow(detail); });
        }
        s.Close(what);
        const std::string data = ReadFileBytes(SettingsFilePath());
        Check(data.size() >= 8 && data.compare(data.size() - 8, 8, std::string("\x01\0\0\0\x01\0\0\0", 8)) == 0,
              what + ": Argon2id stored after the cipher");
    }
    {
        const std::string what = "settings, Argon2id chosen";
        Session s("");
        const HWND main = s.Main(what);
        if (main == nullptr) return;
        Click(main, ID_OPTION_DETAIL);
        const HWND detail = ExpectDialog(s.child(), DETAIL_CAPTION, what);
        if (detail != nullptr) {
            Check(IsDlgButtonChecked(detail, IDC_STRONG_KEY) == BST_CHECKED, what + ": shown checked");
            Send(GetDlgItem(detail, IDC_STRONG_KEY), BM_CLICK);
            Click(detail, IDOK);
            WaitUntil([detail] { return !IsWindow(detail); });
        }
        s.Close(what);
        Check(SettingsHold(g.out, 1), what + ": unchecked, the field is gone");
    }
}

// The file named on the command line, and what the window shows for it.
void TestCommandLine(const std::string& protectedFile)
{
    const MainView nothing{ENCRYPT, "", false, false, false};
    {
        const std::string what = "command line, one quoted plain file";
        Session s(Quoted(g.plain));
        if (const HWND main = s.Main(what)) {
            ExpectMain(main, {ENCRYPT, "config.txt", false, false, false}, what);
            CheckText(WindowText(main), MAIN_CAPTION, what + ": caption");
            Screenshot("main-encrypt", main);
        }
        s.Close(what);
    }
    {
        const std::string what = "command line, a protected file";
        Session s(protectedFile);
        if (const HWND main = s.Main(what)) {
            ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, what);
            Screenshot("main-decrypt", main);
        }
        s.Close(what);
    }
    {
        const std::string what = "command line, two quoted files";
        Session s(Quoted(g.plain) + " " + Quoted(protectedFile));
        ExpectMessage(s.child(), MSG_SEVERAL_FILES, what);
        if (const HWND main = s.Main(what)) ExpectMain(main, nothing, what + ": nothing selected");
        s.Close(what);
    }
    {
        const std::string what = "command line, leading -";
        Session s("-p " + Quoted(g.plain));
        if (const HWND main = s.Main(what)) {
            ExpectMain(main, nothing, what + ": nothing selected");
            Check(DialogsOf(s.child().ProcessId()).size() == 1, what + ": no message");
        }
        s.Close(what);
    }
}

// Ticking and unticking the box, for a plain and a protected file.
void TestPasswordControls(const std::string& protectedFile)
{
    {
        const std::string what = "password box, plain file";
        Session s(Quoted(g.plain));
        if (const HWND main = s.Main(what)) {
            Press(main, IDC_USE_PASSWORD);
            ExpectMain(main, {ENCRYPT, "config.txt", true, true, true}, what + ": ticked");
            // The edit takes 32 characters at most.
            Type(main, IDC_PASSWORD, std::string(40, 'k'));
            Check(TextLength(main, IDC_PASSWORD) == 32, what + ": 32 characters at most",
                  std::to_string(TextLength(main, IDC_PASSWORD)));
            Press(main, IDC_USE_PASSWORD);
            ExpectMain(main, {ENCRYPT, "config.txt", false, false, false}, what + ": unticked");
            Check(TextLength(main, IDC_PASSWORD) == 0, what + ": unticking empties the edit");
        }
        s.Close(what);
    }
    {
        const std::string what = "password box, protected file";
        Session s(Quoted(protectedFile));
        if (const HWND main = s.Main(what)) {
            Press(main, IDC_USE_PASSWORD);
            ExpectMain(main, {DECRYPT, "config.qndl", true, true, true}, what + ": ticked");
            Press(main, IDC_USE_PASSWORD);
            ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, what + ": unticked, the edit stays");
        }
        s.Close(what);
    }
}

// Encryption without and with a password, decryption of both, byte for
// byte; the length refusal; a decryption with the box unticked.
void TestJobs()
{
    const std::string embedded = g.out + "\\config.qndl";
    std::string withPassword;
    EmptyOutput();
    {
        const std::string what = "encrypt without password";
        Session s(Quoted(g.plain));
        const JobEnd end = RunJob(s, what, "progress");
        CheckText(end.text, ENCRYPTED, what + ": final text");
        Check(end.bar == 100, what + ": full bar", std::to_string(end.bar));
        if (const HWND main = s.Main(what)) ExpectMain(main, {ENCRYPT, "config.txt", false, false, false}, what + ": after");
        s.Close(what);
        Check(Header(embedded, 0, 4) == "0200", what + ": an embedded-password file", Join(FilesIn(g.out)));
        // The cipher chosen in the settings dialog reached the job.
        CheckText(CipherCode(embedded), "01", what + ": AES-256 from the settings");
    }
    {
        const std::string what = "decrypt, box unticked, text typed";
        const std::string plainOut = g.out + "\\config.txt";
        Session s(Quoted(embedded));
        if (const HWND main = s.Main(what)) {
            // Typed but not used: the box is unticked.
            Type(main, IDC_PASSWORD, "not-the-password");
        }
        const JobEnd end = RunJob(s, what);
        CheckText(end.text, DECRYPTED, what + ": final text");
        Check(end.bar == 100, what + ": full bar", std::to_string(end.bar));
        if (const HWND main = s.Main(what)) {
            Check(TextLength(main, IDC_PASSWORD) == 0, what + ": the edit is emptied");
        }
        s.Close(what);
        Check(ReadFileBytes(plainOut) == PlainContent(), what + ": the plain file comes back byte for byte");
    }
    EmptyOutput();
    {
        const std::string what = "encrypt with password";
        Session s(Quoted(g.plain));
        const HWND main = s.Main(what);
        if (main != nullptr) {
            Press(main, IDC_USE_PASSWORD);
            Type(main, IDC_PASSWORD, PASSWORD.substr(0, 7));
            Click(main, IDC_START);
            ExpectMessage(s.child(), MSG_PASSWORD_TOO_SHORT, what + ", 7 bytes");
            const bool noJob = s.child().WaitForDialog(
                                   [](HWND h) { return WindowText(h) == PROGRESS_CAPTION; }, 1000 * SLOWNESS) == nullptr;
            Check(noJob, what + ", 7 bytes: no job");
            Check(TextLength(main, IDC_PASSWORD) == 7, what + ", 7 bytes: the edit keeps its text");
            Type(main, IDC_PASSWORD, PASSWORD.substr(7));
            const JobEnd end = RunJob(s, what);
            CheckText(end.text, ENCRYPTED, what + ": final text");
            ExpectMain(main, {ENCRYPT, "config.txt", true, true, true}, what + ": after, the box keeps its state");
            Check(TextLength(main, IDC_PASSWORD) == 0, what + ": the edit is emptied");
        }
        s.Close(what);
        Check(Header(embedded, 0, 4) == "0100", what + ": a user-password file");
        withPassword = g.out + "\\with-password.qndl";
        MoveFileA(embedded.c_str(), withPassword.c_str());
    }
    {
        const std::string what = "decrypt with password";
        Session s(Quoted(withPassword));
        if (const HWND main = s.Main(what)) {
            Press(main, IDC_USE_PASSWORD);
            Type(main, IDC_PASSWORD, PASSWORD);
        }
        const JobEnd end = RunJob(s, what);
        CheckText(end.text, DECRYPTED, what + ": final text");
        s.Close(what);
        Check(ReadFileBytes(g.out + "\\with-password.txt") == PlainContent(), what + ": the plain file comes back");
    }
    // An older plain file stays there: a job that cannot succeed asks
    // nothing about it.
    WriteFileBytes(g.out + "\\with-password.txt", "stale");
    {
        // The box unticked: an empty password goes to the job, which the
        // file's tag refuses. The error dialog is shown over the progress
        // window, which cannot be used meanwhile; no overwrite question
        // comes before it.
        const std::string what = "decrypt a password file with the box unticked";
        Session s(Quoted(withPassword));
        const HWND main = s.Main(what);
        if (main != nullptr) {
            Type(main, IDC_PASSWORD, PASSWORD);
            Click(main, IDC_START);
            const HWND progress = WaitForProgress(s, what);
            const HWND error = ExpectDialog(s.child(), ERROR_CAPTION, what);
            if (error != nullptr) {
                CheckText(ItemText(error, IDC_ERROR_MESSAGE), TEXT_32790, what + ": text of 32790");
                Check(progress != nullptr && GetWindow(error, GW_OWNER) == progress,
                      what + ": owned by the progress window");
                Check(progress != nullptr && !IsWindowEnabled(progress), what + ": the progress window is disabled");
                Screenshot("error", error);
                Click(error, IDC_ERROR_STOP);
            }
            const JobEnd end = WaitForJobEnd(s, progress, what);
            CheckText(end.text, DECRYPTION_STOPPED, what + ": final text");
            Check(end.bar == 0, what + ": empty bar", std::to_string(end.bar));
            if (progress != nullptr) Screenshot("progress-stopped", progress);
            CloseProgress(progress, what);
        }
        s.Close(what);
        Check(FilesIn(g.out).size() == 2 && ReadFileBytes(g.out + "\\with-password.txt") == "stale",
              what + ": no output, the older file untouched", Join(FilesIn(g.out)));
    }
    DeleteFileA((g.out + "\\with-password.txt").c_str());
}

// The overwrite question from window mode: yes, no and a file picked, no
// and the choice cancelled.
void TestOverwrite()
{
    EmptyOutput();
    const std::string existing = g.out + "\\config.qndl";
    {
        Session s(Quoted(g.plain));
        RunJob(s, "overwrite, first output");
        s.Close("overwrite, first output");
    }
    struct Case {
        const char* what;
        bool yes;
        bool pick;
    };
    for (const Case& c : {Case{"overwrite, yes", true, false}, Case{"overwrite, no and pick", false, true},
                          Case{"overwrite, no and cancel", false, false}}) {
        const std::string what = c.what;
        const std::string before = ReadFileBytes(existing);
        Session s(Quoted(g.plain));
        const HWND main = s.Main(what);
        if (main == nullptr) continue;
        Click(main, IDC_START);
        const HWND progress = WaitForProgress(s, what);
        const HWND question = ExpectDialog(s.child(), WARNING_CAPTION, what);
        if (question != nullptr) {
            CheckText(ItemText(question, IDC_WARNING_QUESTION),
                      "暗号化したデータを出力するファイル " + existing + " は既に存在します。\n上書きしますか？",
                      what + ": question");
            Check(progress != nullptr && GetWindow(question, GW_OWNER) == progress,
                  what + ": owned by the progress window");
            if (c.yes) {
                Screenshot("overwrite", question);
                Click(question, IDOK);
            } else {
                Click(question, IDCANCEL);
                const HWND saveAs = WaitForOwnedDialog(s.child(), question);
                Check(saveAs != nullptr, what + ": the save-as dialog");
                if (saveAs != nullptr) {
                    if (c.pick) {
                        Check(SetFileDialogName(saveAs, g.out + "\\new.dat"), what + ": file name entered");
                        Click(saveAs, IDOK);
                    } else {
                        Click(saveAs, IDCANCEL);
                    }
                }
            }
        }
        const JobEnd end = WaitForJobEnd(s, progress, what);
        CheckText(end.text, c.yes || c.pick ? ENCRYPTED : ENCRYPTION_STOPPED, what + ": final text");
        CloseProgress(progress, what);
        s.Close(what);
        const std::string after = ReadFileBytes(existing);
        if (c.yes) {
            Check(!after.empty() && after != before, what + ": the file was replaced");
        } else {
            Check(after == before, what + ": the existing file is untouched");
        }
        if (c.pick) Check(Exists(g.out + "\\new.qndl"), what + ": new.qndl written", Join(FilesIn(g.out)));
    }
    const std::vector<std::string> left = FilesIn(g.out);
    Check(left.size() == 2, "overwrite: config.qndl and new.qndl, nothing else", Join(left));
}

// A stop during a large job: the job ends cancelled and leaves nothing.
// Esc does nothing while the job runs.
void TestStop()
{
    EmptyOutput();
    const std::string big = RunFolder() + "\\big.bin";
    {
        HANDLE f = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::vector<char> block(1 << 20, 'q');
        DWORD written = 0;
        for (int i = 0; i < 512 && f != INVALID_HANDLE_VALUE; ++i) {
            WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
        }
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    const std::string what = "stop a large job";
    Session s(Quoted(big));
    const HWND main = s.Main(what);
    if (main == nullptr) return;
    Click(main, IDC_START);
    const HWND progress = WaitForProgress(s, what);
    if (progress == nullptr) return;
    const bool running = WaitUntil([progress] { return ItemText(progress, IDC_PROGRESS_TEXT) == ENCRYPTING; });
    Check(running, what + ": the running text", ItemText(progress, IDC_PROGRESS_TEXT));
    CheckText(ItemText(progress, IDC_PROGRESS_STOP), STOP, what + ": the button reads 中止");
    // Esc, then the button: the window handles them in that order, so a
    // window still there to be stopped was not closed by Esc.
    PressKey(s.child(), progress, VK_ESCAPE);
    PostMessageA(GetDlgItem(progress, IDC_PROGRESS_STOP), BM_CLICK, 0, 0);
    const JobEnd end = WaitForJobEnd(s, progress, what);
    Check(IsWindow(progress) != FALSE, what + ": Esc leaves the window open while the job runs");
    CheckText(end.text, CANCELLED, what + ": final text");
    Check(end.bar >= 0 && end.bar < 100, what + ": the bar stays where it was", std::to_string(end.bar));
    // Once the job has ended, Esc closes the window.
    PressKey(s.child(), progress, VK_ESCAPE);
    Check(WaitUntil([progress] { return !IsWindow(progress); }), what + ": Esc closes it afterwards");
    s.Close(what);
    Check(FilesIn(g.out).empty(), what + ": no output left", Join(FilesIn(g.out)));
    DeleteFileA(big.c_str());
}

// Drag and drop of one file, and of two; the open command.
void TestDropAndOpen(const std::string& protectedFile)
{
    const std::string what = "drop";
    Session s("");
    const HWND main = s.Main(what);
    if (main == nullptr) return;
    Check(DropFiles(s.child(), main, {protectedFile}), what + ": one file dropped");
    ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, what + ": a protected file");
    Check(DropFiles(s.child(), main, {g.plain, protectedFile}), what + ": two files dropped");
    ExpectMessage(s.child(), MSG_SEVERAL_FILES, what + " of two files");
    ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, what + " of two files: the selection stays");
    // A name with an unpaired surrogate (ED A0 80 is U+D800 in the dropped
    // and typed names) is refused as missing, though the file with U+FFFD in
    // its place exists.
    WriteFileBytes(RunFolder() + "\\odd\xEF\xBF\xBD.txt", "another file");
    const std::string damaged = RunFolder() + "\\odd\xED\xA0\x80.txt";
    Check(DropFiles(s.child(), main, {damaged}), what + ": a name with an unpaired surrogate dropped");
    ExpectMessage(s.child(), SystemText(ERROR_FILE_NOT_FOUND), what + " of a name with an unpaired surrogate");
    ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, what + " of a damaged name: the selection stays");

    const std::string open = "open";
    PressCtrl(main, 'O');
    HWND dialog = WaitForOwnedDialog(s.child(), main);
    Check(dialog != nullptr, open + ": the open dialog (Ctrl+O)");
    if (dialog != nullptr) {
        Click(dialog, IDCANCEL);
        WaitUntil([dialog] { return !IsWindow(dialog); });
        ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, open + ", cancelled: nothing changes");
    }
    Click(main, ID_FILE_OPEN);
    dialog = WaitForOwnedDialog(s.child(), main);
    Check(dialog != nullptr, open + ": the open dialog (menu)");
    if (dialog != nullptr) {
        Check(SetFileDialogName(dialog, damaged), open + ": a name with an unpaired surrogate entered");
        Click(dialog, IDOK);
        WaitUntil([dialog] { return !IsWindow(dialog); });
        ExpectMessage(s.child(), SystemText(ERROR_FILE_NOT_FOUND), open + " of a name with an unpaired surrogate");
        ExpectMain(main, {DECRYPT, "config.qndl", false, true, true}, open + " of a damaged name: nothing changes");
    }
    Click(main, ID_FILE_OPEN);
    dialog = WaitForOwnedDialog(s.child(), main);
    Check(dialog != nullptr, open + ": the open dialog again");
    if (dialog != nullptr) {
        Check(SetFileDialogName(dialog, g.plain), open + ": file name entered");
        Click(dialog, IDOK);
        WaitUntil([dialog] { return !IsWindow(dialog); });
        ExpectMain(main, {ENCRYPT, "config.txt", false, false, false}, open + ": a plain file");
    }
    s.Close(what);
}

// The version dialog by the menu, by Ctrl+V and by the system menu's item;
// the Readme in Notepad, from a folder whose name has a space.
void TestVersionAndReadme()
{
    const std::string what = "version";
    const std::string folder = FreshFolder(RunFolder() + "\\with space");
    const std::string exe = folder + "\\Quindel.exe";
    CopyFileA(g.quindel.c_str(), exe.c_str(), FALSE);
    CopyFileA((Here() + "\\Readme.txt").c_str(), (folder + "\\Readme.txt").c_str(), FALSE);
    Session s("", exe);
    const HWND main = s.Main(what);
    if (main == nullptr) return;
    auto expectAbout = [&](const std::string& how, bool shot) {
        const HWND about = ExpectDialog(s.child(), ABOUT_CAPTION, what + " (" + how + ")");
        if (about == nullptr) return;
        bool versionLabel = false;
        for (const Control& c : ControlsOf(about)) versionLabel = versionLabel || c.text == QN_ABOUT_TEXT;
        Check(versionLabel, what + " (" + how + "): version text", Describe(about));
        if (shot) Screenshot("about", about);
        Click(about, IDOK);
        WaitUntil([about] { return !IsWindow(about); });
    };
    Click(main, ID_HELP_ABOUT);
    expectAbout("menu", true);
    PressCtrl(main, 'V');
    expectAbout("Ctrl+V", false);
    PostMessageA(main, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    expectAbout("system menu", false);

    const std::string readme = "readme";
    Click(main, ID_HELP_README);
    const NotepadView notepad = ReadNotepad();
    Check(notepad.opened, readme + ": Notepad opens");
    if (notepad.opened) {
        Check(notepad.text.rfind(QN_ABOUT_TEXT "\r\n", 0) == 0, readme + ": the Readme is shown",
              notepad.text.substr(0, 40));
        Check(notepad.caption.find("Readme.txt") != std::string::npos, readme + ": its name in the caption",
              notepad.caption);
    }
    s.Close(what);
}

}  // namespace

int main()
{
    // The work files are on drive C:, so that the paths the windows show
    // (and their screenshots) are short.
    if (!BeginRun("window_selftest", {"Quindel.exe", "Readme.txt"}, "C:\\QuindelTest")) return 1;
    g.quindel = Here() + "\\Quindel.exe";
    g.plain = RunFolder() + "\\config.txt";
    WriteFileBytes(g.plain, PlainContent());
    g.out = FreshFolder(RunFolder() + "\\out");
    wchar_t desktop[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
    g.desktop = qn::Utf8(desktop);

    TestSettings();
    TestJobs();
    // A protected file kept for the cases that only select one.
    const std::string protectedFile = FreshFolder(RunFolder() + "\\protected") + "\\config.qndl";
    {
        Session s(Quoted(g.plain));
        RunJob(s, "a protected file to select");
        s.Close("a protected file to select");
        MoveFileA((g.out + "\\config.qndl").c_str(), protectedFile.c_str());
    }
    TestCommandLine(protectedFile);
    TestPasswordControls(protectedFile);
    TestOverwrite();
    TestStop();
    TestDropAndOpen(protectedFile);
    TestVersionAndReadme();
    TestExplorer(protectedFile, g.plain);
    TestEditor(FreshFolder(RunFolder() + "\\edit"), g.out);
    TestRekey(FreshFolder(RunFolder() + "\\rekey"));
    return EndRun("window_selftest");
}
