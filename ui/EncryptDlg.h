// The main window of window mode (template 102): the user picks one file
// (open command, drag and drop, or the program's command line), decides
// whether to use a password, and presses the start button, which runs the
// job in the progress window. The menu opens the settings dialog, the
// version dialog and the Readme.
//
// The window keeps no job data of its own: every choice goes into the job
// record g_pSetData, which the window creates (loading the settings) and
// deletes (saving them).
#pragma once

#include <string>

#include "ui/Dialog.h"

#include <shellapi.h>

namespace qn {

class CQNEncryptDlg : public CDialog {
public:
    // commandTail: the program's command line after the program name; it
    // may name the file to select.
    explicit CQNEncryptDlg(const std::string& commandTail = std::string());
    ~CQNEncryptDlg() override;

protected:
    void DoDataExchange(bool save) override;
    bool PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD notifyCode) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnStart();
    // Puts the password of the job into the record and wipes the edit;
    // false when the job is refused (the message has been shown).
    bool StoreJobPassword();
    void OnOpenFile();
    void OnEdit();
    void OnDropFiles(HDROP drop);
    void OnReadme();
    void OnUsePasswordClicked();
    void OnPaint();
    // After a file was opened or dropped: the window shown from the record
    // again and the password part reset.
    void RefreshAfterFileChoice();

    void UpdateStartButton();
    // File > Edit and File > Change Password are enabled while a protected
    // file is selected.
    void UpdateEditCommand();
    void ShowFileName();
    void EnablePasswordEdit(bool enable);
    void RefreshPasswordControls();
    void DrawPicture();
    // Empties the password edit, first overwriting what it holds.
    void ClearPasswordEdit();

    // The picture frame draws its picture again whenever it paints itself.
    static LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_editPassword = nullptr;  // 1011
    HWND m_stPicture = nullptr;     // 1022
    int m_bUsePassword = 0;         // the box 1027
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HACCEL m_hAccel = nullptr;
    WNDPROC m_pfnPictureProc = nullptr;
    std::string m_strCommandTail;
};

}  // namespace qn
