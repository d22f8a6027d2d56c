#include "ui/WarningDlg.h"

#include "engine/ProgressText.h"
#include "platform/Language.h"
#include "res/resource.h"
#include "settings/SetData.h"
#include "ui/FileDialog.h"

namespace qn {

QNWarningDlg::QNWarningDlg(HWND parent) : CDialog(IDD_WARNING, parent) {}

BOOL QNWarningDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetItemText(IDC_WARNING_QUESTION,
                   OverwriteQuestion(g_pSetData->IsProtectedInput() != 0, g_pSetData->GetOutputPath()));
    g_pSetData->SetUseChosenPath(0);
    return TRUE;
}

void QNWarningDlg::OnOK()
{
    g_pSetData->SetUseChosenPath(1);
    CDialog::OnOK();
}

void QNWarningDlg::OnCancel()
{
    std::string path;
    if (PickOtherOutput(&path)) {
        g_pSetData->SetUseChosenPath(1);
        g_pSetData->SetChosenOutputPath(path);
    }
    CDialog::OnCancel();
}

// The save-as choice. It is owned by this dialog, so that neither answer
// of this dialog can be given while the choice is open.
bool QNWarningDlg::PickOtherOutput(std::string* path)
{
    const bool decrypting = g_pSetData->IsProtectedInput() != 0;
    return ShowFileDialog({FileDialogMode::Save, GetSafeHwnd(), decrypting ? Tr("All files (*.*)|*.*|") : Tr("Quindel files (*.qndl)|*.qndl|"),
                           decrypting ? "*.*" : "*.qndl", decrypting ? nullptr : "qndl"},
                          path);
}

}  // namespace qn
