#include "ui/ProgressDlg.h"

#include <commctrl.h>
#include <process.h>

#include "engine/ProgressText.h"
#include "engine/CryptEngine.h"
#include "platform/Language.h"
#include "res/resource.h"
#include "settings/SetData.h"

namespace qn {

namespace {

bool IsEndState(int32_t state)
{
    return state == ES_CANCELLED || state == ES_STOPPED || state == ES_FINISHED;
}

}  // namespace

CQNProgressDlg::CQNProgressDlg(HWND parent) : CDialog(IDD_PROGRESS, parent), m_pEngine(new CCryptEngine) {}

CQNProgressDlg::~CQNProgressDlg()
{
    if (m_hWorker != nullptr) {
        // The engine may still be removing an unfinished output after it
        // has entered its end state; it must outlive the worker.
        WaitForSingleObject(m_hWorker, INFINITE);
        CloseHandle(m_hWorker);
    }
    if (m_bWaitCursor) EndWaitCursor();
}

void CQNProgressDlg::DoDataExchange(bool)
{
    m_progress = GetItem(IDC_PROGRESS_BAR);
    m_btnStop = GetItem(IDC_PROGRESS_STOP);
}

BOOL CQNProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Neither the close box nor Alt+F4 closes the window.
    const HMENU systemMenu = GetSystemMenu(GetSafeHwnd(), FALSE);
    if (systemMenu != nullptr) EnableMenuItem(systemMenu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    SendMessageW(m_progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageW(m_progress, PBM_SETPOS, 0, 0);
    m_nLastState = ES_IDLE;
    m_pEngine->SetState(ES_IDLE);
    // Nothing writes the direction while the job runs; it is read once.
    m_bDecrypting = g_pSetData->IsProtectedInput() != 0;
    SetTimer(GetSafeHwnd(), TIMER_PROGRESS, TIMER_PROGRESS_MS, nullptr);
    // The worker starts once the window is up.
    PostMessageW(GetSafeHwnd(), WM_QN_START, 0, 0);
    return TRUE;
}

bool CQNProgressDlg::OnCommand(WORD id, WORD notifyCode)
{
    if (id == IDC_PROGRESS_STOP) {
        if (notifyCode == BN_CLICKED) OnButton();
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

bool CQNProgressDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    switch (message) {
    case WM_QN_START:
        StartWorker();
        *result = 0;
        return true;
    case WM_TIMER:
        if (wParam == TIMER_PROGRESS) OnTimerTick();
        return false;
    default:
        return false;
    }
}

void CQNProgressDlg::OnOK()
{
    if (WorkerReturned()) CDialog::OnCancel();
}

void CQNProgressDlg::OnCancel()
{
    if (WorkerReturned()) CDialog::OnCancel();
}

unsigned __stdcall CQNProgressDlg::WorkerProc(void* param)
{
    static_cast<CCryptEngine*>(param)->RunJob();
    return 0;
}

void CQNProgressDlg::StartWorker()
{
    if (m_hWorker != nullptr || m_bNoWorker) return;  // one job, one worker
    const uintptr_t thread = _beginthreadex(nullptr, 0, WorkerProc, m_pEngine.get(), CREATE_SUSPENDED, nullptr);
    if (thread == 0) {
        // No job runs; the engine shows the error and enters ES_STOPPED,
        // which the next tick shows.
        m_bNoWorker = true;
        m_pEngine->ReportError(ERR_UNEXPECTED);
        return;
    }
    m_hWorker = reinterpret_cast<HANDLE>(thread);
    SetThreadPriority(m_hWorker, THREAD_PRIORITY_LOWEST);
    ResumeThread(m_hWorker);
}

bool CQNProgressDlg::WorkerReturned() const
{
    if (m_bNoWorker) return true;
    return m_hWorker != nullptr && WaitForSingleObject(m_hWorker, 0) == WAIT_OBJECT_0;
}

void CQNProgressDlg::OnTimerTick()
{
    if (m_bFinal) return;
    // Asked before the state is read: a worker that has returned has left
    // its last state.
    const bool returned = WorkerReturned();
    const int32_t state = m_pEngine->GetState();
    if (state != m_nLastState) {
        OnStateChanged(state);
        m_nLastState = state;
    }
    if (m_nLastState != ES_STOPPED && m_nLastState != ES_FINISHED) {
        SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(m_pEngine->GetPercent()), 0);
    }
    // A job that returned without an end state can still be closed.
    if (returned && !m_bFinal) ShowFinal();
}

void CQNProgressDlg::OnStateChanged(int32_t state)
{
    const char* text = ProgressStateText(state, m_bDecrypting);
    if (text == nullptr) return;  // ES_IDLE and unknown values change nothing
    switch (state) {
    case ES_RUNNING:
    case ES_VERIFYING:
    case ES_FINISHING:
        // One wait cursor however many working states follow one another.
        if (!m_bWaitCursor) {
            BeginWaitCursor();
            m_bWaitCursor = true;
        }
        break;
    default:
        break;
    }
    SetItemText(IDC_PROGRESS_TEXT, text);
    switch (state) {
    case ES_CANCELLED:
        ShowFinal();
        break;
    case ES_STOPPED:
        SendMessageW(m_progress, PBM_SETPOS, 0, 0);
        ShowFinal();
        break;
    case ES_FINISHED:
        SendMessageW(m_progress, PBM_SETPOS, 100, 0);
        ShowFinal();
        break;
    case ES_RUNNING:
        EnableWindow(m_btnStop, TRUE);
        break;
    default:  // ES_PREPARING, ES_VERIFYING, ES_FINISHING
        EnableWindow(m_btnStop, FALSE);
        break;
    }
}

void CQNProgressDlg::OnButton()
{
    const int32_t state = m_pEngine->GetState();
    if (IsEndState(state) || m_bFinal) {
        CDialog::OnCancel();
    } else if (state == ES_RUNNING) {
        // The engine ends the pass and enters ES_CANCELLED; a later tick
        // shows it.
        m_pEngine->RequestStop();
    }
}

void CQNProgressDlg::ShowFinal()
{
    if (m_bWaitCursor) {
        EndWaitCursor();
        m_bWaitCursor = false;
    }
    SetItemText(IDC_PROGRESS_STOP, Tr("Close"));
    KillTimer(GetSafeHwnd(), TIMER_PROGRESS);
    EnableWindow(m_btnStop, TRUE);
    m_bFinal = true;
}

}  // namespace qn
