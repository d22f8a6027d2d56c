#include "platform/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/Wipe.h"
#include "platform/Console.h"

namespace qn {

bool WriteAll(int fd, const void* data, std::size_t n, int stopFd)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // A non-blocking descriptor that is full: wait for room or the stop.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
            if (poll(fds, stopFd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return false;
            if (stopFd >= 0 && fds[1].revents) {
                errno = EINTR;
                return false;
            }
            continue;
        }
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

namespace {

void WriteText(int fd, const std::string& text)
{
    WriteAll(fd, text.data(), text.size());
}

void DropLineEnd(std::string* line)
{
    if (!line->empty() && line->back() == '\r') line->pop_back();
}

// The terminal being read with the echo off, for the handler of a stop
// typed there (Ctrl+Z): its settings before and during the read, and where
// the prompt goes. Set before the handler is installed, and not changed
// while it is.
volatile sig_atomic_t g_hiddenFd = -1;
termios g_savedSettings;
termios g_quietSettings;
int g_promptFd = -1;
const char* g_promptText = nullptr;
std::size_t g_promptLength = 0;

// Hands the terminal back as it was, stops, and once continued turns the
// echo off again before anything more is typed, so that a password typed
// after "fg" is no more shown than one typed before. Only
// async-signal-safe calls.
void OnTerminalStop(int)
{
    const int savedErrno = errno;
    const int fd = g_hiddenFd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_savedSettings);
    // SIGSTOP cannot be caught: the process stops here until continued.
    kill(getpid(), SIGSTOP);
    if (fd >= 0) {
        tcsetattr(fd, TCSANOW, &g_quietSettings);
        // The prompt again, on a line of its own, for what is still to type.
        if (write(g_promptFd, "\n", 1) == 1 && g_promptText) {
            if (write(g_promptFd, g_promptText, g_promptLength) < 0) {
                // Nothing to do: the read goes on without the prompt.
            }
        }
    }
    errno = savedErrno;
}

}  // namespace

bool IsTerminal(int fd)
{
    return isatty(fd) == 1;
}

LineResult ReadInputLine(int fd, int stopFd, std::string* line)
{
    line->clear();
    // Room enough that a password is never left behind in a block the
    // string let go of while growing.
    line->reserve(128);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, stopFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return line->empty() ? LineResult::End : LineResult::Line;
        }
        if (stopFd >= 0 && fds[1].revents) return LineResult::Stopped;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        LineResult result;
        if (console::TakeLineByte(n <= 0, c, line, &result)) return result;
    }
}

LineResult ReadHiddenLine(int fd, const std::string& prompt, int stopFd, std::string* line)
{
    // The prompt goes to the terminal itself when it is open for writing,
    // so that it is seen while standard error goes elsewhere.
    const int flags = fcntl(fd, F_GETFL);
    const int out = flags >= 0 && (flags & O_ACCMODE) == O_RDWR ? fd : STDERR_FILENO;
    termios saved{};
    const bool haveSettings = tcgetattr(fd, &saved) == 0;
    struct sigaction previousStop {};
    if (haveSettings) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        // What was typed ahead, before the echo went off, is dropped.
        tcsetattr(fd, TCSAFLUSH, &quiet);
        g_savedSettings = saved;
        g_quietSettings = quiet;
        g_promptFd = out;
        g_promptText = prompt.c_str();
        g_promptLength = prompt.size();
        g_hiddenFd = fd;
        struct sigaction onStop {};
        onStop.sa_handler = OnTerminalStop;
        sigemptyset(&onStop.sa_mask);
        onStop.sa_flags = SA_RESTART;
        sigaction(SIGTSTP, &onStop, &previousStop);
    }
    WriteText(out, prompt);
    const LineResult result = ReadInputLine(fd, stopFd, line);
    if (haveSettings) {
        sigaction(SIGTSTP, &previousStop, nullptr);
        g_hiddenFd = -1;
        g_promptText = nullptr;
        tcsetattr(fd, TCSAFLUSH, &saved);
    }
    // The Enter that ended the line was not echoed.
    WriteText(out, "\n");
    if (result != LineResult::Line) WipeString(line);
    return result;
}

LineResult ReadFirstLineOfFile(const std::string& path, std::size_t maxBytes, int stopFd, std::string* line,
                               uint32_t* error)
{
    line->clear();
    // Room for the longest line kept, so that a password is never left
    // behind in a block the string let go of while growing.
    line->reserve(maxBytes + 3);
    // Opened without waiting: a FIFO would otherwise block the open until a
    // writer comes, where no stop can reach it. Each read then waits in
    // poll, with the stop; a FIFO reports nothing until a writer has
    // written or come and gone.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return LineResult::End;
    }
    char buffer[256];
    LineResult result = LineResult::Line;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, stopFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            *error = static_cast<uint32_t>(errno);
            result = LineResult::End;
            break;
        }
        if (stopFd >= 0 && fds[1].revents) {
            result = LineResult::Stopped;
            break;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            *error = static_cast<uint32_t>(errno);
            result = LineResult::End;
            break;
        }
        if (n == 0 || console::TakeFirstLineBytes(buffer, static_cast<std::size_t>(n), maxBytes, line)) break;
    }
    SecureWipe(buffer, sizeof buffer);
    close(fd);
    if (result != LineResult::Line) {
        WipeString(line);
        return result;
    }
    DropLineEnd(line);
    return LineResult::Line;
}

}  // namespace qn
