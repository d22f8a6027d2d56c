#include "tests/win/app/editor_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/ProtectedMemory.h"
#include "platform/WideText.h"
#include "settings/EditText.h"
#include "tests/win/app/MainWindow.h"
#include "ui/ProtectedFileIo.h"

namespace driver {

namespace {

const std::string PASSWORD = "quindel-pass";
const std::string EDITOR_CAPTION_END = " - Quindelのエディター";
const std::string PASSWORD_CAPTION = "Quindelのパスワード";
const std::string MSG_NOT_TEXT = "このファイルの中身は編集できるテキストではありません。復号してから開いてください。";
const std::string MSG_TOO_LARGE =
    "このファイルは大きすぎるため編集できません (テキストが 8 MiB を超えています)。復号してから開いてください。";
const std::string MSG_PASSWORD_NOT_CP932 =
    "パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。";
const std::string UNCHANGED = "変更なし";
const std::string CHANGED = "変更あり";

// Small key parameters, so that a strong file opens quickly under an
// emulator too.
const qn::StrongKeyParams SMALL_KEY{256, 1, 1};

HWND WaitForEditor(const Child& child, const std::string& what)
{
    const HWND editor = child.WaitForDialog(IsEditor);
    Check(editor != nullptr, what + ": the editor window", [&] {
        std::string shown;
        for (HWND h : DialogsOf(child.ProcessId())) shown += " " + Describe(h);
        return shown;
    }());
    return editor;
}

bool StatusIs(HWND editor, const std::string& status)
{
    return WaitUntil([&] { return EditorStatus(editor) == status; }, 5000 * SLOWNESS);
}

// Names in folder (and below it) that contain part.
std::vector<std::string> NamesLike(const std::string& folder, const std::string& part)
{
    std::vector<std::string> found;
    for (const std::string& name : FilesIn(folder)) {
        const std::string path = folder + "\\" + name;
        if (name.find(part) != std::string::npos) found.push_back(path);
        const DWORD attributes = GetFileAttributesW(qn::Wide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            for (const std::string& inner : NamesLike(path, part)) found.push_back(inner);
        }
    }
    return found;
}

// The file's bytes, read while any other program may read, write or
// replace it.
std::string ReadSharedBytes(const std::string& path)
{
    const HANDLE h = CreateFileW(qn::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    CloseHandle(h);
    return bytes;
}

std::string TemporaryFolder()
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    std::string folder = qn::Utf8(buffer, n);
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

// The password dialog of /edit: the password typed, then OK.
void AnswerPassword(const Child& child, const std::string& fileName, const std::string& password,
                    const std::string& what)
{
    const HWND ask = ExpectDialog(child, PASSWORD_CAPTION, what);
    if (ask == nullptr) return;
    CheckText(ItemText(ask, 1036), fileName + " のパスワード:", what + ": the label names the file");
    const HWND edit = GetDlgItem(ask, IDC_EDIT_PASSWORD);
    for (char c : password) Send(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    Click(ask, IDOK);
}

// The question of a close with changes: its text, then the answer.
void AnswerCloseQuestion(const Child& child, const std::string& plainName, int answer, const std::string& what)
{
    const HWND box = child.WaitForDialog(IsMessageBox);
    Check(box != nullptr, what + ": the question");
    if (box == nullptr) return;
    CheckText(ItemText(box, 0xFFFF), plainName + " への変更を保存しますか？", what + ": question text");
    Check(GetDlgItem(box, IDYES) && GetDlgItem(box, IDNO) && GetDlgItem(box, IDCANCEL),
          what + ": save, don't save, cancel");
    Click(box, answer);
    WaitUntil([box] { return !IsWindow(box); });
}

// File > Edit in the main window: the password of the main window, the
// file's text in the edit, a change saved with Ctrl+S in the file's
// version, cipher and line ends; nothing written anywhere else meanwhile.
void TestFromMenu(const std::string& folder, const std::string& outFolder)
{
    const std::string what = "editor from the menu";
    const std::string file = folder + "\\notes.qndl";
    const std::string plainFile = folder + "\\plain.txt";
    WriteFileBytes(plainFile, "not protected");
    Check(WriteProtected(file, "alpha\nbeta 日本語\n", {PASSWORD, 0, false, "txt"}), what + ": the file made");
    Session s(Quoted(plainFile));
    const HWND main = s.Main(what);
    if (main == nullptr) return;
    // The item's state where another process can read menus (Wine keeps
    // them in the process: GetMenuState fails there); the command's effect
    // everywhere.
    const auto menuState = [main] { return GetMenuState(GetMenu(main), ID_FILE_EDIT, MF_BYCOMMAND); };
    if (menuState() != static_cast<UINT>(-1)) Check((menuState() & MF_GRAYED) != 0, what + ": Edit is disabled");
    PressCtrl(main, 'E');
    Check(s.child().WaitForDialog([main](HWND h) { return h != main; }, 1000 * SLOWNESS) == nullptr,
          what + ": Ctrl+E opens nothing for a plain file");
    Check(DropFiles(s.child(), main, {file}), what + ": the protected file dropped");
    WaitUntil([main] { return ItemText(main, IDC_FILE_NAME) == "notes.qndl"; });
    if (menuState() != static_cast<UINT>(-1)) Check((menuState() & MF_GRAYED) == 0, what + ": Edit is enabled");
    Send(GetDlgItem(main, IDC_USE_PASSWORD), BM_CLICK);
    const HWND passwordEdit = GetDlgItem(main, IDC_PASSWORD);
    for (char c : PASSWORD) Send(passwordEdit, WM_CHAR, static_cast<unsigned char>(c), 1);
    PressCtrl(main, 'E');
    const HWND editor = WaitForEditor(s.child(), what);
    if (editor != nullptr) {
        Check(GetWindow(editor, GW_OWNER) == main, what + ": owned by the main window");
        CheckText(WindowText(editor), "notes.txt (notes.qndl)" + EDITOR_CAPTION_END, what + ": caption");
        CheckText(EditorText(editor), "alpha\r\nbeta 日本語\r\n", what + ": the text with CRLF");
        CheckText(EditorStatus(editor), "UTF-8    LF    " + UNCHANGED, what + ": status");
        AppendToEditor(editor, "gamma\r\n");
        Check(StatusIs(editor, "UTF-8    LF    " + CHANGED), what + ": the status says changed", EditorStatus(editor));
        // Open with a change: the text is nowhere but in the program.
        Check(NamesLike(TemporaryFolder(), "notes").empty() && NamesLike(outFolder, "notes").empty(),
              what + ": nothing named like the file in the temporary or the output folder");
        CheckText(Join(FilesIn(folder)), Join({"notes.qndl", "plain.txt"}), what + ": nothing beside the file");
        // The file held open by another program without sharing: the save
        // says why and keeps the text; once it is free, the save goes
        // through and the file keeps its hidden attribute.
        SetFileAttributesW(qn::Wide(file).c_str(), FILE_ATTRIBUTE_HIDDEN);
        const std::string before = ReadFileBytes(file);
        HANDLE held = CreateFileW(qn::Wide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        Check(held != INVALID_HANDLE_VALUE, what + ": the file held");
        PressCtrl(editor, 'S');
        ExpectMessage(s.child(),
                      "ファイルを保存できませんでした。ファイルを置き換えられません。読み取り専用か、ほかのプログラムが"
                      "使用している可能性があります。",
                      what + ": a save while the file is held");
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        Check(ReadFileBytes(file) == before, what + ": the held file is as it was");
        CheckText(EditorStatus(editor), "UTF-8    LF    " + CHANGED, what + ": still changed after the failure");
        CheckText(EditorText(editor), "alpha\r\nbeta 日本語\r\ngamma\r\n", what + ": the text is kept");
        CheckText(Join(FilesIn(folder)), Join({"notes.qndl", "plain.txt"}), what + ": nothing left by the failure");
        PressCtrl(editor, 'S');
        Check(StatusIs(editor, "UTF-8    LF    " + UNCHANGED), what + ": saved (Ctrl+S)", EditorStatus(editor));
        Check((GetFileAttributesW(qn::Wide(file).c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0,
              what + ": the file is still hidden");
        const ProtectedView saved = ReadProtected(file, PASSWORD);
        Check(saved.opened && saved.version == "0100" && saved.cipher == 0, what + ": the same version and cipher",
              saved.version + " " + std::to_string(saved.cipher));
        CheckText(saved.plain, "alpha\nbeta 日本語\ngamma\n", what + ": the change, with the file's LF");
        CheckText(Join(FilesIn(folder)), Join({"notes.qndl", "plain.txt"}), what + ": no temporary file left");
        Click(editor, ID_EDITOR_CLOSE);
        Check(WaitUntil([editor] { return !IsWindow(editor); }), what + ": closes without a question");
    }
    s.Close(what);
}

// Two editor windows on one file, a sync client: a file changed on the disk
// since the window opened it (or last saved it) is never written over, nor
// is a read-only one or one with a second name. The save says why and asks
// whether the text goes beside it: No keeps the text
// in the window, unsaved; Yes saves it there with the file's password, and
// the window then edits that file.
void TestChangedMeanwhile(const std::string& folder)
{
    const std::string what = "/edit, the file changed meanwhile";
    const std::string file = folder + "\\shared-note.qndl";
    const std::string beside = folder + "\\shared-note.edited.qndl";
    Check(WriteProtected(file, "first\n", {PASSWORD, 0, false, "txt"}), what + ": the file made");
    const std::string exe = Here() + "\\Quindel.exe";
    Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
    AnswerPassword(child, "shared-note.qndl", PASSWORD, what);
    const HWND editor = WaitForEditor(child, what);
    if (editor == nullptr) return;
    // The window's own save first: the next one compares with what it wrote.
    AppendToEditor(editor, "second\r\n");
    PressCtrl(editor, 'S');
    Check(StatusIs(editor, "UTF-8    LF    " + UNCHANGED), what + ": its own save", EditorStatus(editor));
    Check(WriteProtected(file, "theirs\n", {PASSWORD, 0, false, "txt"}), what + ": another program's save");
    const std::string theirs = ReadFileBytes(file);
    AppendToEditor(editor, "third\r\n");
    // A read-only file and one with a second name are not written over
    // either: the same question with their reasons; No keeps the text.
    const std::string second = folder + "\\shared-note-2.qndl";
    const std::string tail =
        "\n\nテキストを同じフォルダーの新しいファイル shared-note.edited.qndl に保存しますか？ (いいえ: テキストは保存され"
        "ずにここに残ります。)";
    const struct {
        const char* what;
        std::function<bool()> make;
        std::function<void()> undo;
        std::string text;
    } refusals[] = {
        {"read-only", [&] { return SetFileAttributesW(qn::Wide(file).c_str(), FILE_ATTRIBUTE_READONLY) != FALSE; },
         [&] { SetFileAttributesW(qn::Wide(file).c_str(), FILE_ATTRIBUTE_NORMAL); },
         "ファイルを保存できませんでした。ファイルは読み取り専用です。"},
        {"a second name", [&] { return CreateHardLinkW(qn::Wide(second).c_str(), qn::Wide(file).c_str(), nullptr) != FALSE; },
         [&] { DeleteFileW(qn::Wide(second).c_str()); },
         "ファイルを保存できませんでした。ファイルにほかの名前 (ハードリンク) があり、新しいファイルにするとそれらの名前から"
         "切り離されます。"},
    };
    for (const auto& r : refusals) {
        const std::string step = what + ", " + r.what;
        const std::string mine = ReadFileBytes(file);
        Check(r.make(), step + ": made");
        PressCtrl(editor, 'S');
        const HWND box = child.WaitForDialog(IsMessageBox);
        Check(box != nullptr, step + ": the question");
        if (box == nullptr) return;
        CheckText(ItemText(box, 0xFFFF), r.text + tail, step + ": its text");
        Click(box, IDNO);
        WaitUntil([box] { return !IsWindow(box); });
        r.undo();
        Check(ReadFileBytes(file) == mine, step + ": the file is as it was");
        CheckText(EditorStatus(editor), "UTF-8    LF    " + CHANGED, step + ": the text stays, not saved");
    }
    const std::string question =
        "ファイルを保存できませんでした。ここで開いた後に、ほかのプログラムがファイルを変更しました。" + tail;
    for (const int answer : {IDNO, IDYES}) {
        const std::string step = what + (answer == IDNO ? ", No" : ", Yes");
        PressCtrl(editor, 'S');
        const HWND box = child.WaitForDialog(IsMessageBox);
        Check(box != nullptr, step + ": the question");
        if (box == nullptr) return;
        CheckText(ItemText(box, 0xFFFF), question, step + ": its text");
        Click(box, answer);
        WaitUntil([box] { return !IsWindow(box); });
        Check(ReadFileBytes(file) == theirs, step + ": the other program's file is kept byte for byte");
        if (answer == IDNO) {
            CheckText(EditorStatus(editor), "UTF-8    LF    " + CHANGED, step + ": the text stays, not saved");
            Check(!Exists(beside), step + ": nothing beside the file");
        }
    }
    Check(StatusIs(editor, "UTF-8    LF    " + UNCHANGED), what + ": saved beside", EditorStatus(editor));
    CheckText(WindowText(editor), "shared-note.edited.txt (shared-note.edited.qndl)" + EDITOR_CAPTION_END,
              what + ": the window edits the new file");
    CheckText(ReadProtected(beside, PASSWORD).plain, "first\nsecond\nthird\n",
              what + ": the whole text beside it, with the file's password");
    // A save from here goes to the new file.
    AppendToEditor(editor, "fourth\r\n");
    PressCtrl(editor, 'S');
    Check(StatusIs(editor, "UTF-8    LF    " + UNCHANGED), what + ": saved again", EditorStatus(editor));
    CheckText(ReadProtected(beside, PASSWORD).plain, "first\nsecond\nthird\nfourth\n", what + ": into the new file");
    Check(ReadFileBytes(file) == theirs, what + ": the other program's file is still kept");
    Click(editor, ID_EDITOR_CLOSE);
    Check(child.WaitForExit(what) == 0, what + ": ends with 0 after a save");
}

// Quindel.exe /edit on a Shift-JIS file of the strong version: the
// password asked for, an emoji refused with its line, Ctrl+Z, a character
// of Shift-JIS saved with the file's own key parameters and cipher.
void TestShiftJis(const std::string& folder)
{
    const std::string what = "/edit, Shift-JIS";
    const std::string file = folder + "\\sjis.qndl";
    // 一行目 / 二行目 in Shift-JIS.
    const std::string text = "\x88\xea\x8d\x73\x96\xda\r\n\x93\xf1\x8d\x73\x96\xda\r\n";
    Check(WriteProtected(file, text, {PASSWORD, 1, true, "txt"}), what + ": the file made");
    const std::string before = ReadFileBytes(file);
    const std::string exe = Here() + "\\Quindel.exe";
    Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
    AnswerPassword(child, "sjis.qndl", PASSWORD, what);
    const HWND editor = WaitForEditor(child, what);
    if (editor == nullptr) return;
    CheckText(EditorText(editor), "一行目\r\n二行目\r\n", what + ": the text");
    CheckText(EditorStatus(editor), "Shift-JIS    CRLF    " + UNCHANGED, what + ": status");
    AppendToEditor(editor, "😀");
    PressCtrl(editor, 'S');
    ExpectMessage(child,
                  "3 行目の文字「😀」(U+1F600) は Shift-JIS で保存できません。ファイルは保存されていません。",
                  what + ": an emoji");
    Check(ReadFileBytes(file) == before, what + ": the refused save leaves the file as it was");
    PressCtrl(editor, 'Z');
    Check(WaitUntil([editor] { return EditorText(editor) == "一行目\r\n二行目\r\n"; }), what + ": Ctrl+Z undoes it",
          EditorText(editor));
    AppendToEditor(editor, "表");
    Click(editor, ID_EDITOR_SAVE);
    Check(StatusIs(editor, "Shift-JIS    CRLF    " + UNCHANGED), what + ": saved", EditorStatus(editor));
    const ProtectedView saved = ReadProtected(file, PASSWORD);
    Check(saved.opened && saved.version == "0300" && saved.cipher == 1 && saved.memoryKiB == SMALL_KEY.memoryKiB,
          what + ": the same version, cipher and key parameters",
          saved.version + " " + std::to_string(saved.cipher) + " " + std::to_string(saved.memoryKiB));
    Check(saved.plain == text + "\x95\x5c", what + ": the change in Shift-JIS", Printable(saved.plain));
    Click(editor, ID_EDITOR_CLOSE);
    Check(child.WaitForExit(what) == 0, what + ": ends with 0 after a save");
}

// A UTF-8 file with a BOM that carries its own password: saved unchanged,
// the same plain bytes and password; a close with changes asks, Cancel
// stays, Yes saves, No throws them away and ends with 1.
void TestBomAndClose(const std::string& folder)
{
    const std::string what = "/edit, UTF-8 with a BOM";
    const std::string file = folder + "\\memo.qndl";
    const std::string text = "\xEF\xBB\xBFmemo\r\nmixed\n";
    Check(WriteProtected(file, text, {"", 0, false, "ini"}), what + ": the file made");
    const ProtectedView first = ReadProtected(file, "");
    const std::string exe = Here() + "\\Quindel.exe";
    {
        Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
        const HWND editor = WaitForEditor(child, what + " (no password asked)");
        if (editor == nullptr) return;
        CheckText(EditorStatus(editor), "UTF-8 BOM    CRLF (改行コードが混在)    " + UNCHANGED, what + ": status");
        const std::string bytes = ReadFileBytes(file);
        PressCtrl(editor, 'S');
        // Looked at with every sharing allowed: a read that held the file
        // alone would make the save itself fail, as any program would.
        Check(WaitUntil([&] { return ReadSharedBytes(file) != bytes; }), what + ": saved unchanged");
        const ProtectedView again = ReadProtected(file, "");
        Check(again.opened && again.plain == text, what + ": unchanged, the very plain bytes", Printable(again.plain));
        Check(again.version == "0200" && !again.embeddedPassword.empty() &&
                  again.embeddedPassword == first.embeddedPassword,
              what + ": still embedded, with its own password");
        AppendToEditor(editor, "more");
        Click(editor, ID_EDITOR_CLOSE);
        AnswerCloseQuestion(child, "memo.ini", IDCANCEL, what + ", close, cancel");
        Check(IsWindow(editor) && EditorText(editor).find("more") != std::string::npos,
              what + ": Cancel keeps the editor and its text");
        Click(editor, ID_EDITOR_CLOSE);
        AnswerCloseQuestion(child, "memo.ini", IDYES, what + ", close, save");
        Check(child.WaitForExit(what) == 0, what + ": ends with 0 after Yes");
        CheckText(ReadProtected(file, "").plain, "\xEF\xBB\xBFmemo\r\nmixed\r\nmore", what + ": Yes saved the change");
    }
    {
        const std::string bytes = ReadFileBytes(file);
        Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
        const HWND editor = WaitForEditor(child, what + ", don't save");
        if (editor == nullptr) return;
        AppendToEditor(editor, "dropped");
        Click(editor, ID_EDITOR_CLOSE);
        AnswerCloseQuestion(child, "memo.ini", IDNO, what + ", close, don't save");
        Check(child.WaitForExit(what) == 1, what + ": ends with 1 when changes are thrown away");
        Check(ReadFileBytes(file) == bytes, what + ": No leaves the file as it was");
    }
}

// Files the editor does not open: a wrong password (the engine's text), a
// file that holds no text; the program ends with 1 and no editor opened.
void TestRefusals(const std::string& folder)
{
    const std::string exe = Here() + "\\Quindel.exe";
    {
        const std::string what = "/edit, a wrong password";
        const std::string file = folder + "\\wrong.qndl";
        WriteProtected(file, "text", {PASSWORD, 0, false, "txt"});
        Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
        // First a password that Shift-JIS cannot hold: the dialog stays.
        if (const HWND ask = ExpectDialog(child, PASSWORD_CAPTION, what)) {
            const std::wstring typed = L"pass-\u00e9-word";
            for (wchar_t c : typed) SendMessageW(GetDlgItem(ask, IDC_EDIT_PASSWORD), WM_CHAR, c, 1);
            Click(ask, IDOK);
            ExpectMessage(child, MSG_PASSWORD_NOT_CP932, what + ": a password Shift-JIS cannot hold");
            Check(IsWindow(ask) != FALSE, what + ": the password dialog stays");
            SendMessageW(GetDlgItem(ask, IDC_EDIT_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
        }
        AnswerPassword(child, "wrong.qndl", "not-the-password", what);
        ExpectMessage(child, TEXT_32790, what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
    }
    {
        const std::string what = "/edit, no file";
        Child child(exe, Quoted(exe) + " /edit");
        ExpectMessage(child, "編集する暗号化ファイルを1つ指定してください: Quindel.exe /edit ファイル", what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
    }
    {
        const std::string what = "/edit, a missing file";
        Child child(exe, Quoted(exe) + " /edit " + Quoted(folder + "\\missing.qndl"));
        ExpectMessage(child, "指定したファイルが存在しません。", what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
    }
    // One byte of text over the limit: refused once decrypted. A file much
    // larger: refused by its size, before any password is asked for.
    for (const std::size_t plainBytes : {qn::MAX_EDIT_TEXT_BYTES + 1, qn::MAX_EDIT_TEXT_BYTES + (1u << 20)}) {
        const std::string what = "/edit, " + std::to_string(plainBytes) + " bytes of text";
        const std::string file = folder + "\\large.qndl";
        WriteProtected(file, std::string(plainBytes, 'a'), {plainBytes > qn::MAX_EDIT_TEXT_BYTES + 1 ? PASSWORD : "",
                                                           0, false, "txt"});
        Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
        ExpectMessage(child, MSG_TOO_LARGE, what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
        DeleteFileW(qn::Wide(file).c_str());
    }
    {
        const std::string what = "/edit, no text";
        const std::string file = folder + "\\binary.qndl";
        WriteProtected(file, PlainContent(), {"", 0, false, "bin"});
        Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
        ExpectMessage(child, MSG_NOT_TEXT, what);
        Check(child.WaitForExit(what) == 1, what + ": ends with 1");
    }
}

struct EditorSearch {
    std::string name;
    HWND found;
};

BOOL CALLBACK FindEditorNamed(HWND h, LPARAM param)
{
    auto* search = reinterpret_cast<EditorSearch*>(param);
    if (IsWindowVisible(h) && IsEditor(h) && WindowText(h).find(search->name) != std::string::npos) search->found = h;
    return search->found == nullptr ? TRUE : FALSE;
}

// The editor window of any process whose caption names file.
HWND WaitForEditorOf(const std::string& fileName)
{
    EditorSearch search{fileName, nullptr};
    WaitUntil([&search] {
        EnumWindows(FindEditorNamed, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

// What the driver's console shows, row after row.
std::string ConsoleText()
{
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    std::wstring text;
    if (out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(out, &info)) {
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        text.assign(cells, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, &text[0], cells, COORD{0, 0}, &read);
        text.resize(read);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    // Rows end in spaces.
    std::wstring trimmed;
    for (wchar_t c : text)
        if (c != L' ' || (!trimmed.empty() && trimmed.back() != L' ')) trimmed += c;
    return qn::Utf8(trimmed);
}

BOOL WINAPI KeepRunning(DWORD)
{
    return TRUE;
}

// qndlc.exe edit FILE: the editor of Quindel.exe beside it, waited for; the
// status says whether the file was saved. Ctrl+C asks the editor to close:
// an unchanged one closes, one with changes asks its user, and the tool
// says so and ends.
void TestConsoleEdit(const std::string& folder)
{
    const std::string qndlc = Here() + "\\qndlc.exe";
    const std::string file = folder + "\\console.qndl";
    Check(WriteProtected(file, "line\r\n", {"", 0, false, "txt"}), "qndlc edit: the file made");
    {
        const std::string what = "qndlc edit, saved";
        Child child(qndlc, Quoted(qndlc) + " edit " + Quoted(file));
        const HWND editor = WaitForEditorOf("console.qndl");
        Check(editor != nullptr, what + ": the editor window");
        if (editor != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(editor, &owner);
            Check(owner != child.ProcessId(), what + ": the window is not qndlc's own");
            AppendToEditor(editor, "more");
            Click(editor, ID_EDITOR_SAVE);
            Check(StatusIs(editor, "UTF-8    CRLF    " + UNCHANGED), what + ": saved", EditorStatus(editor));
            Click(editor, ID_EDITOR_CLOSE);
        }
        Check(child.WaitForExit(what) == 0, what + ": status 0");
        CheckText(ReadProtected(file, "").plain, "line\r\nmore", what + ": the change is in the file");
    }
    // Ctrl+C reaches the processes of the driver's own console.
    FreeConsole();
    if (!AllocConsole()) {
        Check(false, "qndlc edit, stopped: a console for the driver", std::to_string(GetLastError()));
        return;
    }
    SetConsoleCtrlHandler(KeepRunning, TRUE);
    for (const bool changed : {false, true}) {
        const std::string what = std::string("qndlc edit, stopped, ") + (changed ? "changed" : "unchanged");
        Child child(qndlc, Quoted(qndlc) + " edit " + Quoted(file));
        const HWND editor = WaitForEditorOf("console.qndl");
        Check(editor != nullptr, what + ": the editor window");
        if (editor == nullptr) continue;
        if (changed) AppendToEditor(editor, "!");
        Check(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE, what + ": Ctrl+C raised");
        if (!changed) {
            Check(WaitUntil([editor] { return !IsWindow(editor); }), what + ": the editor closes");
            const DWORD status = child.WaitForExit(what);
            Check(status == 0, what + ": status 0, the file unchanged", std::to_string(status));
            continue;
        }
        // The editor asks; the tool stops waiting, says so, with status 1.
        const DWORD status = child.WaitForExit(what);
        Check(status == 1, what + ": status 1", std::to_string(status));
        const std::string said = ConsoleText();
        Check(said.find("qndlc: エディターに閉じるよう求めましたが、まだ開いています") != std::string::npos,
              what + ": says that the editor is still open", said);
        Check(IsWindow(editor) != FALSE, what + ": the editor stays with its question");
        HWND question = nullptr;
        WaitUntil([&] {
            question = GetLastActivePopup(editor);
            return question != editor && IsMessageBox(question);
        });
        if (question != nullptr && question != editor) Click(question, IDNO);
        Check(WaitUntil([editor] { return !IsWindow(editor); }), what + ": closed without saving");
        CheckText(ReadProtected(file, "").plain, "line\r\nmore", what + ": the file as it was");
    }
    {
        // qndlc.exe copied alone: it says why no editor comes.
        const std::string what = "qndlc edit, no Quindel.exe beside it";
        const std::string alone = FreshFolder(folder + "\\alone") + "\\qndlc.exe";
        CopyFileW(qn::Wide(qndlc).c_str(), qn::Wide(alone).c_str(), FALSE);
        Child child(alone, Quoted(alone) + " edit " + Quoted(file));
        Check(child.WaitForExit(what) == 1, what + ": status 1");
        const std::string said = ConsoleText();
        const std::string want = "qndlc: Quindel.exe を起動できません: " + SystemText(ERROR_FILE_NOT_FOUND);
        Check(said.find(want) != std::string::npos, what + ": says why", said);
        RemoveTree(folder + "\\alone");
    }
    SetConsoleCtrlHandler(KeepRunning, FALSE);
    FreeConsole();
}

}  // namespace

bool WriteProtected(const std::string& path, const std::string& plain, const ProtectedSettings& settings)
{
    qn::ProtectOptions options;
    options.embedded = settings.password.empty();
    options.password.text = settings.password;
    options.cipher = settings.cipher;
    options.strong = settings.strong;
    options.params = SMALL_KEY;
    options.extension = settings.extension;
    std::vector<uint8_t> out;
    if (qn::ProtectMemory(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), options, &out, nullptr) !=
        qn::MemoryResult::Ok)
        return false;
    WriteFileBytes(path, std::string(out.begin(), out.end()));
    return true;
}

ProtectedView ReadProtected(const std::string& path, const std::string& password)
{
    const std::string data = ReadFileBytes(path, 16u << 20);
    ProtectedView view;
    qn::SecretBytes plain;
    qn::ProtectedInfo info;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    view.opened = qn::UnprotectMemory(bytes, data.size(), password.empty() ? nullptr : &password, &plain, &info,
                                      nullptr) == qn::MemoryResult::Ok;
    view.version = info.version;
    view.cipher = info.cipher;
    view.memoryKiB = info.params.memoryKiB;
    view.embeddedPassword = info.embeddedPassword.text;
    if (!plain.empty()) view.plain.assign(reinterpret_cast<const char*>(plain.data()), plain.size());
    return view;
}

bool IsEditor(HWND h)
{
    return GetDlgItem(h, IDC_EDITOR_TEXT) != nullptr;
}

std::string EditorText(HWND editor)
{
    return ItemText(editor, IDC_EDITOR_TEXT);
}

std::string EditorStatus(HWND editor)
{
    return ItemText(editor, IDC_EDITOR_STATUS);
}

void AppendToEditor(HWND editor, const std::string& text)
{
    const HWND edit = GetDlgItem(editor, IDC_EDITOR_TEXT);
    const LRESULT length = Send(edit, WM_GETTEXTLENGTH);
    Send(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
    const std::wstring wide = qn::Wide(text);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                        SEND_WAIT_MS, &result);
}

// A text of 1 MiB opens, takes a change and saves it whole. The times are
// printed for the reader of the log, not judged.
void TestLargeText(const std::string& folder)
{
    const std::string what = "/edit, 1 MiB of text";
    const std::string file = folder + "\\large-text.qndl";
    std::string text;
    for (int line = 0; text.size() < (1u << 20); ++line) {
        char row[64];
        std::snprintf(row, sizeof row, "line %06d: the quick brown fox jumps over the lazy dog\n", line);
        text += row;
    }
    Check(WriteProtected(file, text, {"", 0, false, "txt"}), what + ": the file made");
    const std::string exe = Here() + "\\Quindel.exe";
    const DWORD started = GetTickCount();
    Child child(exe, Quoted(exe) + " /edit " + Quoted(file));
    const HWND editor = WaitForEditor(child, what);
    if (editor == nullptr) return;
    Check(WaitUntil([editor] { return EditorStatus(editor) == "UTF-8    LF    " + UNCHANGED; }),
          what + ": opened", EditorStatus(editor));
    const DWORD opened = GetTickCount();
    AppendToEditor(editor, "the end\r\n");
    Check(StatusIs(editor, "UTF-8    LF    " + CHANGED), what + ": changed", EditorStatus(editor));
    const DWORD saving = GetTickCount();
    PressCtrl(editor, 'S');
    Check(StatusIs(editor, "UTF-8    LF    " + UNCHANGED), what + ": saved", EditorStatus(editor));
    const DWORD saved = GetTickCount();
    std::printf("editor, %zu bytes of text: opened in %lu ms (the program's start included), saved in %lu ms\n",
                text.size(), static_cast<unsigned long>(opened - started), static_cast<unsigned long>(saved - saving));
    const std::string plain = ReadProtected(file, "").plain;
    Check(plain == text + "the end\n", what + ": the change saved, the rest as it was",
          std::to_string(plain.size()) + " bytes, ending " + Printable(plain.substr(plain.size() - std::min<std::size_t>(plain.size(), 40))));
    Click(editor, ID_EDITOR_CLOSE);
    Check(child.WaitForExit(what) == 0, what + ": ends with 0 after a save");
}

// How often the n bytes at pattern stand in this process's own writable
// memory (its heaps and stacks), apart from the page that holds pattern.
int CopiesInMemory(const void* pattern, std::size_t n, const void* patternPage)
{
    int copies = 0;
    MEMORY_BASIC_INFORMATION region = {};
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State != MEM_COMMIT || region.Type != MEM_PRIVATE || region.Protect != PAGE_READWRITE ||
            region.AllocationBase == patternPage)
            continue;
        const char* begin = static_cast<const char*>(region.BaseAddress);
        const char* end = begin + region.RegionSize;
        for (const char* p = begin; p + n <= end; ++p) {
            p = static_cast<const char*>(std::memchr(p, *static_cast<const char*>(pattern), end - p));
            if (p == nullptr || p + n > end) break;
            if (std::memcmp(p, pattern, n) == 0) ++copies;
        }
    }
    return copies;
}

// The one wiper of the edit boxes on a single-line password box, which
// lends out no buffer (EM_GETHANDLE answers 0): afterwards, what was typed
// is nowhere in this process's writable memory, the box's buffer and its
// undo copy included. The typed text is made at run time in a page of its
// own, and sought without its first character: emptying a box alone cuts
// its text short at the first character and leaves the rest.
void TestWiperOverwritesASingleLineBox()
{
    const std::string what = "editor, the wiper on a single-line box";
    constexpr std::size_t LENGTH = 24;
    auto* typed = static_cast<wchar_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    const HWND box = CreateWindowExW(0, L"EDIT", L"", WS_POPUP | ES_PASSWORD | ES_AUTOHSCROLL, 0, 0, 200, 24, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
    Check(typed != nullptr && box != nullptr, what + ": a box");
    if (typed == nullptr || box == nullptr) return;
    Check(SendMessageW(box, EM_GETHANDLE, 0, 0) == 0, what + ": no buffer lent out");
    const DWORD seed = GetTickCount();
    for (std::size_t i = 0; i < LENGTH; ++i) {
        typed[i] = static_cast<wchar_t>(L'a' + (seed / 7 + i * 11) % 26);
        SendMessageW(box, WM_CHAR, typed[i], 1);
    }
    const std::size_t bytes = (LENGTH - 1) * sizeof(wchar_t);
    Check(GetWindowTextLengthW(box) == static_cast<int>(LENGTH), what + ": typed");
    Check(CopiesInMemory(typed + 1, bytes, typed) >= 1, what + ": found in the box's memory before");
    qn::WipeEditControl(box);
    Check(GetWindowTextLengthW(box) == 0, what + ": the box is empty");
    const int left = CopiesInMemory(typed + 1, bytes, typed);
    Check(left == 0, what + ": nothing of it left in memory", std::to_string(left) + " copies");
    DestroyWindow(box);
    VirtualFree(typed, 0, MEM_RELEASE);
}

void TestEditor(const std::string& folder, const std::string& outFolder)
{
    TestWiperOverwritesASingleLineBox();
    TestFromMenu(folder, outFolder);
    TestLargeText(folder);
    TestChangedMeanwhile(folder);
    TestShiftJis(folder);
    TestBomAndClose(folder);
    TestRefusals(folder);
    TestConsoleEdit(folder);
}

}  // namespace driver
