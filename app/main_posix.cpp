// qndld for Linux: the command-line mode as a console tool.
//
// Messages go to standard error as "qndld: TEXT", the help to standard
// output. The overwrite question is answered on standard input; the end of
// input declines, so a script never hangs and never overwrites by accident.
// SIGINT and SIGTERM during a job are the stop button.
#include <libintl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Options.h"
#include "app/ProgressText.h"
#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "platform/File.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/SetData.h"

namespace {

const char* const PROGRAM = "qndld";

// A pipe that the signal thread writes to, so that a pending read of the
// user's answer ends when a stop is requested.
int g_stopPipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};

// Everything written to the terminal goes through here, so that the
// progress line is cleared before a message and redrawn after it.
class Console {
public:
    void Message(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ClearProgressLocked();
        std::fprintf(stderr, "%s: %s\n", PROGRAM, text.c_str());
        std::fflush(stderr);
    }

    void Raw(FILE* f, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ClearProgressLocked();
        std::fputs(text.c_str(), f);
        std::fflush(f);
    }

    void Progress(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        m_progressShown = true;
    }

    void EndProgress()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_progressShown) std::fputc('\n', stderr);
        m_progressShown = false;
    }

private:
    void ClearProgressLocked()
    {
        if (m_progressShown) std::fputs("\r\033[K", stderr);
        m_progressShown = false;
    }

    std::mutex m_mutex;
    bool m_progressShown = false;
};

Console g_console;

// One line from standard input without its line end; false at the end of
// input or when a stop was requested.
bool ReadAnswer(std::string* line)
{
    line->clear();
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents || g_stopRequested) return false;
        char c;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') {
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return true;
        }
        line->push_back(c);
    }
}

// A path typed at the question, taken from the current folder when it is
// relative, as the save-as dialog gives a full path; empty when the current
// folder cannot be told.
std::string FromCurrentFolder(const std::string& path)
{
    if (path.front() == '/') return path;
    char* folder = getcwd(nullptr, 0);
    if (!folder) return std::string();
    std::string full = folder;
    std::free(folder);
    return (full == "/" ? full : full + "/") + path;
}

bool IsYes(const std::string& answer)
{
    return answer == "y" || answer == "yes" || answer == "はい";
}

class ConsolePrompt : public qn::Prompt {
public:
    void ShowMessage(const std::string& text) override { g_console.Message(text); }

    void ShowErrorCode(int32_t code) override { g_console.Message(GetErrorText(code)); }

    void ShowNotice(const std::string& text) override { g_console.Message(text); }

    void ShowHelp(const std::string& text) override
    {
        std::string lines;
        for (char c : text)
            if (c != '\r') lines.push_back(c);
        g_console.Raw(stdout, lines);
    }

    qn::OverwriteAnswer AskOverwrite(const std::string& outputPath) override
    {
        const bool decrypting = g_pSetData->IsProtectedInput() != 0;
        g_pSetData->SetUseChosenPath(0);
        // Names are shown with their control characters escaped, so that
        // none can break the line or reach the terminal as a command.
        g_console.Raw(stderr, std::string(PROGRAM) + ": "
                                  + qn::OverwriteQuestion(decrypting, qn::EscapeControlCharacters(outputPath))
                                  + " [y/N] ");
        std::string answer;
        if (!ReadAnswer(&answer)) return Declined();
        if (IsYes(answer)) {
            g_pSetData->SetUseChosenPath(1);
            return qn::OverwriteAnswer::Replace;
        }
        g_console.Raw(stderr, std::string(PROGRAM) + ": 別の出力ファイルのパスを入力してください（空行で中止）: ");
        std::string path;
        if (!ReadAnswer(&path) || path.empty()) return Declined();
        path = FromCurrentFolder(path);
        if (path.empty()) return Declined();
        g_pSetData->SetChosenOutputPath(path);
        // As a save-as dialog would, confirm before a picked file is replaced.
        const std::string chosen = g_pSetData->GetChosenOutputPath();
        if (qn::PathEntryExists(chosen)) {
            g_console.Raw(stderr, std::string(PROGRAM) + ": " + qn::EscapeControlCharacters(chosen)
                                      + " は既に存在します。上書きしますか？ [y/N] ");
            if (!ReadAnswer(&answer) || !IsYes(answer)) return Declined();
        }
        g_pSetData->SetUseChosenPath(1);
        return qn::OverwriteAnswer::PickedOther;
    }

private:
    static qn::OverwriteAnswer Declined()
    {
        g_console.Raw(stderr, "\n");
        g_pSetData->SetUseChosenPath(0);
        return qn::OverwriteAnswer::Declined;
    }
};

// Offers the stop to signals and draws the progress line while a job runs.
class ConsoleJobObserver : public qn::JobObserver {
public:
    void JobStarting(CCryptEngine& engine) override
    {
        {
            std::lock_guard<std::mutex> lock(m_engineMutex);
            m_engine = &engine;
        }
        if (g_stopRequested) engine.RequestStop();
        if (isatty(STDERR_FILENO)) {
            m_running = true;
            m_progress = std::thread([this, &engine] { DrawProgress(engine); });
        }
    }

    void JobEnded(CCryptEngine& engine) override
    {
        {
            // After this no stop can reach the engine, which dies next.
            std::lock_guard<std::mutex> lock(m_engineMutex);
            m_engine = nullptr;
        }
        if (m_progress.joinable()) {
            m_running = false;
            m_progress.join();
            // The end state's own text, with the bar as the progress window
            // leaves it: full when finished, empty when stopped.
            const int state = engine.GetState();
            if (const char* text = qn::ProgressStateText(state, g_pSetData->IsProtectedInput() != 0)) {
                const int percent = state == ES_FINISHED ? 100 : state == ES_STOPPED ? 0 : ClampPercent(engine.GetPercent());
                g_console.Progress(ProgressLine(text, percent));
            }
            g_console.EndProgress();
        }
    }

    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_engineMutex);
        if (m_engine) m_engine->RequestStop();
    }

private:
    // The count passes 100 when the padding is counted at the end.
    static int ClampPercent(int percent) { return percent < 0 ? 0 : percent > 100 ? 100 : percent; }
    static std::string ProgressLine(const char* text, int percent)
    {
        return std::string(text) + " " + std::to_string(percent) + "%";
    }

    void DrawProgress(CCryptEngine& engine)
    {
        const bool decrypting = g_pSetData->IsProtectedInput() != 0;
        std::string last;
        const char* text = nullptr;
        while (m_running) {
            if (const char* t = qn::ProgressStateText(engine.GetState(), decrypting)) text = t;
            if (text) {
                const std::string line = ProgressLine(text, ClampPercent(engine.GetPercent()));
                if (line != last) g_console.Progress(line);
                last = line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::mutex m_engineMutex;
    CCryptEngine* m_engine = nullptr;
    std::atomic<bool> m_running{false};
    std::thread m_progress;
};

ConsoleJobObserver g_observer;

void SignalThread(sigset_t set)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        g_stopRequested = true;
        g_observer.Stop();
        const char byte = 1;
        if (write(g_stopPipe[1], &byte, 1) < 0) {
            // Nothing more to do: the stop flag is set either way.
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // The system's texts (such as "No such file or directory") in the
    // user's language, always as UTF-8 like every other text here. Only the
    // messages follow the locale: character types stay those of "C", and
    // file names and the CP932 conversion never depend on it.
    std::setlocale(LC_MESSAGES, "");
    bind_textdomain_codeset("libc", "UTF-8");

    // Signals are taken by one thread, never by a handler in the middle of
    // the job's code.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (pipe(g_stopPipe) != 0) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, "その他のエラーが発生しました。");
        return qn::EXIT_JOB_FAILED;
    }
    std::thread(SignalThread, set).detach();

    ConsolePrompt prompt;
    qn::SetPrompt(&prompt);
    const std::vector<std::string> args(argv, argv + argc);
    const int status = qn::RunCommandLine(args, &g_observer);
    qn::SetPrompt(nullptr);
    std::fflush(stdout);
    return status;
}
