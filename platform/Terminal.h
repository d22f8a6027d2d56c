// Lines typed on the terminal or read from standard input and files: the
// answers and passwords of the Linux qndld. The functions are POSIX only;
// LineResult is also that of the Windows console (platform/Console.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qn {

enum class LineResult {
    Line,     // a line, without its LF or CRLF
    End,      // the end of the input (or a read error) before any byte
    Stopped,  // stopFd became readable: a stop was requested
};

// Reads one line from fd a byte at a time, so that the lines after it stay
// for the next reader. A last line without its LF counts as a line. Waits
// on stopFd too (-1: none).
LineResult ReadInputLine(int fd, int stopFd, std::string* line);

// Shows prompt on the terminal at fd and reads one line from it with the
// echo off; the terminal's settings are restored before returning, on
// every path. A stop typed meanwhile (Ctrl+Z) hands the terminal back as it
// was; once continued, the echo goes off again and the prompt is shown
// again. The line end the terminal did not echo is written after the
// answer. The line may be a secret: it is wiped here on failure.
LineResult ReadHiddenLine(int fd, const std::string& prompt, int stopFd, std::string* line);

// The first line of the file at path, without its LF or CRLF. Any kind of
// file that can be read is taken (a pipe such as /dev/fd/3 too, and a FIFO,
// whose writer is waited for). End with *error (errno) when it cannot be
// opened or read; Stopped when stopFd (-1: none) became readable while it
// waited. At most maxBytes + 2 bytes are kept: a longer line is cut there,
// still too long for any rule.
LineResult ReadFirstLineOfFile(const std::string& path, std::size_t maxBytes, int stopFd, std::string* line,
                               uint32_t* error);

bool IsTerminal(int fd);

// Writes all n bytes to fd, or returns false with errno set (EPIPE when
// the reader has gone; SIGPIPE comes first unless it is ignored). A
// non-blocking fd that is full is waited for, together with stopFd (-1:
// none); once stopFd is readable, false with EINTR.
bool WriteAll(int fd, const void* data, std::size_t n, int stopFd = -1);

}  // namespace qn
