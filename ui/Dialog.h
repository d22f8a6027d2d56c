// The small dialog framework that the dialogs of Quindel are built on: a
// modal dialog over a resource template, its messages dispatched to
// members, and the data exchange of the dialog's fields with its controls.
// Texts are UTF-8 std::string; the dialogs are wide (Unicode) windows, so
// that they show every text alike on every system. A template's texts (and
// its menu's) are shown in the user's language (ui/DialogText.h).
//
// Keyboard messages reach a dialog's PreTranslateMessage before the dialog
// manager handles them (so that a dialog can have accelerators): the modal
// loop of DialogBoxParamW offers every message it retrieves to the thread's
// message-filter hook (code MSGF_DIALOGBOX) first, and DoModal keeps such a
// hook on its thread while any of our dialogs runs there. The hook hands a
// message to the dialog whose window is, or holds, the message's window, or
// owns the modeless window that holds it.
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

// The wait cursor: between BeginWaitCursor and EndWaitCursor (counted) the
// dialogs of the calling thread show the hourglass wherever the mouse is
// over them. Dialogs of other threads (the error dialog of a job) keep the
// normal cursor.
void BeginWaitCursor();
void EndWaitCursor();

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
    // Any other message; true when handled, with *result its result (for
    // WM_QUERYDRAGICON and the like the value returned, else the message
    // result). false lets the dialog manager's default handling follow,
    // also after work done here. Default: not handled.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A message retrieved by a modal loop for this dialog or one of its
    // controls, before the dialog manager's keyboard handling; true when it
    // is consumed. Default: nothing is consumed.
    virtual bool PreTranslateMessage(MSG* msg);

    void UpdateData(bool save) { DoDataExchange(save); }
    void EndDialog(INT_PTR result);
    std::string GetItemText(int id) const;
    void SetItemText(int id, const std::string& text);
    HWND GetItem(int id) const { return GetDlgItem(m_hWnd, id); }
    void EnableItem(int id, bool enable) { EnableWindow(GetItem(id), enable ? TRUE : FALSE); }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);
    void CenterOverOwner();

    UINT m_nTemplateId;
    HWND m_hWndParent;
    HWND m_hWnd = nullptr;
};

}  // namespace qn
