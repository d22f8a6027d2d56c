/*
 * Shows one error text in a modal dialog; m_strMessage is set before DoModal, since DoDataExchange
 * fills the label from it.
 */
#include "ui/ErrorDlg.h"

#include "res/resource.h"

namespace qn {

CQNErrorDlg::CQNErrorDlg(HWND parent) : CDialog(IDD_ERROR, parent) {}

void CQNErrorDlg::DoDataExchange(bool save)
{
    if (save) {
        m_strMessage = GetItemText(IDC_ERROR_MESSAGE);
    } else {
        SetItemText(IDC_ERROR_MESSAGE, m_strMessage);
    }
}

bool CQNErrorDlg::OnCommand(WORD id, WORD notifyCode)
{
    // A click counts as a cancel; the button's other notifications go to the base class.
    if (id == IDC_ERROR_STOP && notifyCode == BN_CLICKED) {
        OnCancel();
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

void ShowErrorDialog(const std::string& text)
{
    CQNErrorDlg dlg;
    dlg.m_strMessage = text;
    dlg.DoModal();
}

}  // namespace qn
