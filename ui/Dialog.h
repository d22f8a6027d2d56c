// The small dialog framework that the dialogs of Quindel are built on: a
// modal dialog over a resource template, its messages dispatched to
// members, and the data exchange of the dialog's fields with its controls.
// Texts are std::string holding bytes of the ANSI code page.
#pragma once

#include <windows.h>

#include <string>

namespace qn {

// The application's main window (window mode). A dialog opened without a
// parent is owned by the main window's last active pop-up, or by nothing
// when there is no main window (command-line mode). Read by the job's
// thread, written by the main thread.
void SetMainWindow(HWND hwnd);
HWND GetMainWindow();
HWND DefaultOwner();

class CDialog {
public:
    explicit CDialog(UINT templateId, HWND parent = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally; answers how it was closed (IDOK, IDCANCEL...),
    // or -1 when it could not be created.
    INT_PTR DoModal();
    HWND GetSafeHwnd() const { return m_hWnd; }

protected:
    // Default: puts the fields into the controls; true gives the focus to
    // the first control.
    virtual BOOL OnInitDialog();
    // Moves the fields into the controls (save false) or back (save true).
    virtual void DoDataExchange(bool save);
    // A command from a control or the keyboard; true when it was handled.
    // Default: IDOK runs OnOK, IDCANCEL (also Esc and the close box) OnCancel.
    virtual bool OnCommand(WORD id, WORD notifyCode);
    // Default: takes the controls' values into the fields, closes with IDOK.
    virtual void OnOK();
    // Default: closes with IDCANCEL.
    virtual void OnCancel();

    void UpdateData(bool save) { DoDataExchange(save); }
    void EndDialog(INT_PTR result);
    std::string GetItemText(int id) const;
    void SetItemText(int id, const std::string& text);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void CenterOverOwner();

    UINT m_nTemplateId;
    HWND m_hWndParent;
    HWND m_hWnd = nullptr;
};

}  // namespace qn
