#include "ui/WarningDlg.h"

#include <commdlg.h>

#include <vector>

#include "platform/Text.h"
#include "res/resource.h"
#include "settings/SetData.h"

namespace qn {

std::string OverwriteQuestion(bool protectedInput, const std::string& outputPath)
{
    // Built by concatenation: a '%' in the path is text, never a format.
    return std::string(protectedInput ? "復号" : "暗号化") + "したデータを出力するファイル " + outputPath +
           " は既に存在します。\n上書きしますか？";
}

std::string FileDialogFilter(const std::string& filter, unsigned codePage)
{
    std::string out = filter;
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(out[i]), codePage) && i + 1 < out.size()) {
            ++i;
        } else if (out[i] == '|') {
            out[i] = '\0';
        }
    }
    out.push_back('\0');  // with the string's own terminator, the closing double NUL
    return out;
}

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
    const std::string filter =
        FileDialogFilter(decrypting ? "全て(*.*)|*.*|" : "QNDL(*.qndl)|*.qndl|", ProcessCodePage());
    std::vector<char> file(MAX_PATH, '\0');
    const std::string initial = decrypting ? "*.*" : "*.qndl";
    initial.copy(file.data(), file.size() - 1);

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetSafeHwnd();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = decrypting ? nullptr : "qndl";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameA(&ofn)) return false;
    *path = file.data();
    return true;
}

}  // namespace qn
