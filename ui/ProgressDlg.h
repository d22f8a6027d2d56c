// The progress window (template 129): runs one job of window mode. It owns
// the job's engine, runs the engine's RunJob on a worker thread at the
// lowest priority, and polls the engine's state and percent every 10 ms: a
// status line, a bar, and one button that stops the job and, once the job
// has ended, closes the window.
//
// Threads: the engine's state, percent and stop request are the only data
// the two threads share (atomics of the engine). The worker thread's
// handle is kept, so that the window closes by Enter or Esc only after the
// worker has returned, and the engine is destroyed only after that.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/Dialog.h"

class CCryptEngine;

namespace qn {

// Posted by the window to itself once it is up: start the worker.
constexpr UINT WM_QN_START = WM_USER + 1;
// The polling timer: id and period.
constexpr UINT_PTR TIMER_PROGRESS = 1;
constexpr UINT TIMER_PROGRESS_MS = 10;

class CQNProgressDlg : public CDialog {
public:
    explicit CQNProgressDlg(HWND parent = nullptr);
    // Waits for the worker thread, then destroys the engine.
    ~CQNProgressDlg() override;

protected:
    void DoDataExchange(bool save) override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD notifyCode) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // Enter and Esc (and the close box, greyed) close the window only once
    // the worker has returned.
    void OnOK() override;
    void OnCancel() override;

private:
    // The worker thread: runs the engine given as param; returns 0.
    static unsigned __stdcall WorkerProc(void* param);
    void StartWorker();
    void OnTimerTick();
    void OnStateChanged(int32_t state);
    void OnButton();
    // The job has ended for good: "閉じる", no more polling.
    void ShowFinal();
    bool WorkerReturned() const;

    HWND m_progress = nullptr;  // 1004
    HWND m_btnStop = nullptr;   // 1003
    std::unique_ptr<CCryptEngine> m_pEngine;
    int32_t m_nLastState = 0;
    HANDLE m_hWorker = nullptr;
    // The worker could not be started; the failure has been reported.
    bool m_bNoWorker = false;
    bool m_bDecrypting = false;
    bool m_bWaitCursor = false;
    bool m_bFinal = false;
};

}  // namespace qn
