/*
 * Opens a protected file, decrypts it in memory and lets the user edit its text in a window that
 * seals it again on save. EditProtectedFile reads, inspects and decrypts the file, asking for a
 * password when one is needed, and hands the raw bytes, the file's settings, the password and the
 * decoded text to CEditorDlg. While the window is open the edit control holds the working text,
 * and its modify flag decides whether closing asks a question. Each save compares against the
 * bytes last read or written, so these must be renewed after every successful write. Copies of the
 * text and password are wiped or released early.
 */
#include "ui/EditorDlg.h"

#include <commdlg.h>

#include <vector>

#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/ProtectedMemory.h"
#include "engine/WholeFile.h"
#include "crypto/Secret.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/WideText.h"
#include "res/resource.h"
#include "settings/EditText.h"
#include "settings/Password.h"
#include "ui/Dialog.h"
#include "ui/ProtectedFileIo.h"

namespace qn {

namespace {

constexpr int PASSWORD_EDIT_LIMIT = 32;  // characters, as in the main window
// What a protected file adds to its text at most: the header (with the
// longest extension and the strong key's fields), the padding and the tag.
constexpr int64_t MAX_PROTECTED_OVERHEAD = 64 * 1024;
// Size of the search buffer in UTF-16 units, closing zero included. FindNext measures the search
// text with lstrlenW, so the zero must stay.
constexpr std::size_t FIND_TEXT_UNITS = 256;

const char* const MSG_TOO_LARGE =
    N_("This file is too large for the editor (more than 8 MiB of text). Decrypt it instead.");
const char* const MSG_NOT_TEXT = N_("This file does not hold text that the editor can show. Decrypt it instead.");

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

// The name the plain file had: the protected file's name without ".qndl",
// with the extension the file recorded.
std::string PlainName(const std::string& path, const std::string& extension)
{
    // Only a last extension equal to ".qndl" in any letter case is dropped. With the recorded
    // extension "txt", "notes.QNDL" gives "notes.txt", while "notes.bak" gives "notes.bak.txt".
    std::string stem = FileNameOf(path);
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && lstrcmpiW(Wide(stem.substr(dot)).c_str(), L".qndl") == 0) stem.erase(dot);
    return extension.empty() ? stem : stem + "." + extension;
}

// -------------------------------------------------------- the password

class CEditPasswordDlg : public CDialog {
public:
    // Asks for one file's password. The caller may read m_password only when DoModal answers IDOK;
    // both ways of closing wipe the edit control first, so the typed text does not stay in it.
    CEditPasswordDlg(HWND owner, const std::string& fileName)
        : CDialog(IDD_EDIT_PASSWORD, owner), m_strFileName(fileName)
    {
    }
    SecretString m_password;  // CP932, on OK

protected:
    BOOL OnInitDialog() override
    {
        SetItemText(IDC_EDIT_PASSWORD_LABEL, TrFormat(N_("Password of %s:"), m_strFileName));
        SendMessageW(GetItem(IDC_EDIT_PASSWORD), EM_LIMITTEXT, PASSWORD_EDIT_LIMIT, 0);
        return TRUE;
    }
    void OnOK() override
    {
        const HWND edit = GetItem(IDC_EDIT_PASSWORD);
        // An empty field leaves the dialog open without a message; Cancel is the way out.
        if (GetWindowTextLengthW(edit) <= 0) return;
        // A password that cannot be converted also keeps the dialog open, with the typed text
        // still there to correct.
        if (!ReadPasswordEdit(edit, &m_password)) {
            CurrentPrompt().ShowMessage(Tr(MSG_PASSWORD_NOT_CP932));
            return;
        }
        WipeEditControl(edit);
        EndDialog(IDOK);
    }
    void OnCancel() override
    {
        WipeEditControl(GetItem(IDC_EDIT_PASSWORD));
        EndDialog(IDCANCEL);
    }

private:
    std::string m_strFileName;
};

// ------------------------------------------------------------ the editor

class CEditorDlg : public CDialog {
public:
    // Takes over the file's bytes but only refers to info, password and text, so the caller must
    // keep these three alive until the dialog object is gone.
    CEditorDlg(HWND owner, const std::string& path, std::vector<uint8_t> read, const ProtectedInfo& info,
               const std::string& password, EditText* text)
        : CDialog(IDD_EDITOR, owner), m_strPath(path), m_read(std::move(read)), m_info(info), m_password(password),
          m_text(text)
    {
        m_findMessage = RegisterWindowMessageW(FINDMSGSTRINGW);
    }
    // Runs after the modal loop has ended and the find dialog, which writes into this buffer, has
    // been destroyed.
    ~CEditorDlg() override { SecureZeroMemory(m_findWhat, sizeof m_findWhat); }

    EditOutcome Outcome() const { return m_outcome; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD notifyCode) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}  // Enter belongs to the text
    // Esc and the close box arrive as IDCANCEL and so get the same question about unsaved changes
    // as the menu's close command.
    void OnCancel() override { Close(); }

private:
    bool Save();
    bool SaveBeside(const char* failure, std::vector<uint8_t>* sealed);
    void ShowCaption();
    void Close();
    void Layout();
    void UpdateStatus();
    bool Modified() const { return SendMessageW(m_edit, EM_GETMODIFY, 0, 0) != 0; }
    void ShowLine(std::size_t line);
    void OnFind();
    void FindNext();

    std::string m_strPath;
    // The file as it was opened or last saved: a save replaces only that.
    std::vector<uint8_t> m_read;
    const ProtectedInfo& m_info;
    const std::string& m_password;
    EditText* m_text;
    HWND m_edit = nullptr;
    HACCEL m_hAccel = nullptr;
    // True when this window registered itself as the main window; only then may it clear that
    // registration on WM_DESTROY.
    bool m_ownsMainWindow = false;
    // Set by the first successful save and never reset, so closing later without further changes
    // still reports Saved.
    bool m_saved = false;
    EditOutcome m_outcome = EditOutcome::Unchanged;

    UINT m_findMessage = 0;
    HWND m_findDialog = nullptr;
    // The find dialog keeps a pointer to this structure and updates its flags while it is open, so
    // it has to be a member and not a local of OnFind.
    FINDREPLACEW m_find = {};
    wchar_t m_findWhat[FIND_TEXT_UNITS] = {};  // may be a piece of the text: wiped
};

BOOL CEditorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Opened on its own (Quindel.exe /edit), the editor is the program's
    // window: message boxes are owned by it.
    if (GetMainWindow() == nullptr) {
        SetMainWindow(GetSafeHwnd());
        m_ownsMainWindow = true;
    }
    m_edit = GetItem(IDC_EDITOR_TEXT);
    m_hAccel = LoadAcceleratorsW(Instance(), MAKEINTRESOURCEW(IDR_EDITOR_ACCELERATOR));
    const HICON icon = LoadIconW(Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ShowCaption();
    // No limit but the text's own size (the default is 32 K characters).
    SendMessageW(m_edit, EM_SETLIMITTEXT, 0, 0);
    // The control copies the text; the copy here goes at once.
    SetWindowTextW(m_edit, reinterpret_cast<const wchar_t*>(m_text->Text().data()));
    m_text->ReleaseText();
    SendMessageW(m_edit, EM_SETMODIFY, FALSE, 0);
    // Undo must not reach back behind the text as loaded.
    SendMessageW(m_edit, EM_EMPTYUNDOBUFFER, 0, 0);
    Layout();
    UpdateStatus();
    SetFocus(m_edit);
    SendMessageW(m_edit, EM_SETSEL, 0, 0);
    return FALSE;  // the focus is set
}

void CEditorDlg::ShowCaption()
{
    const std::string plainName = PlainName(m_strPath, m_info.extension);
    SetWindowTextW(GetSafeHwnd(),
                   Wide(TrFormat(N_("%s - Quindel Editor"), plainName + " (" + FileNameOf(m_strPath) + ")")).c_str());
}

// The message filter in ui/Dialog.cpp also passes on messages of windows this dialog owns, such as
// the find dialog and message boxes. The find dialog is modeless, so its Tab, Enter and Esc keys
// work only through IsDialogMessageW, which therefore comes first. The root check then keeps the
// editor's shortcuts from firing while an owned window has the keyboard.
bool CEditorDlg::PreTranslateMessage(MSG* msg)
{
    if (m_findDialog != nullptr && IsDialogMessageW(m_findDialog, msg)) return true;
    if (GetAncestor(msg->hwnd, GA_ROOT) != GetSafeHwnd()) return false;
    return m_hAccel != nullptr && TranslateAcceleratorW(GetSafeHwnd(), m_hAccel, msg) != 0;
}

bool CEditorDlg::OnCommand(WORD id, WORD notifyCode)
{
    switch (id) {
    case ID_EDITOR_SAVE:
        // The result can be ignored here: Save shows its own messages, and a failed save leaves
        // the text marked as modified.
        Save();
        return true;
    case ID_EDITOR_CLOSE:
        Close();
        return true;
    case ID_EDITOR_UNDO:
        SendMessageW(m_edit, EM_UNDO, 0, 0);
        UpdateStatus();
        return true;
    case ID_EDITOR_SELECT_ALL:
        SendMessageW(m_edit, EM_SETSEL, 0, -1);
        return true;
    case ID_EDITOR_FIND:
        OnFind();
        return true;
    case ID_EDITOR_FIND_NEXT:
        FindNext();
        return true;
    case IDC_EDITOR_TEXT:
        if (notifyCode == EN_CHANGE) UpdateStatus();
        return true;
    default:
        return CDialog::OnCommand(id, notifyCode);
    }
}

bool CEditorDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result)
{
    // Registration answers 0 on failure, and 0 is also WM_NULL; without the second test such a
    // message would be read as a find request with a bad pointer.
    if (message == m_findMessage && m_findMessage != 0) {
        const auto* find = reinterpret_cast<const FINDREPLACEW*>(lParam);
        // The find dialog is closing by itself, so the handle is only forgotten, not destroyed.
        // OnFind can then open a new one.
        if ((find->Flags & FR_DIALOGTERM) != 0) {
            m_findDialog = nullptr;
        } else if ((find->Flags & FR_FINDNEXT) != 0) {
            FindNext();
        }
        *result = 0;
        return true;
    }
    switch (message) {
    case WM_SIZE:
        Layout();
        *result = 0;
        return true;
    case WM_GETMINMAXINFO: {
        // Dialog units, so the smallest size follows the dialog's font. With base units of 8 by 16
        // pixels this is 320 by 160 pixels, counted for the whole window including frame and menu.
        RECT least = {0, 0, 160, 80};
        MapDialogRect(GetSafeHwnd(), &least);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = least.right;
        info->ptMinTrackSize.y = least.bottom;
        *result = 0;
        return true;
    }
    case WM_DESTROY:
        // Every way out passes here, before the control itself is destroyed.
        WipeEditControl(m_edit);
        if (m_findDialog != nullptr) DestroyWindow(m_findDialog);
        m_findDialog = nullptr;
        if (m_ownsMainWindow) SetMainWindow(nullptr);
        // Not reported as handled, so that the default handling of WM_DESTROY follows.
        return false;
    default:
        return false;
    }
}

// The text fills the client area above the status line.
void CEditorDlg::Layout()
{
    // WM_SIZE may come before OnInitDialog has fetched the control; OnInitDialog calls Layout
    // itself once it has.
    if (m_edit == nullptr) return;
    RECT client;
    GetClientRect(GetSafeHwnd(), &client);
    // Not a real rectangle but four measures converted in one call: left and right scale
    // horizontally, top and bottom vertically. With base units of 8 by 16 they become 8, 2, 16 and
    // 24. A client area of 600 by 400 then gives a text 376 high and a status line at (8, 378),
    // 584 wide and 22 high.
    RECT status = {4, 1, 8, 12};  // margin, top, margin * 2, line height
    MapDialogRect(GetSafeHwnd(), &status);
    const int statusHeight = status.bottom;
    const int textHeight = client.bottom - statusHeight > 0 ? client.bottom - statusHeight : 0;
    SetWindowPos(m_edit, nullptr, 0, 0, client.right, textHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(GetItem(IDC_EDITOR_STATUS), nullptr, status.left, textHeight + status.top,
                 client.right - status.right > 0 ? client.right - status.right : 0, statusHeight - status.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads the control's modify flag, so code that changes the flag must do so before calling this.
void CEditorDlg::UpdateStatus()
{
    const TextFormat& format = m_text->Format();
    std::string status = std::string(EncodingName(format.encoding)) + "    " + LineEndName(format.lineEnd);
    if (format.mixedLineEnds) status += std::string(" ") + Tr("(mixed line ends)");
    status += std::string("    ") + (Modified() ? Tr("Modified") : Tr("Not modified"));
    SetItemText(IDC_EDITOR_STATUS, status);
}

void CEditorDlg::ShowLine(std::size_t line)
{
    const LRESULT start = SendMessageW(m_edit, EM_LINEINDEX, static_cast<WPARAM>(line - 1), 0);
    if (start < 0) return;
    // EM_LINELENGTH takes a character position in the line, not the line's number.
    const LRESULT length = SendMessageW(m_edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0);
    SendMessageW(m_edit, EM_SETSEL, static_cast<WPARAM>(start), start + length);
    SendMessageW(m_edit, EM_SCROLLCARET, 0, 0);
}

// Copies the text out of the control, encodes it in the file's own format, seals it with the
// file's own settings and replaces the file. Any failure returns false and leaves the modify flag
// and m_read as they were, so the user can try again and Close knows to stay open.
bool CEditorDlg::Save()
{
    // The control's text, in a copy that is wiped.
    const int length = GetWindowTextLengthW(m_edit);
    SecretUnits units;
    if (!units.Allocate(length > 0 ? static_cast<std::size_t>(length) : 0)) {
        CurrentPrompt().ShowMessage(GetErrorText(ERR_NO_MEMORY));
        return false;
    }
    const int got = length > 0 ? GetWindowTextW(m_edit, reinterpret_cast<wchar_t*>(units.data()), length + 1) : 0;
    units.Shrink(got > 0 ? static_cast<std::size_t>(got) : 0);

    SecretBytes plain;
    Unencodable where;
    const TextSaveResult encoded = m_text->Encode(units.data(), units.size(), &plain, &where);
    units.Clear();
    if (encoded == TextSaveResult::Unencodable) {
        // The line is selected before the message appears, so the user sees the place it speaks
        // of.
        ShowLine(where.line);
        CurrentPrompt().ShowMessage(UnencodableMessage(where, m_text->Format().encoding));
        return false;
    }
    if (encoded != TextSaveResult::Ok) {
        CurrentPrompt().ShowMessage(GetErrorText(ERR_NO_MEMORY));
        return false;
    }

    ProtectOptions options;
    // Options come from the opened file and the password it was opened with, so saving does not
    // change how the file is protected.
    KeepFileSettings(m_info, m_password, &options);
    std::vector<uint8_t> sealed;
    ReplaceResult result = ReplaceResult::Done;
    if (const char* failure = WriteProtectedFile(m_strPath, plain, options, m_read, &sealed, &result)) {
        // A file that another program changed, or that a new file would
        // part from its other names, is not written over: the text goes
        // beside it, if the user wants. Otherwise the text stays as it is,
        // to be saved again.
        const bool besideHelps = result == ReplaceResult::Changed || result == ReplaceResult::SeveralNames
                                 || result == ReplaceResult::ReadOnly;
        // The result starts as Done, which is not one of the three cases, so a failure that leaves
        // it untouched only shows its message. The sealed bytes are what SaveBeside writes;
        // without them there is nothing to offer.
        if (!besideHelps || sealed.empty()) {
            CurrentPrompt().ShowMessage(failure);
            return false;
        }
        if (!SaveBeside(failure, &sealed)) return false;
    }
    // The next save compares the file with these bytes. If the old ones were kept, the editor's
    // own write would look like a change by another program.
    m_read = std::move(sealed);
    m_text->Saved(std::move(plain));
    m_saved = true;
    SendMessageW(m_edit, EM_SETMODIFY, FALSE, 0);
    UpdateStatus();
    return true;
}

// Asks whether the text that could not replace the file (failure says
// why) is to be saved as a new file beside it, and does so; the window
// then edits that file. False when not saved (the text stays unsaved).
bool CEditorDlg::SaveBeside(const char* failure, std::vector<uint8_t>* sealed)
{
    const std::string beside = UnusedNameBeside(m_strPath);
    const std::string question =
        std::string(failure) + "\n\n"
        + TrFormat(N_("Save your text as a new file beside it, %s? (No: the text stays here, not saved.)"),
                   FileNameOf(beside));
    if (MessageBoxW(GetSafeHwnd(), Wide(question).c_str(), L"Quindel", MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    uint32_t error = 0;
    const ReplaceResult saved = ReplaceWholeFile(beside, sealed->data(), sealed->size(), nullptr, &error);
    if (saved != ReplaceResult::Done) {
        CurrentPrompt().ShowMessage(ReplaceFailureText(saved));
        return false;
    }
    // Changed only after the write succeeded. From here on the caption, later saves and the
    // closing question refer to the new file, and the original is left alone.
    m_strPath = beside;
    ShowCaption();
    return true;
}

void CEditorDlg::Close()
{
    if (Modified()) {
        const std::string question =
            TrFormat(N_("Save the changes to %s?"), PlainName(m_strPath, m_info.extension));
        const int answer = MessageBoxW(GetSafeHwnd(), Wide(question).c_str(), L"Quindel",
                                       MB_YESNOCANCEL | MB_ICONWARNING);
        // 0 means the question could not be shown; like Cancel, it keeps the window and the text.
        if (answer == IDCANCEL || answer == 0) return;
        if (answer == IDYES && !Save()) return;  // the message said why; the window stays
        if (answer == IDNO) m_outcome = EditOutcome::NotSaved;
    }
    // A discarded change outweighs an earlier save: after saving, typing more and answering No,
    // the outcome is NotSaved, not Saved.
    if (m_outcome != EditOutcome::NotSaved) m_outcome = m_saved ? EditOutcome::Saved : EditOutcome::Unchanged;
    WipeEditControl(m_edit);
    EndDialog(IDOK);
}

void CEditorDlg::OnFind()
{
    if (m_findDialog != nullptr) {
        SetActiveWindow(m_findDialog);
        return;
    }
    // Resets the options but not m_findWhat, so the last search text is offered again.
    m_find = {};
    m_find.lStructSize = sizeof m_find;
    m_find.hwndOwner = GetSafeHwnd();
    m_find.lpstrFindWhat = m_findWhat;
    m_find.wFindWhatLen = FIND_TEXT_UNITS;
    // Whole-word search is hidden because FindNext does not support it.
    m_find.Flags = FR_DOWN | FR_HIDEWHOLEWORD;
    m_findDialog = FindTextW(&m_find);
}

// The next place of the text searched for, from the selection on (or
// back), read where the control keeps the text, with no copy.
void CEditorDlg::FindNext()
{
    const std::size_t wanted = lstrlenW(m_findWhat);
    if (wanted == 0) {
        OnFind();
        return;
    }
    // With the find dialog closed the search always goes down, whatever direction was last chosen
    // there; the choice about letter case still holds.
    const bool down = (m_find.Flags & FR_DOWN) != 0 || m_findDialog == nullptr;
    const bool matchCase = (m_find.Flags & FR_MATCHCASE) != 0;
    DWORD selStart = 0;
    DWORD selEnd = 0;
    SendMessageW(m_edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const std::size_t length = static_cast<std::size_t>(GetWindowTextLengthW(m_edit));
    // This is the control's own buffer, so it is locked only while comparing and unlocked before
    // any message box or selection change.
    const HLOCAL block = reinterpret_cast<HLOCAL>(SendMessageW(m_edit, EM_GETHANDLE, 0, 0));
    const auto* text = block != nullptr ? static_cast<const wchar_t*>(LocalLock(block)) : nullptr;
    if (text == nullptr) return;
    // CharUpperW converts a single character when it is passed in place of the pointer.
    const auto fold = [matchCase](wchar_t c) {
        return matchCase ? c : static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<UINT_PTR>(c)))));
    };
    const auto matchesAt = [&](std::size_t at) {
        for (std::size_t k = 0; k < wanted; ++k)
            if (fold(text[at + k]) != fold(m_findWhat[k])) return false;
        return true;
    };
    std::size_t found = static_cast<std::size_t>(-1);
    // The sizes are unsigned: a text of 1 and a search of 3 would make length - wanted + 1 wrap to
    // a huge start position.
    if (length >= wanted) {
        if (down) {
            // Starting at the selection's end skips the current hit. In "abcabc" with the first
            // "abc" selected, the search starts at 3 and finds the second. It does not wrap round
            // at the end of the text.
            for (std::size_t at = selEnd; at + wanted <= length; ++at)
                if (matchesAt(at)) {
                    found = at;
                    break;
                }
        } else {
            // The start is one past the first place tried, since at-- lowers it before the body
            // runs. For "abc" in "abcabc" with the caret at 6, the start is 4 and the first place
            // tried is 3, the last where the search text fits.
            for (std::size_t at = selStart < length - wanted + 1 ? selStart : length - wanted + 1; at-- > 0;)
                if (matchesAt(at)) {
                    found = at;
                    break;
                }
        }
    }
    LocalUnlock(block);
    if (found == static_cast<std::size_t>(-1)) {
        CurrentPrompt().ShowMessage(TrFormat(N_("\"%s\" was not found."), Utf8(m_findWhat)));
        return;
    }
    SendMessageW(m_edit, EM_SETSEL, found, found + wanted);
    SendMessageW(m_edit, EM_SCROLLCARET, 0, 0);
}

}  // namespace

// A null password means that the user is asked, unless the file needs none. NotOpened covers every
// case in which the editor window never appeared, including a cancelled password prompt, which
// shows no message.
EditOutcome EditProtectedFile(HWND owner, const std::string& path, const std::string* password)
{
    // Read whole when it may hold a text the editor opens.
    std::vector<uint8_t> data;
    // A first limit on the size of the whole file, before decryption; EditText checks the text
    // itself later and may still answer TooLarge.
    if (const char* failure = ReadWholeProtectedFile(
            path, static_cast<int64_t>(MAX_EDIT_TEXT_BYTES) + MAX_PROTECTED_OVERHEAD, MSG_TOO_LARGE, &data)) {
        CurrentPrompt().ShowMessage(failure);
        return EditOutcome::NotOpened;
    }
    ProtectedInfo info;
    // Inspecting first rejects files that cannot be read as protected before a password is asked
    // for, and tells whether one is needed at all.
    const MemoryResult inspected = InspectProtected(data.data(), data.size(), &info);
    if (inspected != MemoryResult::Ok) {
        CurrentPrompt().ShowMessage(GetErrorText(ErrorCodeOf(inspected)));
        return EditOutcome::NotOpened;
    }
    SecretString key;
    if (!info.embedded) {
        if (password != nullptr) {
            key.text = *password;
        } else {
            CEditPasswordDlg ask(owner, FileNameOf(path));
            if (ask.DoModal() != IDOK) return EditOutcome::NotOpened;
            key.text = ask.m_password.text;
        }
    }
    SecretBytes plain;
    BeginWaitCursor();  // a strong key takes a moment
    const MemoryResult opened =
        UnprotectMemory(data.data(), data.size(), info.embedded ? nullptr : &key.text, &plain, &info, nullptr);
    // Ended before any message, so that dialogs on this thread show the normal cursor again.
    EndWaitCursor();
    if (opened != MemoryResult::Ok) {
        CurrentPrompt().ShowMessage(GetErrorText(ErrorCodeOf(opened)));
        return EditOutcome::NotOpened;
    }
    EditText text;
    switch (text.Open(std::move(plain))) {
    case TextOpenResult::Ok: break;
    case TextOpenResult::TooLarge: CurrentPrompt().ShowMessage(Tr(MSG_TOO_LARGE)); return EditOutcome::NotOpened;
    case TextOpenResult::NotText: CurrentPrompt().ShowMessage(Tr(MSG_NOT_TEXT)); return EditOutcome::NotOpened;
    case TextOpenResult::NoMemory:
        CurrentPrompt().ShowMessage(GetErrorText(ERR_NO_MEMORY));
        return EditOutcome::NotOpened;
    }
    // The editor refers to info, key.text and text, which are locals here and outlive it because
    // DoModal returns only after the window has closed.
    CEditorDlg editor(owner, path, std::move(data), info, key.text, &text);
    if (editor.DoModal() == -1) return EditOutcome::NotOpened;
    return editor.Outcome();
}

}  // namespace qn
