// The overwrite dialog (template 144): asks whether an existing output file
// is to be replaced and, on "いいえ", offers a save-as choice of another
// output file. Its answer travels through the job record g_pSetData
// (m_bUseChosenPath and the chosen path) and through how it closes:
//   IDOK                                  replace the existing file;
//   IDCANCEL and GetUseChosenPath() == 1  write to the file picked instead;
//   IDCANCEL and GetUseChosenPath() == 0  the user declined both.
#pragma once

#include <string>

#include "ui/Dialog.h"

namespace qn {

class QNWarningDlg : public CDialog {
public:
    explicit QNWarningDlg(HWND parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;      // "Yes", Enter
    void OnCancel() override;  // "No", Esc, the close box

private:
    bool PickOtherOutput(std::string* path);
};

}  // namespace qn
