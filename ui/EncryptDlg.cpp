#include "ui/EncryptDlg.h"

#include <shellapi.h>

#include <vector>

#include "settings/WindowMode.h"
#include "crypto/Secret.h"
#include "platform/Prompt.h"
#include "platform/FileText.h"
#include "platform/Language.h"
#include "platform/Text.h"
#include "platform/WideText.h"
#include "res/resource.h"
#include "settings/SetData.h"
#include "ui/AboutDlg.h"
#include "ui/DetailDlg.h"
#include "ui/EditorDlg.h"
#include "ui/ProgressDlg.h"
#include "ui/ProtectedFileIo.h"
#include "ui/FileDialog.h"
#include "ui/RekeyDlg.h"

namespace qn {

namespace {

constexpr int GENERATED_PASSWORD_LENGTH = 16;
constexpr int PASSWORD_EDIT_LIMIT = 32;  // characters
constexpr int PICTURE_WIDTH = 270;
constexpr int PICTURE_HEIGHT = 90;

// The open dialog's filter: "NAME|PATTERN|...|" (ui/FileDialog.h).
const char* const OPEN_FILTER = N_("Text files (*.txt)|*.txt|Quindel files (*.qndl)|*.qndl|All files (*.*)|*.*||");
// Leads from the picture frame to its window.
const wchar_t* const PICTURE_OWNER = L"QuindelPictureOwner";

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

// The DPI that window is drawn for: its monitor's on Windows 10 and later
// (GetDpiForWindow, looked up, as older systems lack it), else that of its
// device context, the system's.
UINT WindowDpi(HWND window, HDC dc)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
    if (dpi != 0) return dpi;
    const int fromDc = GetDeviceCaps(dc, LOGPIXELSX);
    return fromDc > 0 ? static_cast<UINT>(fromDc) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

CQNEncryptDlg::CQNEncryptDlg(const std::string& commandTail)
    : CDialog(IDD_QNENCRYPT_DIALOG), m_strCommandTail(commandTail)
{
    g_pSetData = new CSetData;
    // A failed draw leaves the record without a password; the start button
    // tries again before it would run without one.
    if (g_pSetData->GetNoPassword() == 1) g_pSetData->GeneratePassword(GENERATED_PASSWORD_LENGTH);
    m_hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    m_hSmallIcon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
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
            SetPropW(m_stPicture, PICTURE_OWNER, this);
            m_pfnPictureProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(m_stPicture, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PictureProc)));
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
    return m_hAccel != nullptr && TranslateAcceleratorW(GetSafeHwnd(), m_hAccel, msg) != 0;
}

BOOL CQNEncryptDlg::OnInitDialog()
{
    SetMainWindow(GetSafeHwnd());
    CDialog::OnInitDialog();

    wchar_t aboutItem[256] = {};
    if (LoadStringW(Instance(), IDS_ABOUTBOX, aboutItem, 256) > 0) {
        const HMENU systemMenu = GetSystemMenu(GetSafeHwnd(), FALSE);
        if (systemMenu != nullptr) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            // The string table holds the English source text, as the templates do.
            AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, Wide(Tr(Utf8(aboutItem).c_str())).c_str());
        }
    }
    m_hAccel = LoadAcceleratorsW(Instance(), MAKEINTRESOURCEW(IDR_ACCELERATOR));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(GetSafeHwnd(), WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(m_hSmallIcon != nullptr ? m_hSmallIcon : m_hIcon));
    SendMessageW(m_editPassword, EM_LIMITTEXT, PASSWORD_EDIT_LIMIT, 0);
    // Takes effect once the window is up.
    PostMessageW(GetSafeHwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_editPassword), TRUE);

    std::vector<std::string> names;
    if (ReadFileArguments(m_strCommandTail, &names) == 1) {
        if (names.size() == 1) {
            if (g_pSetData->CheckInputFile(names.front()) == 0) {
                RefreshPasswordControls();
                UpdateStartButton();
                ShowFileName();
                UpdateEditCommand();
            }
        } else {
            CurrentPrompt().ShowMessage(Tr(MSG_SEVERAL_FILES));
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
    case ID_FILE_EDIT:
        OnEdit();
        return true;
    case ID_FILE_REKEY:
        if (g_pSetData->IsProtectedInput() == 1) ChangeProtectedFilePassword(GetSafeHwnd(), g_pSetData->GetInputPath());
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
    case WM_DPICHANGED:
        // Moved to a monitor of another scale, which only per-monitor v2
        // awareness is told (the manifest declares no v1): the dialog
        // manager rescales the dialog after this; the picture is drawn again
        // for the new scale.
        if (m_stPicture != nullptr) InvalidateRect(m_stPicture, nullptr, TRUE);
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
    SendMessageW(GetSafeHwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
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
    // Secret: the typed password. The edit takes at most 32 characters.
    wchar_t typed[64] = {};
    WipeOnExit wipeTyped(typed, sizeof typed);
    const int got = GetWindowTextW(m_editPassword, typed, 64);
    // The bytes that make the key are those of the Japanese code page,
    // on every system; a text it cannot hold is refused. Converted with no
    // text in between, so that no copy is left unwiped.
    SecretString key;
    const bool inCp932 = ToFileText(typed, got > 0 ? static_cast<std::size_t>(got) : 0, &key.text);

    const bool decrypting = g_pSetData->IsProtectedInput() != 0;
    const bool noPassword = g_pSetData->GetNoPassword() == 1;
    bool generatedReady = true;
    if (!decrypting && noPassword) {
        SecretString current(g_pSetData->GetPassword());
        generatedReady = !current.text.empty() || g_pSetData->GeneratePassword(GENERATED_PASSWORD_LENGTH) == 0;
    }
    const StartDecision decision = DecideStart(decrypting, noPassword, generatedReady, key.text, inCp932);
    if (decision.refusal != nullptr) {
        // The edit keeps its text, so that it can be corrected.
        CurrentPrompt().ShowMessage(decision.refusal);
        return false;
    }
    if (decision.password == JobPassword::Typed) {
        g_pSetData->SetPassword(key.text);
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
    if (!ShowFileDialog({FileDialogMode::Open, GetSafeHwnd(), Tr(OPEN_FILTER), "*.txt", "txt"}, &path)) return;

    // A file that is refused leaves the previous one in force; the check
    // has shown why.
    g_pSetData->CheckInputFile(path);
    RefreshAfterFileChoice();
}

void CQNEncryptDlg::OnDropFiles(HDROP drop)
{
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    if (count > 1) {
        CurrentPrompt().ShowMessage(Tr(MSG_SEVERAL_FILES));
    } else if (count == 1) {
        // The whole path, however long: the input check refuses one that is
        // too long, where a path cut short could name another file.
        const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        const UINT got = DragQueryFileW(drop, 0, &path[0], length + 1);
        path.resize(got);
        g_pSetData->CheckInputFile(Utf8(path));
    }
    DragFinish(drop);
    RefreshAfterFileChoice();
    SetForegroundWindow(GetSafeHwnd());
}

void CQNEncryptDlg::RefreshAfterFileChoice()
{
    UpdateStartButton();
    UpdateEditCommand();
    DrawPicture();
    ShowFileName();
    ClearPasswordEdit();
    m_bUsePassword = 0;
    RefreshPasswordControls();
    UpdateData(false);
}

// Notepad with the Readme beside the executable, the one in the user's
// language: Readme.txt in Japanese, Readme.en.txt in English. The
// application is named by its full path and both paths are quoted, so that
// a folder with spaces cannot make the system start another program.
void CQNEncryptDlg::OnReadme()
{
    wchar_t module[MAX_PATH] = {};
    const DWORD moduleLength = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (moduleLength == 0 || moduleLength >= MAX_PATH) return;  // unknown, or cut short
    std::wstring folder(module, moduleLength);
    const std::size_t separator = folder.rfind(L'\\');
    if (separator == std::wstring::npos) return;
    folder.erase(separator + 1);
    const std::wstring readme = folder + (JapaneseTexts() ? L"Readme.txt" : L"Readme.en.txt");

    wchar_t windows[MAX_PATH] = {};
    const UINT windowsLength = GetWindowsDirectoryW(windows, MAX_PATH);
    if (windowsLength == 0 || windowsLength >= MAX_PATH) return;
    std::wstring notepad(windows, windowsLength);
    if (notepad.back() != L'\\') notepad += L'\\';  // only a drive's root ends in one
    notepad += L"notepad.exe";

    const std::wstring command = L"\"" + notepad + L"\" \"" + readme + L"\"";
    std::vector<wchar_t> commandLine(command.begin(), command.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(notepad.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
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

// The editor opens a protected file, with the password of the edit when
// the box is ticked (else it asks for one, unless the file has its own).
void CQNEncryptDlg::OnEdit()
{
    if (g_pSetData->IsProtectedInput() != 1) return;  // the accelerator of a disabled item
    UpdateData(true);
    SecretString key;
    if (m_bUsePassword != 0) {
        // Secret: the typed password, as the start button takes it.
        wchar_t typed[64] = {};
        WipeOnExit wipeTyped(typed, sizeof typed);
        const int got = GetWindowTextW(m_editPassword, typed, 64);
        if (!ToFileText(typed, got > 0 ? static_cast<std::size_t>(got) : 0, &key.text)) {
            CurrentPrompt().ShowMessage(Tr(MSG_PASSWORD_NOT_CP932));
            return;
        }
    }
    EditProtectedFile(GetSafeHwnd(), g_pSetData->GetInputPath(), m_bUsePassword != 0 ? &key.text : nullptr);
}

void CQNEncryptDlg::UpdateEditCommand()
{
    const HMENU menu = GetMenu(GetSafeHwnd());
    if (menu == nullptr) return;
    const UINT state = MF_BYCOMMAND | (g_pSetData->IsProtectedInput() == 1 ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, ID_FILE_EDIT, state);
    EnableMenuItem(menu, ID_FILE_REKEY, state);
}

void CQNEncryptDlg::UpdateStartButton()
{
    SetItemText(IDC_START, g_pSetData->IsProtectedInput() != 0 ? Tr("Decrypt") : Tr("Encrypt"));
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
    WipeEditControl(m_editPassword);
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

    // At 96 DPI the picture is copied as it is; above, the picture drawn at
    // twice the size is shrunk to the window's scale (or copied, at 192),
    // so that it grows with the frame, which grows with the dialog's font.
    const UINT dpi = WindowDpi(m_stPicture, dc);
    const bool decrypting = g_pSetData->IsProtectedInput() != 0;
    const bool large = dpi > USER_DEFAULT_SCREEN_DPI;
    const UINT id = large ? (decrypting ? IDB_DECRYPT_200 : IDB_ENCRYPT_200) : (decrypting ? IDB_DECRYPT : IDB_ENCRYPT);
    const HBITMAP bitmap = LoadBitmapW(Instance(), MAKEINTRESOURCEW(id));
    if (bitmap != nullptr) {
        const HDC memory = CreateCompatibleDC(dc);
        if (memory != nullptr) {
            const HGDIOBJ previous = SelectObject(memory, bitmap);
            // What exceeds the frame is clipped.
            if (!large) {
                BitBlt(dc, 0, 0, PICTURE_WIDTH, PICTURE_HEIGHT, memory, 0, 0, SRCCOPY);
            } else {
                SetStretchBltMode(dc, HALFTONE);
                SetBrushOrgEx(dc, 0, 0, nullptr);
                StretchBlt(dc, 0, 0, MulDiv(PICTURE_WIDTH, dpi, USER_DEFAULT_SCREEN_DPI),
                           MulDiv(PICTURE_HEIGHT, dpi, USER_DEFAULT_SCREEN_DPI), memory, 0, 0, 2 * PICTURE_WIDTH,
                           2 * PICTURE_HEIGHT, SRCCOPY);
            }
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        DeleteObject(bitmap);
    }
    ReleaseDC(m_stPicture, dc);
}

LRESULT CALLBACK CQNEncryptDlg::PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<CQNEncryptDlg*>(GetPropW(hwnd, PICTURE_OWNER));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    const WNDPROC original = self->m_pfnPictureProc;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(hwnd, PICTURE_OWNER);
        return CallWindowProcW(original, hwnd, message, wParam, lParam);
    }
    const LRESULT result = CallWindowProcW(original, hwnd, message, wParam, lParam);
    // The frame has painted itself; the picture goes over it.
    if (message == WM_PAINT) self->DrawPicture();
    return result;
}

}  // namespace qn
