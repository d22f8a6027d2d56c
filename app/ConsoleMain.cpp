// The command-line mode as a console tool: qndld on Linux, qndlc.exe on
// Windows, one front end over the console of platform/Console.h.
//
// Messages go to standard error as "PROGRAM: TEXT" ("PROGRAM: PATH: TEXT"
// when one file caused them), the help to standard output. The overwrite
// question is answered on standard input; the end of input declines, so a
// script never hangs and never overwrites by accident. A stop (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT; Ctrl+C, Ctrl+Break, the console closing) during
// a job is the stop button; during a password prompt it ends the run with
// the terminal restored.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/EditCommand.h"
#include "app/ExecCommand.h"
#include "app/Options.h"
#include "app/RekeyCommand.h"
#include "engine/ProgressText.h"
#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "crypto/Wipe.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/SetData.h"
#ifdef QN_EDIT_LAUNCH
#include "app/EditLaunch.h"
#endif

namespace {

using qn::console::Stream;

const char* const PROGRAM = QN_CONSOLE_PROGRAM;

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
        qn::console::Write(Stream::Error, std::string(PROGRAM) + ": " + text + "\n");
    }

    void Raw(Stream stream, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ClearProgressLocked();
        qn::console::Write(stream, text);
    }

    void Progress(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A question waiting for its answer stays in sight.
        if (m_asking) return;
        qn::console::Write(Stream::Error, qn::console::ClearLine() + line);
        m_progressShown = true;
    }

    // Shows a question and reads its answer from standard input. An answer
    // that was not typed on a terminal left no line end: one is written, so
    // that the next message starts on a line of its own.
    bool Ask(const std::string& question, std::string* answer)
    {
        // Set first: a tick between the question and the flag would erase it.
        m_asking = true;
        Raw(Stream::Error, question);
        const qn::LineResult result = qn::console::ReadLine(answer);
        m_asking = false;
        if (result != qn::LineResult::Line || !qn::console::IsTerminal(Stream::Input)) Raw(Stream::Error, "\n");
        return result == qn::LineResult::Line;
    }

    void EndProgress()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_progressShown) qn::console::Write(Stream::Error, "\n");
        m_progressShown = false;
    }

private:
    void ClearProgressLocked()
    {
        if (m_progressShown) qn::console::Write(Stream::Error, qn::console::ClearLine());
        m_progressShown = false;
    }

    std::mutex m_mutex;
    bool m_progressShown = false;
    std::atomic<bool> m_asking{false};
};

Console g_console;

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
        g_console.Raw(Stream::Output, lines);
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
        path = qn::console::FromCurrentFolder(path);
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
        if (qn::console::StopRequested()) engine.RequestStop();
        // No progress line in the middle of a plain file shown on the same
        // terminal.
        if (qn::console::IsTerminal(Stream::Error)
            && !(g_options && g_options->toStream && qn::console::IsTerminal(Stream::Output))) {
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

// "-o -": the plain file on standard output. A reader that has gone away
// ends the run by the write error (on Linux by SIGPIPE first, unless it is
// ignored).
class StandardOutput : public qn::PlainStream {
public:
    bool Write(const void* data, std::size_t n) override { return qn::console::WriteBytes(data, n); }
    std::string Name() const override { return qn::Tr("standard output"); }
};

// Raised by a stop, for what runs without an engine (an edit).
std::atomic<int32_t> g_stopFlag{0};

qn::SecretLine ToSecretLine(qn::LineResult result)
{
    return result == qn::LineResult::Line ? qn::SecretLine::Line
           : result == qn::LineResult::End ? qn::SecretLine::End
                                           : qn::SecretLine::Stopped;
}

qn::ConsoleOptions MakeConsoleOptions(StandardOutput* stream)
{
    qn::ConsoleOptions console;
    console.programName = PROGRAM;
    console.versionText = std::string(PROGRAM) + " " + QN_VERSION;
    console.inputIsTerminal = qn::console::IsTerminal(Stream::Input);
    console.readSecretLine = [](const std::string& prompt, std::string* line) {
        return ToSecretLine(qn::console::IsTerminal(Stream::Input) ? qn::console::ReadHiddenLine(prompt, line)
                                                                   : qn::console::ReadLine(line));
    };
    console.readFirstLine = [](const std::string& path, std::string* line, uint32_t* error) {
        // Longer than any password: the length rule refuses it.
        return ToSecretLine(qn::console::ReadFirstLineOfFile(path, 64, line, error));
    };
    console.stream = stream;
    // A standard output closed by the caller is the null device now: no
    // stream to write a plain file to.
    console.streamClosed = qn::console::ClosedAtStart(Stream::Output);
    console.stopFlag = &g_stopFlag;
    console.commandsHelp = qn::RekeyCommandHelp(PROGRAM);
#ifdef QN_EDIT_COMMAND
    console.commandsHelp = qn::EditCommandHelp(PROGRAM) + console.commandsHelp;
#endif
#ifdef QN_EXEC_COMMAND
    console.commandsHelp += qn::ExecCommandHelp(PROGRAM);
#endif
    return console;
}

void OnStop()
{
    g_stopFlag.store(1);
    g_observer.Stop();
}

}  // namespace

// The program's own default prompt, in place of the platform's (message
// boxes on Windows): whatever reports before the console's prompt is
// installed or after it is gone, nothing can ever open a window.
qn::Prompt& qn::DefaultPrompt()
{
    static ConsolePrompt prompt;
    return prompt;
}

int main(int argc, char** argv)
{
    if (!qn::console::Start(OnStop)) {
        qn::console::Write(Stream::Error, std::string(PROGRAM) + ": " + qn::Tr("Unexpected error.") + "\n");
        return qn::EXIT_JOB_FAILED;
    }

    ConsolePrompt prompt;
    qn::SetPrompt(&prompt);
    StandardOutput stream;
    qn::ConsoleOptions console = MakeConsoleOptions(&stream);
    g_options = &console;
    std::vector<std::string> args = qn::console::Arguments(argc, argv);
#ifdef QN_EDIT_LAUNCH
    // qndlc.exe edit FILE: the editor window of Quindel.exe beside it.
    if (qn::IsEditLaunch(args)) {
        const int launched = qn::RunEditLaunch(args);
        qn::SetPrompt(nullptr);
        qn::console::Finished();
        return launched;
    }
#endif
    int status = 0;
    if (qn::IsRekeyCommand(args))
        status = qn::RunRekeyCommand(args, &console);
#ifdef QN_EDIT_COMMAND
    else if (qn::IsEditCommand(args))
        status = qn::RunEditCommand(args, &console);
#endif
#ifdef QN_EXEC_COMMAND
    else if (qn::IsExecCommand(args))
        status = qn::RunExecCommand(args, &console);
#endif
    else
        status = qn::RunCommandLine(args, &g_observer, &console);
    qn::SetPrompt(nullptr);
    g_options = nullptr;
    // The arguments may hold the password.
    for (std::string& arg : args) WipeString(&arg);
    if (console.stopped) status = qn::console::EndInterrupted(status);
    qn::console::Finished();
    return status;
}
