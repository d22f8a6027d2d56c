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
    void OnOK() override;      // "はい", Enter
    void OnCancel() override;  // "いいえ", Esc, the close box

private:
    bool PickOtherOutput(std::string* path);
};

// The question for an output file that exists; one line break, before
// "上書きしますか？".
std::string OverwriteQuestion(bool protectedInput, const std::string& outputPath);

// A filter in the form "NAME|PATTERN|...|" as the common file dialogs want
// it: each '|' a NUL, ended by a second NUL. A '|' that is the second byte
// of a double-byte character of codePage is kept.
std::string FileDialogFilter(const std::string& filter, unsigned codePage);

}  // namespace qn
