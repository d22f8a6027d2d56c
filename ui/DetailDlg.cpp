#include "ui/DetailDlg.h"

#include <shlobj.h>

#include "res/resource.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/ShellRegistration.h"
#include "platform/WideText.h"
#include "settings/SetData.h"

namespace qn {

const char* const CIPHER_NAMES[2] = {"AES128-CBC", "AES256-CBC"};

CQNDetailDlg::CQNDetailDlg(HWND parent) : CDialog(IDD_DETAIL, parent) {}

void CQNDetailDlg::DoDataExchange(bool save)
{
    m_cboCipher = GetItem(IDC_CIPHER);
    if (save) {
        m_strFolder = GetItemText(IDC_FOLDER);
    } else {
        SetItemText(IDC_FOLDER, m_strFolder);
    }
}

BOOL CQNDetailDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const char* name : CIPHER_NAMES)
        SendMessageW(m_cboCipher, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
    // An index that matches no entry leaves no entry selected.
    SendMessageW(m_cboCipher, CB_SETCURSEL, static_cast<WPARAM>(g_pSetData->GetCipher()), 0);
    m_strFolder = g_pSetData->GetOutputFolder();
    CheckDlgButton(GetSafeHwnd(), IDC_STRONG_KEY, g_pSetData->GetStrongKey() == 1 ? BST_CHECKED : BST_UNCHECKED);
    // Ticked only for this copy; another copy's registration is named, and
    // ticking the box takes it over.
    const ShellRegistration explorer = ReadShellRegistration();
    m_bExplorerShown = explorer.owner == ShellOwner::ThisProgram;
    CheckDlgButton(GetSafeHwnd(), IDC_EXPLORER, m_bExplorerShown ? BST_CHECKED : BST_UNCHECKED);
    if (explorer.owner == ShellOwner::OtherCopy)
        SetItemText(IDC_EXPLORER_NOTE, TrFormat("Explorer uses another copy: %s", explorer.program));
    UpdateData(false);
    return TRUE;
}

bool CQNDetailDlg::OnCommand(WORD id, WORD notifyCode)
{
    if (id == IDC_BROWSE) {
        if (notifyCode == BN_CLICKED) OnBrowse();
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

// The folder browser. It is owned by this dialog, so that the dialog
// cannot be answered (and the pick lost) while the browser is open.
void CQNDetailDlg::OnBrowse()
{
    wchar_t path[MAX_PATH] = {};
    const std::wstring title = Wide(Tr("Choose a folder"));
    BROWSEINFOW info = {};
    info.hwndOwner = GetSafeHwnd();
    info.pidlRoot = nullptr;
    info.pszDisplayName = path;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    const LPITEMIDLIST item = SHBrowseForFolderW(&info);
    if (item == nullptr) return;
    const bool isPath = SHGetPathFromIDListW(item, path) != FALSE;
    IMalloc* shellMalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellMalloc)) && shellMalloc != nullptr) {
        shellMalloc->Free(item);
        shellMalloc->Release();
    }
    if (!isPath) return;
    m_strFolder = Utf8(path);
    UpdateData(false);
}

void CQNDetailDlg::OnOK()
{
    // Stored as typed: not checked, trimmed or required to exist.
    m_strFolder = GetItemText(IDC_FOLDER);
    g_pSetData->SetOutputFolder(m_strFolder);
    // The list takes no typing, so an entry is selected unless the settings
    // held a cipher that matches none; that one is then kept.
    const LRESULT index = SendMessageW(m_cboCipher, CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) g_pSetData->SetCipher(static_cast<int32_t>(index));
    g_pSetData->SetStrongKey(IsDlgButtonChecked(GetSafeHwnd(), IDC_STRONG_KEY) == BST_CHECKED ? 1 : 0);
    ApplyExplorer();
    CDialog::OnOK();
}

// The other settings are in force whatever happens here; a failure is
// shown and the dialog closes as usual.
void CQNDetailDlg::ApplyExplorer()
{
    const bool wanted = IsDlgButtonChecked(GetSafeHwnd(), IDC_EXPLORER) == BST_CHECKED;
    if (wanted == m_bExplorerShown) return;
    std::string error;
    const bool done = wanted ? RegisterShell(RunningProgramPath(), IDI_DOCUMENT, &error) : UnregisterShell(&error);
    if (!done) CurrentPrompt().ShowMessage(error);
}

}  // namespace qn
