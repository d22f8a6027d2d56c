// The error dialog in which a job shows its one error (template 137).
#pragma once

#include <string>

#include "ui/Dialog.h"

namespace qn {

class CQNErrorDlg : public CDialog {
public:
    explicit CQNErrorDlg(HWND parent = nullptr);

    std::string m_strMessage;  // shown in the label 1019

protected:
    void DoDataExchange(bool save) override;
    bool OnCommand(WORD id, WORD notifyCode) override;
};

// Shows text in the error dialog and waits until it is closed ("中止",
// Enter or Esc).
void ShowErrorDialog(const std::string& text);

}  // namespace qn
