#include "ui/RekeyDlg.h"

#include <vector>

#include "engine/ErrorText.h"
#include "engine/ProtectedMemory.h"
#include "crypto/Secret.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/WideText.h"
#include "res/resource.h"
#include "settings/Password.h"
#include "ui/DetailDlg.h"
#include "ui/Dialog.h"
#include "ui/ErrorDlg.h"
#include "ui/ProtectedFileIo.h"

namespace qn {

namespace {

constexpr int PASSWORD_EDIT_LIMIT = 32;  // characters, as in the main window

const char* const MSG_TOO_LARGE = N_("This file is too large to change its password here (more than 64 MiB).");
const char* const MSG_READ_ONLY =
    N_("This file is read-only, so its password is not changed. Clear its read-only attribute first.");
const char* const MSG_NO_CURRENT_PASSWORD = N_("Type the file's current password.");
const char* const MSG_STRONG_NEEDS_PASSWORD =
    N_("This file carries its own password, and Argon2id needs a password of yours: type a new password, or untick "
       "Argon2id.");
const char* const MSG_FILE_CHANGED =
    N_("The file was changed by another program while this window was open. Nothing was written; open it again.");

class CRekeyDlg : public CDialog {
public:
    CRekeyDlg(HWND owner, const std::string& path, const std::vector<uint8_t>& data, const ProtectedInfo& info)
        : CDialog(IDD_REKEY, owner), m_strPath(path), m_data(data), m_info(info)
    {
    }
    bool Changed() const { return m_bChanged; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD notifyCode) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnOK() override;
    void OnCancel() override;

private:
    // Reads the boxes into *change (new password into *fresh); false after
    // a message, with the focus on what is to be corrected.
    bool ReadChange(SecretString* current, SecretString* fresh, SettingsChange* change);
    bool Refuse(const char* text, int focus);
    void RefreshNewPassword();
    void WipeEdits();

    std::string m_strPath;
    const std::vector<uint8_t>& m_data;  // the file as it was read when the dialog opened
    const ProtectedInfo& m_info;
    bool m_bChanged = false;
    bool m_ownsMainWindow = false;
};

BOOL CRekeyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Opened on its own (Quindel.exe /rekey), the dialog is the program's
    // window: message boxes are owned by it.
    if (GetMainWindow() == nullptr) {
        SetMainWindow(GetSafeHwnd());
        m_ownsMainWindow = true;
    }
    const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SetItemText(IDC_REKEY_FILE, FileNameOf(m_strPath));
    for (const int edit : {IDC_REKEY_OLD, IDC_REKEY_NEW, IDC_REKEY_AGAIN})
        SendMessageW(GetItem(edit), EM_LIMITTEXT, PASSWORD_EDIT_LIMIT, 0);
    // A file that carries its own password is opened with it.
    EnableItem(IDC_REKEY_OLD_LABEL, !m_info.embedded);
    EnableItem(IDC_REKEY_OLD, !m_info.embedded);
    CheckDlgButton(GetSafeHwnd(), IDC_REKEY_STRONG, m_info.version == VERSION_STRONG_KEY ? BST_CHECKED : BST_UNCHECKED);
    const HWND cipher = GetItem(IDC_REKEY_CIPHER);
    for (const char* name : CIPHER_NAMES)
        SendMessageW(cipher, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
    SendMessageW(cipher, CB_SETCURSEL, static_cast<WPARAM>(m_info.cipher), 0);
    SetFocus(GetItem(m_info.embedded ? IDC_REKEY_NEW : IDC_REKEY_OLD));
    return FALSE;  // the focus is set
}

bool CRekeyDlg::OnCommand(WORD id, WORD notifyCode)
{
    if (id == IDC_REKEY_KEEP) {
        if (notifyCode == BN_CLICKED) RefreshNewPassword();
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

bool CRekeyDlg::OnMessage(UINT message, WPARAM, LPARAM, LRESULT*)
{
    if (message == WM_DESTROY) {
        // Every way out passes here, before the edits are destroyed.
        WipeEdits();
        if (m_ownsMainWindow) SetMainWindow(nullptr);
    }
    return false;
}

// "Keep the password": the new password's boxes are not used, and emptied.
void CRekeyDlg::RefreshNewPassword()
{
    const bool typing = IsDlgButtonChecked(GetSafeHwnd(), IDC_REKEY_KEEP) != BST_CHECKED;
    for (const int id : {IDC_REKEY_NEW_LABEL, IDC_REKEY_NEW, IDC_REKEY_AGAIN_LABEL, IDC_REKEY_AGAIN})
        EnableItem(id, typing);
    if (!typing) {
        WipeEditControl(GetItem(IDC_REKEY_NEW));
        WipeEditControl(GetItem(IDC_REKEY_AGAIN));
    }
}

void CRekeyDlg::WipeEdits()
{
    for (const int id : {IDC_REKEY_OLD, IDC_REKEY_NEW, IDC_REKEY_AGAIN}) WipeEditControl(GetItem(id));
}

bool CRekeyDlg::Refuse(const char* text, int focus)
{
    CurrentPrompt().ShowMessage(text);
    SetFocus(GetItem(focus));
    return false;
}

bool CRekeyDlg::ReadChange(SecretString* current, SecretString* fresh, SettingsChange* change)
{
    if (!m_info.embedded) {
        if (!ReadPasswordEdit(GetItem(IDC_REKEY_OLD), current))
            return Refuse(Tr(MSG_PASSWORD_NOT_CP932), IDC_REKEY_OLD);
        if (current->text.empty()) return Refuse(Tr(MSG_NO_CURRENT_PASSWORD), IDC_REKEY_OLD);
    }
    const bool keep = IsDlgButtonChecked(GetSafeHwnd(), IDC_REKEY_KEEP) == BST_CHECKED;
    if (!keep) {
        const bool inCp932 = ReadPasswordEdit(GetItem(IDC_REKEY_NEW), fresh);
        if (const char* refusal = TypedPasswordRefusal(fresh->text, inCp932, PasswordUse::Write))
            return Refuse(refusal, IDC_REKEY_NEW);
        SecretString again;
        if (!ReadPasswordEdit(GetItem(IDC_REKEY_AGAIN), &again) || again.text != fresh->text)
            return Refuse(Tr(MSG_PASSWORDS_DIFFER), IDC_REKEY_AGAIN);
        change->newPassword = &fresh->text;
    }
    change->strong = IsDlgButtonChecked(GetSafeHwnd(), IDC_REKEY_STRONG) == BST_CHECKED ? 1 : 0;
    const LRESULT cipher = SendMessageW(GetItem(IDC_REKEY_CIPHER), CB_GETCURSEL, 0, 0);
    change->cipher = cipher == CB_ERR ? -1 : static_cast<int32_t>(cipher);
    // Checked here too, before the password is: a strong key takes a moment.
    if (keep && m_info.embedded && change->strong == 1) return Refuse(Tr(MSG_STRONG_NEEDS_PASSWORD), IDC_REKEY_KEEP);
    return true;
}

void CRekeyDlg::OnOK()
{
    SecretString current, fresh;
    SettingsChange change;
    if (!ReadChange(&current, &fresh, &change)) return;

    // The current password is proven by the file's tag before anything is
    // written; a wrong one leaves the file as it is.
    SecretBytes plain;
    ProtectedInfo info;
    BeginWaitCursor();  // a strong key takes a moment
    const MemoryResult opened =
        UnprotectMemory(m_data.data(), m_data.size(), m_info.embedded ? nullptr : &current.text, &plain, &info, nullptr);
    EndWaitCursor();
    if (opened != MemoryResult::Ok) {
        ShowErrorDialog(GetErrorText(ErrorCodeOf(opened)));
        WipeEditControl(GetItem(IDC_REKEY_OLD));
        SetFocus(GetItem(m_info.embedded ? IDCANCEL : IDC_REKEY_OLD));
        return;
    }
    ProtectOptions options;
    KeepFileSettings(info, current.text, &options);
    if (!ApplySettingsChange(change, &options)) {
        Refuse(Tr(MSG_STRONG_NEEDS_PASSWORD), IDC_REKEY_KEEP);
        return;
    }
    // Written only while the file is still the one the dialog was opened
    // on: a change made meanwhile (the editor's save, another program's) is
    // never written over.
    std::vector<uint8_t> sealed;
    ReplaceResult result = ReplaceResult::Done;
    if (const char* failure = WriteProtectedFile(m_strPath, plain, options, m_data, &sealed, &result)) {
        if (result == ReplaceResult::Changed) {
            ShowErrorDialog(Tr(MSG_FILE_CHANGED));
            EndDialog(IDCANCEL);
            return;
        }
        // The file is as it was (held by another program, say); the dialog
        // stays, to try again or cancel.
        ShowErrorDialog(failure);
        return;
    }
    m_bChanged = true;
    WipeEdits();
    EndDialog(IDOK);
}

void CRekeyDlg::OnCancel()
{
    WipeEdits();
    EndDialog(IDCANCEL);
}

}  // namespace

RekeyOutcome ChangeProtectedFilePassword(HWND owner, const std::string& path)
{
    std::vector<uint8_t> data;
    if (const char* failure = ReadWholeProtectedFile(path, MAX_MEMORY_JOB_BYTES, MSG_TOO_LARGE, &data)) {
        ShowErrorDialog(failure);
        return RekeyOutcome::NotOpened;
    }
    ProtectedInfo info;
    const MemoryResult inspected = InspectProtected(data.data(), data.size(), &info);
    if (inspected != MemoryResult::Ok) {
        ShowErrorDialog(GetErrorText(ErrorCodeOf(inspected)));
        return RekeyOutcome::NotOpened;
    }
    // Nothing is asked for a file that cannot be written again in place; a
    // read-only one is not written over, whatever the system would allow.
    uint32_t error = 0;
    const ReplaceResult replaceable = CheckReplaceable(path, &error);
    if (replaceable != ReplaceResult::Done) {
        ShowErrorDialog(replaceable == ReplaceResult::ReadOnly ? Tr(MSG_READ_ONLY) : ReplaceFailureText(replaceable));
        return RekeyOutcome::NotOpened;
    }
    CRekeyDlg dialog(owner, path, data, info);
    if (dialog.DoModal() == -1) return RekeyOutcome::NotOpened;
    return dialog.Changed() ? RekeyOutcome::Changed : RekeyOutcome::Cancelled;
}

}  // namespace qn
