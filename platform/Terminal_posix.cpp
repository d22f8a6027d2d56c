#include "platform/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/Wipe.h"

namespace qn {

bool WriteAll(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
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
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (line->empty()) return LineResult::End;
            DropLineEnd(line);
            return LineResult::Line;
        }
        if (c == '\n') {
            DropLineEnd(line);
            return LineResult::Line;
        }
        line->push_back(c);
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
    if (haveSettings) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        // What was typed ahead, before the echo went off, is dropped.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    WriteText(out, prompt);
    const LineResult result = ReadInputLine(fd, stopFd, line);
    if (haveSettings) tcsetattr(fd, TCSAFLUSH, &saved);
    // The Enter that ended the line was not echoed.
    WriteText(out, "\n");
    if (result != LineResult::Line) WipeString(line);
    return result;
}

bool ReadFirstLineOfFile(const std::string& path, std::size_t maxBytes, std::string* line, uint32_t* error)
{
    line->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    char buffer[256];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = static_cast<uint32_t>(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        bool ended = false;
        for (ssize_t i = 0; i < n && !ended; ++i) {
            if (buffer[i] == '\n') ended = true;
            else if (line->size() < maxBytes + 2) line->push_back(buffer[i]);
        }
        if (ended || line->size() >= maxBytes + 2) break;
    }
    SecureWipe(buffer, sizeof buffer);
    close(fd);
    if (!ok) {
        WipeString(line);
        return false;
    }
    DropLineEnd(line);
    return true;
}

}  // namespace qn
