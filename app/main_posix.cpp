// qndld for Linux: the command-line mode as a console tool.
//
// Messages go to standard error as "qndld: TEXT" ("qndld: PATH: TEXT" when
// one file caused them), the help to standard output. The overwrite question
// is answered on standard input; the end of input declines, so a script
// never hangs and never overwrites by accident. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT during a job are the stop button; during a password prompt they
// end the run with the terminal restored.
#include <libintl.h>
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
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Terminal.h"
#include "platform/Text.h"
#include "settings/SetData.h"

namespace {

const char* const PROGRAM = "qndld";

// A pipe that the signal thread writes to, so that a pending read of the
// user's answer ends when a stop is requested.
int g_stopPipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};
// The signal that asked for the stop.
std::atomic<int> g_stopSignal{0};
// The console's options of this run; toStream is known once a job starts.
const qn::ConsoleOptions* g_options = nullptr;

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
        // A question waiting for its answer stays in sight.
        if (m_asking) return;
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
        m_progressShown = true;
    }

    // Shows a question and reads its answer from standard input. An answer
    // that was not typed on a terminal left no line end: one is written, so
    // that the next message starts on a line of its own.
    bool Ask(const std::string& question, std::string* answer)
    {
        // Set first: a tick between the question and the flag would erase it.
        m_asking = true;
        Raw(stderr, question);
        const qn::LineResult result = qn::ReadInputLine(STDIN_FILENO, g_stopPipe[0], answer);
        m_asking = false;
        if (result != qn::LineResult::Line || !qn::IsTerminal(STDIN_FILENO)) Raw(stderr, "\n");
        return result == qn::LineResult::Line;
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
    std::atomic<bool> m_asking{false};
};

Console g_console;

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
    // The Japanese "yes" (U+306F U+3044) in every language, as on the
    // window's button.
    return answer == "y" || answer == "yes" || answer == "\xE3\x81\xAF\xE3\x81\x84";
}

class ConsolePrompt : public qn::Prompt {
public:
    void ShowMessage(const std::string& text) override { g_console.Message(text); }

    void ShowErrorCode(int32_t code) override { g_console.Message(GetErrorText(code)); }

    void ShowFileMessage(const std::string& path, const std::string& text) override
    {
        g_console.Message(qn::EscapeControlCharacters(path) + ": " + text);
    }

    void ShowFileErrorCode(const std::string& path, int32_t code) override
    {
        ShowFileMessage(path, GetErrorText(code));
    }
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
        std::string answer;
        if (!g_console.Ask(std::string(PROGRAM) + ": "
                               + qn::OverwriteQuestion(decrypting, qn::EscapeControlCharacters(outputPath)) + " [y/N] ",
                           &answer)) {
            return Declined();
        }
        if (IsYes(answer)) {
            g_pSetData->SetUseChosenPath(1);
            return qn::OverwriteAnswer::Replace;
        }
        std::string path;
        if (!g_console.Ask(std::string(PROGRAM) + ": " + qn::Tr("Another output path (an empty line stops): "), &path)
            || path.empty()) {
            return Declined();
        }
        path = FromCurrentFolder(path);
        if (path.empty()) return Declined();
        g_pSetData->SetChosenOutputPath(path);
        // As a save-as dialog would, confirm before a picked file is replaced.
        const std::string chosen = g_pSetData->GetChosenOutputPath();
        if (qn::PathEntryExists(chosen)) {
            if (!g_console.Ask(std::string(PROGRAM) + ": "
                                   + qn::TrFormat("%s already exists. Replace it? [y/N] ",
                                                  qn::EscapeControlCharacters(chosen)),
                               &answer)
                || !IsYes(answer)) {
                return Declined();
            }
        }
        g_pSetData->SetUseChosenPath(1);
        return qn::OverwriteAnswer::PickedOther;
    }

private:
    static qn::OverwriteAnswer Declined()
    {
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
        // No progress line in the middle of a plain file shown on the same
        // terminal.
        if (isatty(STDERR_FILENO) && !(g_options && g_options->toStream && isatty(STDOUT_FILENO))) {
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
        g_stopSignal = sig;
        g_stopRequested = true;
        g_observer.Stop();
        const char byte = 1;
        if (write(g_stopPipe[1], &byte, 1) < 0) {
            // Nothing more to do: the stop flag is set either way.
        }
    }
}

// "-o -": the plain file on standard output. A reader that has gone away
// ends the run by SIGPIPE, or by the write error when SIGPIPE is ignored.
class StandardOutput : public qn::PlainStream {
public:
    bool Write(const void* data, std::size_t n) override { return qn::WriteAll(STDOUT_FILENO, data, n); }
    std::string Name() const override { return qn::Tr("standard output"); }
};

qn::ConsoleOptions MakeConsoleOptions(StandardOutput* stream)
{
    qn::ConsoleOptions console;
    console.versionText = std::string(PROGRAM) + " " + QN_VERSION;
    console.inputIsTerminal = qn::IsTerminal(STDIN_FILENO);
    console.readSecretLine = [](const std::string& prompt, std::string* line) {
        const qn::LineResult result = qn::IsTerminal(STDIN_FILENO)
                                          ? qn::ReadHiddenLine(STDIN_FILENO, prompt, g_stopPipe[0], line)
                                          : qn::ReadInputLine(STDIN_FILENO, g_stopPipe[0], line);
        return result == qn::LineResult::Line ? qn::SecretLine::Line
               : result == qn::LineResult::End ? qn::SecretLine::End
                                               : qn::SecretLine::Stopped;
    };
    console.readFirstLine = [](const std::string& path, std::string* line, uint32_t* error) {
        // Longer than any password: the length rule refuses it.
        return qn::ReadFirstLineOfFile(path, 64, line, error);
    };
    console.stream = stream;
    return console;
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
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (pipe(g_stopPipe) != 0) {
        std::fprintf(stderr, "%s: %s\n", PROGRAM, qn::Tr("Unexpected error."));
        return qn::EXIT_JOB_FAILED;
    }
    std::thread(SignalThread, set).detach();

    ConsolePrompt prompt;
    qn::SetPrompt(&prompt);
    StandardOutput stream;
    qn::ConsoleOptions console = MakeConsoleOptions(&stream);
    g_options = &console;
    const std::vector<std::string> args(argv, argv + argc);
    const int status = qn::RunCommandLine(args, &g_observer, &console);
    qn::SetPrompt(nullptr);
    g_options = nullptr;
    std::fflush(stdout);
    if (console.stopped) {
        // Interrupted at the password prompt, with the terminal restored:
        // the run ends by the signal, as the shell expects.
        const int sig = g_stopSignal.load();
        signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        raise(sig);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    }
    return status;
}
