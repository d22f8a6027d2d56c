#include "ui/Dialog.h"

#include <atomic>
#include <vector>

#include "platform/Text.h"

namespace qn {

namespace {

std::atomic<HWND> g_mainWindow{nullptr};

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

CDialog::CDialog(UINT templateId, HWND parent) : m_nTemplateId(templateId), m_hWndParent(parent) {}

INT_PTR CDialog::DoModal()
{
    const HWND owner = m_hWndParent != nullptr ? m_hWndParent : DefaultOwner();
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nTemplateId), owner,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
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
    const int length = GetWindowTextLengthA(item);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(item, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

void CDialog::SetItemText(int id, const std::string& text)
{
    SetDlgItemTextA(m_hWnd, id, text.c_str());
}

// Places the dialog over the middle of its owner, or of the screen's work
// area when it has none, kept inside the work area.
void CDialog::CenterOverOwner()
{
    RECT dialog;
    if (!GetWindowRect(m_hWnd, &dialog)) return;
    RECT area;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return;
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

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        const BOOL focusDefault = self->OnInitDialog();
        self->CenterOverOwner();
        return focusDefault;
    }
    auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (self == nullptr) return FALSE;
    if (message == WM_COMMAND) return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    return FALSE;
}

}  // namespace qn
