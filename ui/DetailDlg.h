// The settings dialog (template 133): the cipher, the output folder and
// whether files with a password get the strong version (Argon2id). On
// "設定" (OK) all go into the job record g_pSetData, in force for the next
// job at once and saved with the record at the end of the run. Cancel
// changes nothing. A fourth box adds the program to Explorer or removes
// it; that state is the registry's own, read when the dialog opens and
// changed on OK only when the box was changed.
#pragma once

#include <string>

#include "ui/Dialog.h"

namespace qn {

class CQNDetailDlg : public CDialog {
public:
    explicit CQNDetailDlg(HWND parent = nullptr);

    std::string m_strFolder;  // exchanged with the edit 1014

protected:
    void DoDataExchange(bool save) override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD notifyCode) override;
    void OnOK() override;

private:
    void OnBrowse();
    void ApplyExplorer();

    bool m_bExplorerShown = false;  // the box's state when the dialog opened

    HWND m_cboCipher = nullptr;  // 1012
};

// The cipher list's entries; their sorted order gives the cipher numbers
// of the job record (0 AES-128-CBC, 1 AES-256-CBC).
extern const char* const CIPHER_NAMES[2];

}  // namespace qn
