/*
 * Drives the running program from outside through its dialog for changing a protected file's
 * password, then judges the result by the file on disk, the texts shown and the exit code. The
 * dialog is reached from the main window's menu or by starting the program with /rekey, and each
 * run follows the same path: make a file, wait for the dialog, compare what it shows, submit an
 * entry, check the outcome. The tests hold no shared variables but do share one folder, and the
 * last of them lists that folder and expects the files the earlier ones left, so their order
 * matters. Expected texts are chosen by the user's interface language.
 */
#include "tests/win/app/rekey_checks.h"

#include <vector>

#include "platform/WideText.h"
#include "tests/win/app/MainWindow.h"
#include "tests/win/app/editor_checks.h"

namespace driver {

namespace {

// Both passwords are longer than the dialog's minimum of 8 characters and fit Shift-JIS, so an
// entry built from them is refused only for the reason a test adds.
const std::string OLD_PASSWORD = "quindel-pass";
const std::string NEW_PASSWORD = "another-secret";
// Line ends of two characters and text outside ASCII make a comparison fail if a rekey converts
// line ends or the encoding instead of carrying the bytes over.
const std::string TEXT = "user = admin\r\npassword = 日本語の秘密\r\n";

// Looks at the primary language alone, so a regional variant makes no difference. It reads the
// test process's own user setting, on the footing that the program under test runs as the same
// user and picks its language the same way.
bool Japanese()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}
std::string T(const std::string& japanese, const std::string& english)
{
    return Japanese() ? japanese : english;
}

std::string ErrorCaption()
{
    return T("Quindelのエラー画面", "Quindel Error");
}
// Expected in two situations: a wrong password for a file of the first version, and a file that is
// no protected file at all. The text names both causes because it is the same for either.
std::string WrongPasswordOrDamaged()
{
    return T(TEXT_32790, "Wrong password, or the file is damaged.");
}

// What the user fills in; the boxes left as they are where a field says
// nothing.
struct Entry {
    // Tests fill this by position: current, fresh, again, keep, strong, cipher. For example {old,
    // new, new, -1, 1, -1} leaves the keep box and the cipher alone and ticks strong.
    std::wstring current;
    std::wstring fresh;
    std::wstring again;
    int keep = -1;    // 1 ticked, 0 unticked, -1 as it is
    int strong = -1;  // likewise
    int cipher = -1;  // the list's entry
};

// BM_CLICK toggles the box and notifies the dialog as a user's click does, so it is sent only when
// the present state differs from the wanted one. An unticked box with state 1 gives false != true
// and is clicked; with state 0 it gives false != false and is left alone.
void SetBox(HWND dialog, int id, int state)
{
    if (state < 0) return;
    const HWND box = GetDlgItem(dialog, id);
    if ((Send(box, BM_GETCHECK) == BST_CHECKED) != (state == 1)) Send(box, BM_CLICK);
}

// Sent with a time limit, so a hung dialog delays the test instead of blocking it for good.
// Windows carries the text of WM_SETTEXT over to the other process, which makes the local pointer
// valid here.
void SetEdit(HWND dialog, int id, const std::wstring& text)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, SEND_WAIT_MS, &result);
}

// Fills the dialog and presses OK.
void Submit(HWND dialog, const Entry& entry)
{
    // The tick boxes go first because the enabled state of the new password box is read further
    // down, after the dialog has reacted to the clicks.
    SetBox(dialog, IDC_REKEY_KEEP, entry.keep);
    SetBox(dialog, IDC_REKEY_STRONG, entry.strong);
    // CB_SETCURSEL changes the selection without a CBN_SELCHANGE notice to the dialog, so the
    // dialog sees the new cipher only by reading the list itself.
    if (entry.cipher >= 0) Send(GetDlgItem(dialog, IDC_REKEY_CIPHER), CB_SETCURSEL, static_cast<WPARAM>(entry.cipher));
    SetEdit(dialog, IDC_REKEY_OLD, entry.current);
    // A user cannot type into a disabled box, but WM_SETTEXT would still fill it. Skipping both
    // new password boxes keeps the entry to what a user could do; the state of the first box
    // decides for the pair.
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_REKEY_NEW))) {
        SetEdit(dialog, IDC_REKEY_NEW, entry.fresh);
        SetEdit(dialog, IDC_REKEY_AGAIN, entry.again);
    }
    Click(dialog, IDOK);
}

std::wstring W(const std::string& text)
{
    return qn::Wide(text);
}

// Returns null after a failed check, so callers test the handle before using it. The lambda is
// called on the spot, which means the list of open dialogs is gathered even when the check passes.
HWND WaitForRekey(const Child& child, const std::string& what)
{
    const HWND dialog = child.WaitForDialog(IsRekeyDialog);
    Check(dialog != nullptr, what + ": the dialog", [&] {
        std::string shown;
        for (HWND h : DialogsOf(child.ProcessId())) shown += " " + Describe(h);
        return shown;
    }());
    return dialog;
}

// The program's error dialog: its text, then "Stop".
void ExpectError(const Child& child, const std::string& text, const std::string& what)
{
    const HWND error = ExpectDialog(child, ErrorCaption(), what);
    if (error == nullptr) return;
    CheckText(ItemText(error, 1019), text, what + ": the error's text");
    // The dialog is modal to the program's progress: pressing this button lets it go on, and the
    // wait after it keeps the callers' next checks from running while the error window is still
    // up.
    Click(error, 1020);
    WaitUntil([error] { return !IsWindow(error); });
}

// Serves both for what a test wants and for what was read, so the two can be compared field by
// field. It is filled by position too.
struct Shown {
    std::string fileName;
    bool currentEnabled;
    bool keep;
    bool strong;
    std::string cipher;
};

Shown ReadDialog(HWND dialog)
{
    // The comparison with FALSE turns BOOL, which is an int, into bool; braces do not allow that
    // narrowing by themselves.
    return {ItemText(dialog, IDC_REKEY_FILE), IsWindowEnabled(GetDlgItem(dialog, IDC_REKEY_OLD)) != FALSE,
            Send(GetDlgItem(dialog, IDC_REKEY_KEEP), BM_GETCHECK) == BST_CHECKED,
            Send(GetDlgItem(dialog, IDC_REKEY_STRONG), BM_GETCHECK) == BST_CHECKED,
            ItemText(dialog, IDC_REKEY_CIPHER)};
}

// One check covers all five fields, and its message spells out both sides. A strong file reads,
// for instance, "wrong.qndl, current password asked, Argon2id, AES256-CBC"; an unticked box adds
// nothing.
void ExpectShown(HWND dialog, const Shown& want, const std::string& what)
{
    const Shown got = ReadDialog(dialog);
    const auto describe = [](const Shown& s) {
        return s.fileName + (s.currentEnabled ? ", current password asked" : ", no current password") +
               (s.keep ? ", kept" : "") + (s.strong ? ", Argon2id" : "") + ", " + s.cipher;
    };
    Check(got.fileName == want.fileName && got.currentEnabled == want.currentEnabled && got.keep == want.keep &&
              got.strong == want.strong && got.cipher == want.cipher,
          what + ": the dialog shows the file as it is", "got " + describe(got) + "; want " + describe(want));
}

// File > Change Password in the main window, for the file selected: a
// password file of the first version becomes one of the strong version
// with a new password, the same bytes inside, its hidden attribute kept,
// nothing left beside it.
void TestFromMenu(const std::string& folder)
{
    const std::string what = "rekey from the menu";
    const std::string file = folder + "\\notes.qndl";
    const std::string plainFile = folder + "\\plain.txt";
    WriteFileBytes(plainFile, "not protected");
    // Cipher 0 and not strong: the dialog is expected to show this file below as AES128-CBC with
    // Argon2id unticked.
    Check(WriteProtected(file, TEXT, {OLD_PASSWORD, 0, false, "txt"}), what + ": the file made");
    // Set before the program touches the file, since the point is whether the attribute survives
    // the change; it is looked at again at the end.
    SetFileAttributesW(W(file).c_str(), FILE_ATTRIBUTE_HIDDEN);
    Session s(Quoted(plainFile));
    const HWND main = s.Main(what);
    if (main == nullptr) return;
    // Wine keeps menus in their process, where GetMenuState cannot read
    // them: the item's state is read where it can be, its effect always.
    const auto menuState = [main] { return GetMenuState(GetMenu(main), ID_FILE_REKEY, MF_BYCOMMAND); };
    // GetMenuState gives -1 when it cannot find the item. That value has every bit set, so without
    // this guard the item would look grey: this check would pass for nothing and the later one for
    // "enabled" would fail.
    if (menuState() != static_cast<UINT>(-1)) Check((menuState() & MF_GRAYED) != 0, what + ": disabled for a plain file");
    Click(main, ID_FILE_REKEY);
    // Null is the good result here, so a passing run waits out the full time. The main window is
    // left out of the search because it would otherwise count as something that opened.
    Check(s.child().WaitForDialog([main](HWND h) { return h != main; }, 1000 * SLOWNESS) == nullptr,
          what + ": nothing opens for a plain file");
    Check(DropFiles(s.child(), main, {file}), what + ": the protected file dropped");
    // The drop is handled in the other process in its own time. The file name on show tells that
    // the selection has changed; reading the menu or sending the command earlier could still meet
    // the plain file.
    WaitUntil([main] { return ItemText(main, IDC_FILE_NAME) == "notes.qndl"; });
    if (menuState() != static_cast<UINT>(-1)) Check((menuState() & MF_GRAYED) == 0, what + ": enabled");
    Click(main, ID_FILE_REKEY);
    const HWND dialog = WaitForRekey(s.child(), what);
    if (dialog != nullptr) {
        Check(GetWindow(dialog, GW_OWNER) == main, what + ": owned by the main window");
        CheckText(WindowText(dialog), RekeyCaption(), what + ": caption");
        ExpectShown(dialog, {"notes.qndl", true, false, false, "AES128-CBC"}, what);
        Submit(dialog, {W(OLD_PASSWORD), W(NEW_PASSWORD), W(NEW_PASSWORD), -1, 1, -1});
        // Argon2id is slow by design, hence the generous limit. The file is read straight after
        // this, so the closing of the dialog is taken as the sign that the new file is in place.
        Check(WaitUntil([dialog] { return !IsWindow(dialog); }, 60000 * SLOWNESS), what + ": OK closes the dialog",
              Describe(dialog));
    }
    const ProtectedView changed = ReadProtected(file, NEW_PASSWORD);
    // Only strong was ticked and the cipher was left as it was, so the version must become 0300
    // while the cipher stays 0.
    Check(changed.opened && changed.version == "0300" && changed.cipher == 0,
          what + ": the new password opens the strong version", changed.version + " " + std::to_string(changed.cipher));
    CheckText(changed.plain, TEXT, what + ": the same bytes inside");
    Check(!ReadProtected(file, OLD_PASSWORD).opened, what + ": the old password no longer opens it");
    Check((GetFileAttributesW(W(file).c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0, what + ": the file is still hidden");
    // The exact list of names also catches a temporary file left over from replacing the original.
    CheckText(Join(FilesIn(folder)), Join({"notes.qndl", "plain.txt"}), what + ": nothing left beside the file");
    SetFileAttributesW(W(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    s.Close(what);
}

// A wrong current password, for the first and the strong version: the
// engine's text in the error dialog, the file byte for byte as it was, the
// dialog still there with the current password emptied; Cancel ends the
// program with 1.
void TestWrongPassword(const std::string& folder)
{
    const std::string exe = Here() + "\\Quindel.exe";
    // Both rounds use the same file name, each writing the file afresh before the program starts.
    for (const bool strong : {false, true}) {
        const std::string what = std::string("rekey, a wrong password, ") + (strong ? "0300" : "0100");
        const std::string file = folder + "\\wrong.qndl";
        Check(WriteProtected(file, TEXT, {OLD_PASSWORD, 1, strong, "ini"}), what + ": the file made");
        const std::string before = ReadFileBytes(file);
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        const HWND dialog = WaitForRekey(child, what);
        if (dialog == nullptr) continue;
        CheckText(WindowText(dialog), RekeyCaption(), what + ": caption");
        ExpectShown(dialog, {"wrong.qndl", true, false, strong, "AES256-CBC"}, what);
        // The entry is valid apart from the current password and asks for real changes: strong off
        // and cipher 0, where the file has cipher 1. If the program wrote anything in spite of the
        // wrong password, the byte comparison would show it.
        Submit(dialog, {L"not-the-password", W(NEW_PASSWORD), W(NEW_PASSWORD), -1, 0, 0});
        // For 0300 the program can say outright that the password is wrong; for 0100 the expected
        // text leaves open whether the file is damaged.
        ExpectError(child, strong ? T("パスワードが間違っています。", "Wrong password.") : WrongPasswordOrDamaged(), what);
        Check(ReadFileBytes(file) == before, what + ": the file is byte for byte as it was");
        Check(IsWindow(dialog) != FALSE, what + ": the dialog stays");
        CheckText(ItemText(dialog, IDC_REKEY_OLD), "", what + ": the current password is emptied");
        Click(dialog, IDCANCEL);
        Check(child.WaitForExit(what) == 1, what + ": Cancel ends with 1");
        Check(ReadFileBytes(file) == before, what + ": still as it was");
    }
}

// What the dialog refuses before it reads the file again: each with its
// text in a message box, the dialog kept open, the file unchanged.
void TestRefusals(const std::string& folder)
{
    const std::string exe = Here() + "\\Quindel.exe";
    const std::string withPassword = folder + "\\refused.qndl";
    const std::string embedded = folder + "\\own.qndl";
    Check(WriteProtected(withPassword, TEXT, {OLD_PASSWORD, 0, false, "txt"}) &&
              WriteProtected(embedded, TEXT, {"", 0, false, "txt"}),
          "rekey refusals: the files made");
    // Used for the current and the new password alike. The cases below contain U+00E9, which
    // Shift-JIS lacks; it has to be refused, not replaced by a similar letter.
    const std::string notCp932 = T("パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。",
                                   "The password has characters that Shift-JIS cannot hold.");
    const std::string tooShort = T("パスワードは8文字以上入力してください", "The password must have at least 8 characters.");
    const std::string differ = T("パスワードが一致しません。", "The passwords do not match.");
    struct Case {
        // The flag tells which of the two files the case belongs to, since the dialog for a file
        // with its own password asks for different things.
        const char* what;
        bool ownPassword;
        Entry entry;
        std::string text;
    };
    // Each case spoils one thing and leaves the rest acceptable, so the text that appears can only
    // come from the rule meant. "1234567" is one character under the minimum, and leaving the new
    // password out gets the same text. The differing pair varies only in the case of its last
    // letter, so the comparison must be case-sensitive.
    const Case cases[] = {
        {"no current password", false, {L"", L"another-secret", L"another-secret", 0, 0, -1},
         T("現在のパスワードを入力してください。", "Type the file's current password.")},
        {"a current password Shift-JIS cannot hold", false,
         {L"pass-\u00e9-word", L"another-secret", L"another-secret", 0, 0, -1}, notCp932},
        {"a new password of 7 characters", false, {L"quindel-pass", L"1234567", L"1234567", 0, 0, -1}, tooShort},
        {"no new password", false, {L"quindel-pass", L"", L"", 0, 0, -1}, tooShort},
        {"a new password Shift-JIS cannot hold", false,
         {L"quindel-pass", L"new-\u00e9-password", L"new-\u00e9-password", 0, 0, -1}, notCp932},
        {"a new password with a tab", false,
         {L"quindel-pass", L"another\tsecret", L"another\tsecret", 0, 0, -1},
         T("パスワードに制御文字(タブや改行など)が含まれています。入力できないパスワードは使えません。",
           "The password has a control character (a tab or a line break, say), which cannot be typed again.")},
        {"new passwords that differ", false, {L"quindel-pass", L"another-secret", L"another-secreT", 0, 0, -1},
         differ},
        {"Argon2id for a file that keeps its own password", true, {L"", L"", L"", 1, 1, -1},
         T("このファイルはパスワードをファイルの中に持っています。Argon2id で鍵を強化するにはパスワードが必要です。"
           "新しいパスワードを入力するか、Argon2id のチェックを外してください。",
           "This file carries its own password, and Argon2id needs a password of yours: type a new password, or "
           "untick Argon2id.")},
    };
    // One program run per file: seven cases go through the same open dialog for refused.qndl and
    // one for own.qndl. This works because a refusal keeps the dialog open and Submit writes the
    // password boxes again for the next case.
    for (const bool ownPassword : {false, true}) {
        const std::string file = ownPassword ? embedded : withPassword;
        const std::string before = ReadFileBytes(file);
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        const HWND dialog = WaitForRekey(child, std::string("rekey refusals of ") + (ownPassword ? "own.qndl" : "refused.qndl"));
        if (dialog == nullptr) continue;
        for (const Case& c : cases) {
            if (c.ownPassword != ownPassword) continue;
            const std::string what = std::string("rekey, ") + c.what;
            Submit(dialog, c.entry);
            ExpectMessage(child, c.text, what);
            Check(IsWindow(dialog) != FALSE, what + ": the dialog stays");
        }
        Click(dialog, IDCANCEL);
        Check(child.WaitForExit("rekey refusals") == 1, "rekey refusals: Cancel ends with 1");
        // Read once after all the cases of the run, so a write by any one of them would show here.
        Check(ReadFileBytes(file) == before, std::string("rekey refusals: ") + (ownPassword ? "own" : "refused") +
                                                 ".qndl is as it was");
    }
}

// A file that carries its own password: no current password is asked for.
// Kept, with the other cipher, it still carries the same one; given a new
// password, it becomes a file of the first version that opens with it.
void TestOwnPassword(const std::string& folder)
{
    const std::string exe = Here() + "\\Quindel.exe";
    const std::string file = folder + "\\own.qndl";
    Check(WriteProtected(file, TEXT, {"", 0, false, "conf"}), "rekey, own password: the file made");
    // Remembered before any change, to prove later that a kept password is the very same one and
    // not a newly made one.
    const std::string ownPassword = ReadProtected(file, "").embeddedPassword;
    {
        const std::string what = "rekey, own password kept, AES-256";
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        if (const HWND dialog = WaitForRekey(child, what)) {
            ExpectShown(dialog, {"own.qndl", false, false, false, "AES128-CBC"}, what);
            // Keep is ticked and the list set to entry 1, with strong left unticked as the dialog
            // showed it. The file should come out as 0200 with cipher 1.
            Submit(dialog, {L"", L"", L"", 1, -1, 1});
        }
        // After a successful change the program ends by itself, with no message to dismiss, so
        // waiting for the exit also waits for the file to be written.
        Check(child.WaitForExit(what) == 0, what + ": ends with 0");
        const ProtectedView kept = ReadProtected(file, "");
        Check(kept.opened && kept.version == "0200" && kept.cipher == 1 && kept.embeddedPassword == ownPassword,
              what + ": the same password inside, the other cipher", kept.version + " " + std::to_string(kept.cipher));
        CheckText(kept.plain, TEXT, what + ": the same bytes inside");
    }
    {
        const std::string what = "rekey, own password replaced";
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        if (const HWND dialog = WaitForRekey(child, what)) {
            // AES256-CBC is what the block above left behind; this block works on its result and
            // cannot run before it.
            ExpectShown(dialog, {"own.qndl", false, false, false, "AES256-CBC"}, what);
            // Nothing is said about the cipher or strong, so the file keeps cipher 1 and, with a
            // password from the user, becomes version 0100.
            Submit(dialog, {L"", W(NEW_PASSWORD), W(NEW_PASSWORD), 0, -1, -1});
        }
        Check(child.WaitForExit(what) == 0, what + ": ends with 0");
        const ProtectedView changed = ReadProtected(file, NEW_PASSWORD);
        Check(changed.opened && changed.version == "0100" && changed.cipher == 1,
              what + ": a password file that opens with the new password",
              changed.version + " " + std::to_string(changed.cipher));
        CheckText(changed.plain, TEXT, what + ": the same bytes inside");
    }
}

// Files the dialog cannot work on, each refused with its text in the error
// dialog and the program ending with 1: no file named, no such file, a
// file that is no protected file, one too large to hold in memory, one
// changed by another program while the dialog was open, one that cannot be
// replaced.
void TestFileRefusals(const std::string& folder)
{
    const std::string exe = Here() + "\\Quindel.exe";
    {
        const std::string what = "/rekey, no file";
        // With no file to work on, the program shows a plain message box and ends; neither the
        // rekey dialog nor the error dialog is involved.
        Child child(exe, Quoted(exe) + " /rekey");
        ExpectMessage(child,
                      T("パスワードを変更する暗号化ファイルを1つ指定してください: Quindel.exe /rekey ファイル",
                        "Give one protected file whose password to change: Quindel.exe /rekey FILE"),
                      what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
    }
    const std::string large = folder + "\\large.qndl";
    {
        const HANDLE h = CreateFileW(W(large).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        LARGE_INTEGER size;
        // 64 << 20 is 67,108,864 bytes, and one more makes the smallest size over the limit.
        // Moving the end of the file gives it that size without writing the contents.
        size.QuadPart = (64LL << 20) + 1;
        Check(h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h),
              "/rekey: a file of 64 MiB and a byte");
        // The file was opened without sharing, so the program could not open it, and would fail
        // for another reason, while this handle lives.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    const std::string plain = folder + "\\plain.qndl";
    // The name has the right ending and only the contents are wrong, so the refusal must come from
    // reading the file.
    WriteFileBytes(plain, "a plain text, named like a protected file");
    struct Case {
        const char* what;
        std::string file;
        std::string text;
    };
    const Case cases[] = {
        {"/rekey, a missing file", folder + "\\missing.qndl", T("指定したファイルが存在しません。", "No such file.")},
        {"/rekey, no protected file", plain, WrongPasswordOrDamaged()},
        {"/rekey, more than 64 MiB", large,
         T("このファイルは大きすぎるため、パスワードを変更できません (64 MiB を超えています)。",
           "This file is too large to change its password here (more than 64 MiB).")},
    };
    // These files are refused before the rekey dialog appears: the error dialog is the first thing
    // expected, and the program ends once it is dismissed.
    for (const Case& c : cases) {
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(c.file));
        ExpectError(child, c.text, c.what);
        Check(child.WaitForExit(c.what) == 1, std::string(c.what) + ": ends with 1");
    }
    // Removed here because the listing at the end of this function names every file that may
    // remain.
    DeleteFileW(W(large).c_str());
    DeleteFileW(W(plain).c_str());

    // Used by the three blocks that follow. The last one makes no file of its own and takes what
    // the read-only block leaves: the old password, unchanged contents and normal attributes.
    const std::string file = folder + "\\shared.qndl";
    {
        // The editor saved it (another text) while the dialog was open:
        // that text stays.
        const std::string what = "rekey, the file changed meanwhile";
        Check(WriteProtected(file, TEXT, {OLD_PASSWORD, 0, false, "txt"}), what + ": the file made");
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        if (const HWND dialog = WaitForRekey(child, what)) {
            // Same password, cipher and version as before, with only the text different, so the
            // old password typed below is still right and the refusal can come only from the
            // change itself.
            Check(WriteProtected(file, "saved meanwhile", {OLD_PASSWORD, 0, false, "txt"}), what + ": changed");
            const std::string changed = ReadFileBytes(file);
            Submit(dialog, {W(OLD_PASSWORD), W(NEW_PASSWORD), W(NEW_PASSWORD), 0, 0, -1});
            ExpectError(child,
                        T("このウィンドウを開いている間に、ほかのプログラムがファイルを変更しました。何も書き込んで"
                          "いません。もう一度開き直してください。",
                          "The file was changed by another program while this window was open. Nothing was "
                          "written; open it again."),
                        what);
            // Unlike a wrong password, this ends the program: what the dialog showed belongs to a
            // file that is no longer there, and the text asks the user to open it again.
            Check(child.WaitForExit(what) == 1, what + ": ends with 1");
            Check(ReadFileBytes(file) == changed, what + ": the other program's change is kept byte for byte");
        }
    }
    {
        const std::string what = "rekey, a read-only file";
        Check(WriteProtected(file, TEXT, {OLD_PASSWORD, 0, false, "txt"}), what + ": the file made");
        // Set after the file is written, as a read-only file could not be written. It is cleared
        // at the end of the block, because the next one needs to replace this file.
        SetFileAttributesW(W(file).c_str(), FILE_ATTRIBUTE_READONLY);
        const std::string before = ReadFileBytes(file);
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        // The error comes in place of the rekey dialog, so the user is told before typing any
        // password.
        ExpectError(child,
                    T("このファイルは読み取り専用のため、パスワードを変更しません。読み取り専用を解除してから、もう一度"
                      "行ってください。",
                      "This file is read-only, so its password is not changed. Clear its read-only attribute first."),
                    what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
        Check(ReadFileBytes(file) == before, what + ": the file is as it was");
        SetFileAttributesW(W(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    {
        // Held by another program without sharing when OK is pressed: the
        // dialog says so and stays; once the file is free, the same OK goes
        // through.
        const std::string what = "rekey, a file held by another program";
        const std::string before = ReadFileBytes(file);
        Child child(exe, Quoted(exe) + " /rekey " + Quoted(file));
        if (const HWND dialog = WaitForRekey(child, what)) {
            // Share mode 0 shuts out every other open for reading, writing or deleting until the
            // handle is closed, though this handle only reads. It is taken after the dialog is up,
            // since the program has to read the file first. The open would itself fail if the
            // program were still holding the file for reading.
            HANDLE held = CreateFileW(W(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            Check(held != INVALID_HANDLE_VALUE, what + ": the file held");
            Submit(dialog, {W(OLD_PASSWORD), W(NEW_PASSWORD), W(NEW_PASSWORD), 0, 0, -1});
            ExpectError(child,
                        T("ファイルを保存できませんでした。ファイルを置き換えられません。読み取り専用か、ほかのプログラムが"
                          "使用している可能性があります。",
                          "The file could not be saved: it cannot be replaced. It may be read-only or in use by another "
                          "program."),
                        what);
            Check(IsWindow(dialog) != FALSE, what + ": the dialog stays, to try again");
            // Must come before the comparison below: sharing rules apply to this process too, and
            // its own read would be refused while the handle is open.
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            Check(ReadFileBytes(file) == before, what + ": the file is as it was");
            // The whole entry is filled in again, so the retry does not depend on what the dialog
            // left in its boxes after the error.
            Submit(dialog, {W(OLD_PASSWORD), W(NEW_PASSWORD), W(NEW_PASSWORD), 0, 0, -1});
            Check(child.WaitForExit(what) == 0, what + ": then done, with 0");
            CheckText(ReadProtected(file, NEW_PASSWORD).plain, TEXT, what + ": then the new password opens it");
        }
        // The names come from the whole run: the menu test's subfolder, wrong.qndl, refused.qndl,
        // own.qndl and the file of this function. A test that adds or removes a file in this
        // folder has to change this list.
        CheckText(Join(FilesIn(folder)), Join({"menu", "own.qndl", "refused.qndl", "shared.qndl", "wrong.qndl"}),
                  what + ": no temporary file left in the folder");
    }
}

}  // namespace

// Tells the dialog by a control that it has, not by its caption, so it works in either language
// and leaves the caption to be checked separately.
bool IsRekeyDialog(HWND h)
{
    return GetDlgItem(h, IDC_REKEY_KEEP) != nullptr;
}

std::string RekeyCaption()
{
    return T("Quindelのパスワード変更", "Quindel: Change Password");
}

// The menu test gets a subfolder of its own because it checks that exactly two files are there.
// The others share the folder itself, and TestFileRefusals goes last since its closing list counts
// on the files of those before it.
void TestRekey(const std::string& folder)
{
    TestFromMenu(FreshFolder(folder + "\\menu"));
    TestWrongPassword(folder);
    TestRefusals(folder);
    TestOwnPassword(folder);
    TestFileRefusals(folder);
}

}  // namespace driver
