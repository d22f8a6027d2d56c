#include "ui/Dialog.h"

#include <atomic>
#include <vector>

#include "platform/Text.h"
#include "platform/WideText.h"
#include "ui/DialogText.h"

namespace qn {

namespace {

std::atomic<HWND> g_mainWindow{nullptr};

// Marks the windows of our dialogs and leads from a window to its CDialog.
const wchar_t* const DIALOG_PROPERTY = L"QuindelDialog";

// Per thread: the message-filter hook and how many of our modal dialogs
// run on the thread; the wait cursor's count.
thread_local HHOOK t_filterHook = nullptr;
thread_local int t_modalDepth = 0;
thread_local int t_waitCursor = 0;

}  // namespace

void SetMainWindow(HWND hwnd)
{
    g_mainWindow.store(hwnd);
}

HWND GetMainWindow()
{
    return g_mainWindow.load();
}

HWND DefaultOwner()
{
    const HWND main = g_mainWindow.load();
    if (main == nullptr || !IsWindow(main)) return nullptr;
    return GetLastActivePopup(main);
}

void BeginWaitCursor()
{
    ++t_waitCursor;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void EndWaitCursor()
{
    if (t_waitCursor > 0 && --t_waitCursor == 0) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

CDialog::CDialog(UINT templateId, HWND parent) : m_nTemplateId(templateId), m_hWndParent(parent) {}

INT_PTR CDialog::DoModal()
{
    const HWND owner = m_hWndParent != nullptr ? m_hWndParent : DefaultOwner();
    if (t_modalDepth++ == 0) t_filterHook = SetWindowsHookExW(WH_MSGFILTER, MessageFilter, nullptr, GetCurrentThreadId());
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nTemplateId), owner,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
    if (--t_modalDepth == 0 && t_filterHook != nullptr) {
        UnhookWindowsHookEx(t_filterHook);
        t_filterHook = nullptr;
    }
    m_hWnd = nullptr;
    return result;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(false);
    return TRUE;
}

void CDialog::DoDataExchange(bool) {}

bool CDialog::OnCommand(WORD id, WORD)
{
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    default:
        return false;
    }
}

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*)
{
    return false;
}

bool CDialog::PreTranslateMessage(MSG*)
{
    return false;
}

void CDialog::OnOK()
{
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(INT_PTR result)
{
    ::EndDialog(m_hWnd, result);
}

std::string CDialog::GetItemText(int id) const
{
    const HWND item = GetDlgItem(m_hWnd, id);
    if (item == nullptr) return std::string();
    const int length = GetWindowTextLengthW(item);
    if (length <= 0) return std::string();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(item, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return Utf8(text);
}

void CDialog::SetItemText(int id, const std::string& text)
{
    SetDlgItemTextW(m_hWnd, id, Wide(text).c_str());
}

// Places the dialog over the middle of its owner, or of the screen's work
// area when it has none, kept inside the work area.
void CDialog::CenterOverOwner()
{
    RECT dialog;
    if (!GetWindowRect(m_hWnd, &dialog)) return;
    RECT area;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return;
    RECT around = area;
    const HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &around);
    const LONG width = dialog.right - dialog.left;
    const LONG height = dialog.bottom - dialog.top;
    LONG left = (around.left + around.right - width) / 2;
    LONG top = (around.top + around.bottom - height) / 2;
    if (left + width > area.right) left = area.right - width;
    if (top + height > area.bottom) top = area.bottom - height;
    if (left < area.left) left = area.left;
    if (top < area.top) top = area.top;
    SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CDialog::MessageFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX && lParam != 0) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        // Messages are retrieved by the thread of their window, so a dialog
        // found here runs on this thread.
        const HWND root = msg->hwnd != nullptr ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
        auto* dialog = root != nullptr ? static_cast<CDialog*>(GetPropW(root, DIALOG_PROPERTY)) : nullptr;
        // A modeless window that one of our dialogs owns (the editor's find
        // dialog) is the owner's to handle.
        if (dialog == nullptr && root != nullptr) {
            const HWND owner = GetWindow(root, GW_OWNER);
            if (owner != nullptr) dialog = static_cast<CDialog*>(GetPropW(owner, DIALOG_PROPERTY));
        }
        if (dialog != nullptr && dialog->PreTranslateMessage(msg)) return 1;
    }
    return CallNextHookEx(t_filterHook, code, wParam, lParam);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        SetPropW(hwnd, DIALOG_PROPERTY, self);
        self->m_hWnd = hwnd;
        // Before the dialog fills in texts of its own (names, paths), which
        // are never looked up in the catalog.
        TranslateDialog(hwnd, self->m_nTemplateId);
        const BOOL focusDefault = self->OnInitDialog();
        self->CenterOverOwner();
        return focusDefault;
    }
    auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr) return FALSE;
    switch (message) {
    case WM_COMMAND:
        return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_SETCURSOR:
        if (t_waitCursor > 0) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        break;
    case WM_NCDESTROY:
        RemovePropW(hwnd, DIALOG_PROPERTY);
        break;
    default:
        break;
    }
    LRESULT result = 0;
    if (!self->OnMessage(message, wParam, lParam, &result)) return FALSE;
    switch (message) {
    // The messages whose result a dialog procedure returns itself.
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
        return static_cast<INT_PTR>(result);
    default:
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

}  // namespace qn
