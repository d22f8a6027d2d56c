// The console of the Linux qndld: signals taken by one thread, never by a
// handler in the middle of the job's code; a pipe that thread writes to, so
// that a pending read of the user's answer ends when a stop is requested.
#include "platform/Console.h"

#include <libintl.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qn::console {

namespace {

int g_stopPipe[2] = {-1, -1};
std::atomic<bool> g_stopRequested{false};
// The signal that asked for the stop.
std::atomic<int> g_stopSignal{0};
void (*g_onStop)() = nullptr;

// The standard streams that were closed when the run started.
bool g_closedAtStart[3] = {false, false, false};

// Set while a child has the terminal's stop keys.
std::atomic<bool> g_keysToChild{false};
// The process that the stop signals are passed to, while not 0.
std::atomic<pid_t> g_passTo{0};

void SignalThread(sigset_t set)
{
    for (;;) {
        siginfo_t info{};
        const int sig = sigwaitinfo(&set, &info);
        if (sig < 0) continue;
        // The terminal sends its keys' signals from the kernel to the
        // whole foreground group; kill(1) sends them from a user.
        if (g_keysToChild && (sig == SIGINT || sig == SIGQUIT) && info.si_code == SI_KERNEL) continue;
        if (const pid_t child = g_passTo.load()) {
            // The terminal's hang-up reaches its foreground group itself.
            if (!(g_keysToChild && sig == SIGHUP && info.si_code == SI_KERNEL)) kill(child, sig);
            continue;
        }
        g_stopSignal = sig;
        g_stopRequested = true;
        if (g_onStop) g_onStop();
        const char byte = 1;
        if (write(g_stopPipe[1], &byte, 1) < 0) {
            // Nothing more to do: the stop flag is set either way.
        }
    }
}

int Fd(Stream stream)
{
    return stream == Stream::Input ? STDIN_FILENO : stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool Start(void (*onStop)())
{
    // A standard stream the caller closed ("<&-") would otherwise be the
    // next descriptor opened (the stop pipe read as the input, an output
    // file written as the error stream). The lowest free descriptor is
    // taken first, so each is filled in turn.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null != fd) {
            if (null >= 0) close(null);
            return false;
        }
    }

    // The system's texts (such as "No such file or directory") in the
    // user's language, always as UTF-8 like every other text here. Only the
    // messages follow the locale: character types stay those of "C", and
    // file names and the CP932 conversion never depend on it.
    std::setlocale(LC_MESSAGES, "");
    bind_textdomain_codeset("libc", "UTF-8");

    g_onStop = onStop;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Close-on-exec, as every descriptor of this process: a program it
    // starts (an editor) gets only the standard streams.
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0) return false;
    std::thread(SignalThread, set).detach();
    return true;
}

bool ClosedAtStart(Stream stream)
{
    return g_closedAtStart[Fd(stream)];
}

bool StopRequested()
{
    return g_stopRequested;
}

bool WaitForStop(int milliseconds)
{
    if (g_stopRequested) return true;
    pollfd fds[1] = {{g_stopPipe[0], POLLIN, 0}};
    if (poll(fds, 1, milliseconds) < 0 && errno != EINTR) return g_stopRequested;
    return g_stopRequested;
}

void LeaveTerminalKeysToChild(bool on)
{
    g_keysToChild = on;
}

void PassSignalsTo(int pid)
{
    g_passTo = pid;
}

void Finished() {}

bool IsTerminal(Stream stream)
{
    return qn::IsTerminal(Fd(stream));
}

void Write(Stream stream, const std::string& text)
{
    FILE* f = stream == Stream::Output ? stdout : stderr;
    std::fputs(text.c_str(), f);
    std::fflush(f);
}

bool WriteBytes(const void* data, std::size_t n)
{
    // A pipe whose reader stops reading would hold a blocking write, and
    // the job with it, where no stop reaches: a pipe or FIFO is written
    // through a second, non-blocking opening of its own (the descriptor the
    // caller gave, shared with other processes, keeps its flags), and each
    // wait for room also ends on a stop. Without /proc it is written as it
    // is.
    static const int pipeFd = [] {
        struct stat st {};
        if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
        return open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }();
    return pipeFd < 0 ? WriteAll(STDOUT_FILENO, data, n) : WriteAll(pipeFd, data, n, g_stopPipe[0]);
}

std::string ClearLine()
{
    return "\r\033[K";
}

LineResult ReadLine(std::string* line)
{
    return ReadInputLine(STDIN_FILENO, g_stopPipe[0], line);
}

LineResult ReadHiddenLine(const std::string& prompt, std::string* line)
{
    return qn::ReadHiddenLine(STDIN_FILENO, prompt, g_stopPipe[0], line);
}

LineResult ReadFirstLineOfFile(const std::string& path, std::size_t maxBytes, std::string* line, uint32_t* error)
{
    return qn::ReadFirstLineOfFile(path, maxBytes, g_stopPipe[0], line, error);
}

std::string FromCurrentFolder(const std::string& path)
{
    if (path.front() == '/') return path;
    char* folder = getcwd(nullptr, 0);
    if (!folder) return std::string();
    std::string full = folder;
    std::free(folder);
    return (full == "/" ? full : full + "/") + path;
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

int EndInterrupted(int status)
{
    // Interrupted at the password prompt, with the terminal restored: the
    // run ends by the signal, as the shell expects.
    const int sig = g_stopSignal.load();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    return status;
}

}  // namespace qn::console
