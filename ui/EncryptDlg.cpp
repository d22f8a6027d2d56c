#include "ui/EncryptDlg.h"

#include <shellapi.h>

#include <vector>

#include "app/WindowMode.h"
#include "engine/Secret.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "res/resource.h"
#include "settings/SetData.h"
#include "ui/AboutDlg.h"
#include "ui/DetailDlg.h"
#include "ui/ProgressDlg.h"
#include "ui/FileDialog.h"

namespace qn {

namespace {

constexpr int GENERATED_PASSWORD_LENGTH = 16;
constexpr int PASSWORD_EDIT_LIMIT = 32;  // characters
constexpr int PICTURE_WIDTH = 270;
constexpr int PICTURE_HEIGHT = 90;

const char* const OPEN_FILTER = "TEXT(*.txt)|*.txt|QNDL(*.qndl)|*.qndl|全て(*.*)|*.*||";
// Leads from the picture frame to its window.
const char* const PICTURE_OWNER = "QuindelPictureOwner";

HINSTANCE Instance()
{
    return GetModuleHandleA(nullptr);
}

}  // namespace

CQNEncryptDlg::CQNEncryptDlg(const std::string& commandTail)
    : CDialog(IDD_QNENCRYPT_DIALOG), m_strCommandTail(commandTail)
{
    g_pSetData = new CSetData;
    // A failed draw leaves the record without a password; the start button
    // tries again before it would run without one.
    if (g_pSetData->GetNoPassword() == 1) g_pSetData->GeneratePassword(GENERATED_PASSWORD_LENGTH);
    m_hIcon = LoadIconA(Instance(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    m_hSmallIcon = static_cast<HICON>(LoadImageA(Instance(), MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

CQNEncryptDlg::~CQNEncryptDlg()
{
    // Deleting the record writes the settings file.
    delete g_pSetData;
    g_pSetData = nullptr;
    if (m_hSmallIcon != nullptr) DestroyIcon(m_hSmallIcon);
}

void CQNEncryptDlg::DoDataExchange(bool save)
{
    if (m_editPassword == nullptr) m_editPassword = GetItem(IDC_PASSWORD);
    if (m_stPicture == nullptr) {
        m_stPicture = GetItem(IDC_PICTURE);
        if (m_stPicture != nullptr) {
            SetPropA(m_stPicture, PICTURE_OWNER, this);
            m_pfnPictureProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(m_stPicture, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PictureProc)));
        }
    }
    if (save) {
        m_bUsePassword = IsDlgButtonChecked(GetSafeHwnd(), IDC_USE_PASSWORD) == BST_CHECKED ? 1 : 0;
    } else {
        CheckDlgButton(GetSafeHwnd(), IDC_USE_PASSWORD, m_bUsePassword != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
}

bool CQNEncryptDlg::PreTranslateMessage(MSG* msg)
{
    return m_hAccel != nullptr && TranslateAcceleratorA(GetSafeHwnd(), m_hAccel, msg) != 0;
}

BOOL CQNEncryptDlg::OnInitDialog()
{
    SetMainWindow(GetSafeHwnd());
    CDialog::OnInitDialog();

    char aboutItem[256] = {};
    if (LoadStringA(Instance(), IDS_ABOUTBOX, aboutItem, sizeof aboutItem) > 0) {
        const HMENU systemMenu = GetSystemMenu(GetSafeHwnd(), FALSE);
        if (systemMenu != nullptr) {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutItem);
        }
    }
    m_hAccel = LoadAcceleratorsA(Instance(), MAKEINTRESOURCEA(IDR_ACCELERATOR));
    SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(m_hSmallIcon != nullptr ? m_hSmallIcon : m_hIcon));
    SendMessageA(m_editPassword, EM_LIMITTEXT, PASSWORD_EDIT_LIMIT, 0);
    // Takes effect once the window is up.
    PostMessageA(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_editPassword), TRUE);

    std::vector<std::string> names;
    if (ReadFileArguments(m_strCommandTail, &names) == 1) {
        if (names.size() == 1) {
            if (g_pSetData->CheckInputFile(names.front()) == 0) {
                RefreshPasswordControls();
                UpdateStartButton();
                ShowFileName();
            }
        } else {
            CurrentPrompt().ShowMessage(MSG_SEVERAL_FILES);
        }
    }
    return TRUE;
}

bool CQNEncryptDlg::OnCommand(WORD id, WORD notifyCode)
{
    switch (id) {
    case IDC_START:
        OnStart();
        return true;
    case ID_FILE_OPEN:
        OnOpenFile();
        return true;
    case ID_FILE_QUIT:
        OnCancel();
        return true;
    case ID_HELP_ABOUT: {
        CAboutDlg about;
        about.DoModal();
        return true;
    }
    case ID_OPTION_DETAIL: {
        // Neither setting is shown here, so nothing is refreshed afterwards.
        CQNDetailDlg detail;
        detail.DoModal();
        return true;
    }
    case ID_HELP_README:
        OnReadme();
        return true;
    case IDC_USE_PASSWORD:
        if (notifyCode == BN_CLICKED) OnUsePasswordClicked();
        return true;
    default:
        return CDialog::OnCommand(id, notifyCode);
    }
}

bool CQNEncryptDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            CAboutDlg about;
            about.DoModal();
            *result = 0;
            return true;
        }
        return false;
    case WM_PAINT:
        if (IsIconic(GetSafeHwnd())) {
            OnPaint();
            *result = 0;
            return true;
        }
        DrawPicture();
        return false;
    case WM_QUERYDRAGICON:
        *result = reinterpret_cast<LRESULT>(m_hIcon);
        return true;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        *result = 0;
        return true;
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
        DrawPicture();
        return false;
    default:
        return false;
    }
}

// Minimised: the icon in the middle of the client area.
void CQNEncryptDlg::OnPaint()
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(GetSafeHwnd(), &paint);
    SendMessageA(GetSafeHwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(GetSafeHwnd(), &client);
    const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(GetSafeHwnd(), &paint);
}

void CQNEncryptDlg::OnStart()
{
    {
        CQNProgressDlg progress;
        if (!StoreJobPassword()) return;
        progress.DoModal();
        // Leaving the block waits for the job's worker thread and destroys
        // the engine: the job record is the window's alone again after it.
    }
    ClearPasswordEdit();
    DrawPicture();
    UpdateData(false);
}

bool CQNEncryptDlg::StoreJobPassword()
{
    // Secret: the typed password. The edit takes at most 32 characters,
    // 64 bytes in the Japanese code page.
    char typed[128] = {};
    WipeOnExit wipeTyped(typed, sizeof typed);
    const int got = GetWindowTextA(m_editPassword, typed, sizeof typed);
    const std::size_t typedLength = got > 0 ? static_cast<std::size_t>(got) : 0;

    const bool decrypting = g_pSetData->IsProtectedInput() != 0;
    const bool noPassword = g_pSetData->GetNoPassword() == 1;
    bool generatedReady = true;
    if (!decrypting && noPassword) {
        SecretString current(g_pSetData->GetPassword());
        generatedReady = !current.text.empty() || g_pSetData->GeneratePassword(GENERATED_PASSWORD_LENGTH) == 0;
    }
    const StartDecision decision = DecideStart(decrypting, noPassword, generatedReady, typedLength);
    if (decision.refusal != nullptr) {
        // The edit keeps its text, so that it can be corrected.
        CurrentPrompt().ShowMessage(decision.refusal);
        return false;
    }
    if (decision.password == JobPassword::Typed) {
        SecretString text(std::string(typed, typedLength));
        g_pSetData->SetPassword(text.text);
    } else if (decision.password == JobPassword::Empty) {
        g_pSetData->SetPassword(std::string());
    }
    // The record holds the password now; the window keeps no copy.
    ClearPasswordEdit();
    return true;
}

void CQNEncryptDlg::OnOpenFile()
{
    std::string path;
    if (!ShowFileDialog({FileDialogMode::Open, GetSafeHwnd(), OPEN_FILTER, "*.txt", "txt"}, &path)) return;

    // A file that is refused leaves the previous one in force; the check
    // has shown why.
    g_pSetData->CheckInputFile(path);
    RefreshAfterFileChoice();
}

void CQNEncryptDlg::OnDropFiles(HDROP drop)
{
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count > 1) {
        CurrentPrompt().ShowMessage(MSG_SEVERAL_FILES);
    } else if (count == 1) {
        // The whole path, however long: the input check refuses one that is
        // too long, where a path cut short could name another file.
        const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
        std::string path(length + 1, '\0');
        const UINT got = DragQueryFileA(drop, 0, &path[0], length + 1);
        path.resize(got);
        g_pSetData->CheckInputFile(path);
    }
    DragFinish(drop);
    RefreshAfterFileChoice();
    SetForegroundWindow(GetSafeHwnd());
}

void CQNEncryptDlg::RefreshAfterFileChoice()
{
    UpdateStartButton();
    DrawPicture();
    ShowFileName();
    ClearPasswordEdit();
    m_bUsePassword = 0;
    RefreshPasswordControls();
    UpdateData(false);
}

// Notepad with the Readme beside the executable. The application is named
// by its full path and both paths are quoted, so that a folder with spaces
// cannot make the system start another program.
void CQNEncryptDlg::OnReadme()
{
    char module[MAX_PATH] = {};
    const DWORD moduleLength = GetModuleFileNameA(nullptr, module, MAX_PATH);
    if (moduleLength == 0 || moduleLength >= MAX_PATH) return;  // unknown, or cut short
    std::string folder(module, moduleLength);
    const std::size_t separator = FindLastChar(folder, '\\', ProcessCodePage());
    if (separator == std::string::npos) return;
    folder.erase(separator + 1);
    const std::string readme = folder + "Readme.txt";

    char windows[MAX_PATH] = {};
    const UINT windowsLength = GetWindowsDirectoryA(windows, MAX_PATH);
    if (windowsLength == 0 || windowsLength >= MAX_PATH) return;
    std::string notepad(windows, windowsLength);
    if (notepad.back() != '\\') notepad += '\\';  // only a drive's root ends in one
    notepad += "notepad.exe";

    const std::string command = "\"" + notepad + "\" \"" + readme + "\"";
    std::vector<char> commandLine(command.begin(), command.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(notepad.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void CQNEncryptDlg::OnUsePasswordClicked()
{
    UpdateData(true);
    RefreshPasswordControls();
    UpdateData(true);
}

void CQNEncryptDlg::UpdateStartButton()
{
    SetItemText(IDC_START, g_pSetData->IsProtectedInput() != 0 ? "復号" : "暗号化");
}

void CQNEncryptDlg::ShowFileName()
{
    SetItemText(IDC_FILE_NAME, g_pSetData->GetInputFileName());
}

void CQNEncryptDlg::EnablePasswordEdit(bool enable)
{
    EnableItem(IDC_PASSWORD_LABEL, enable);
    EnableWindow(m_editPassword, enable ? TRUE : FALSE);
    if (!enable) ClearPasswordEdit();
}

void CQNEncryptDlg::RefreshPasswordControls()
{
    g_pSetData->SetNoPassword(m_bUsePassword == 0 ? 1 : 0);
    if (g_pSetData->IsProtectedInput() == 1) {
        // A password can always be typed for a protected file; it is used
        // only when the box is ticked.
        EnableItem(IDC_PASSWORD_LABEL, true);
        EnableWindow(m_editPassword, TRUE);
        return;
    }
    EnablePasswordEdit(m_bUsePassword != 0);
    if (g_pSetData->GetNoPassword() == 1) g_pSetData->GeneratePassword(GENERATED_PASSWORD_LENGTH);
}

void CQNEncryptDlg::ClearPasswordEdit()
{
    // The control keeps its text in a buffer of its own. A text of the same
    // length written first replaces the characters where they are (the
    // buffer does not shrink), so that emptying it leaves none behind.
    const int length = GetWindowTextLengthA(m_editPassword);
    if (length > 0) SetWindowTextA(m_editPassword, std::string(static_cast<std::size_t>(length), ' ').c_str());
    SetWindowTextA(m_editPassword, "");
}

void CQNEncryptDlg::DrawPicture()
{
    if (m_stPicture == nullptr) return;
    const HDC dc = GetDC(m_stPicture);
    if (dc == nullptr) return;
    RECT client;
    GetClientRect(m_stPicture, &client);
    // The device context's own pen and brush: a black outline, white inside.
    Rectangle(dc, client.left, client.top, client.right, client.bottom);

    const UINT id = g_pSetData->IsProtectedInput() == 0 ? IDB_ENCRYPT : IDB_DECRYPT;
    const HBITMAP bitmap = LoadBitmapA(Instance(), MAKEINTRESOURCEA(id));
    if (bitmap != nullptr) {
        const HDC memory = CreateCompatibleDC(dc);
        if (memory != nullptr) {
            const HGDIOBJ previous = SelectObject(memory, bitmap);
            // What exceeds the frame is clipped.
            BitBlt(dc, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, memory, 0, 0, SRCCOPY);
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        DeleteObject(bitmap);
    }
    ReleaseDC(m_stPicture, dc);
}

LRESULT CALLBACK CQNEncryptDlg::PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CQNEncryptDlg*>(GetPropA(hwnd, PICTURE_OWNER));
    if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
    const WNDPROC original = self->m_pfnPictureProc;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropA(hwnd, PICTURE_OWNER);
        return CallWindowProcA(original, hwnd, message, wParam, lParam);
    }
    const LRESULT result = CallWindowProcA(original, hwnd, message, wParam, lParam);
    // The frame has painted itself; the picture goes over it.
    if (message == WM_PAINT) self->DrawPicture();
    return result;
}

}  // namespace qn
