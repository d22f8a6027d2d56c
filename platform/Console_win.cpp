// The console of qndlc.exe: a console control handler in place of signals,
// an event it sets so that a pending read of the user's answer ends, the
// console read and written in UTF-16, and redirected streams as bytes.
// Never a window: the system's boxes for critical errors, crashes and
// aborts are turned off before anything else runs.
#include "platform/Console.h"

#include <windows.h>

#include <stdlib.h>

#include <atomic>

#include "crypto/Wipe.h"
#include "platform/WideText.h"

namespace qn::console {

namespace {

std::atomic<bool> g_stopRequested{false};
void (*g_onStop)() = nullptr;
// Set by a stop (manual reset): a pending read waits on it.
HANDLE g_stopEvent = nullptr;
// Set when the run is over and its output tidied up.
HANDLE g_finishedEvent = nullptr;
// The standard streams the process had no handle for when it started.
bool g_closedAtStart[3] = {false, false, false};
// How long the console's closing (or a logoff, a shutdown) waits for the
// job to tidy up; the system ends the process soon after anyway.
constexpr DWORD CLOSING_WAIT_MS = 4000;

// Set while a program this one waits for shares its console: Ctrl+C and
// Ctrl+Break are that program's.
std::atomic<bool> g_passToChild{false};

BOOL WINAPI OnControl(DWORD type)
{
    if (g_passToChild && (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)) return TRUE;
    g_stopRequested = true;
    if (g_onStop) g_onStop();
    SetEvent(g_stopEvent);
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
    // The console closes, the user logs off or the system shuts down: the
    // process ends when this returns, so the job is given the time to stop
    // and remove what it had begun.
    WaitForSingleObject(g_finishedEvent, CLOSING_WAIT_MS);
    return TRUE;
}

HANDLE Handle(Stream stream)
{
    const DWORD which = stream == Stream::Input    ? STD_INPUT_HANDLE
                        : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
    const HANDLE h = GetStdHandle(which);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool IsConsole(HANDLE h)
{
    DWORD mode = 0;
    return h && GetConsoleMode(h, &mode);
}

bool WriteAllBytes(HANDLE h, const char* p, std::size_t n)
{
    while (n > 0) {
        const DWORD chunk = n > (1u << 20) ? (1u << 20) : static_cast<DWORD>(n);
        DWORD written = 0;
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        n -= written;
    }
    return true;
}

// One write to a pipe, on a thread of its own.
struct PipeWrite {
    HANDLE pipe;
    const char* bytes;
    std::size_t n;
    bool written;
    DWORD error;
};

DWORD WINAPI WritePipe(void* param)
{
    PipeWrite* write = static_cast<PipeWrite*>(param);
    write->written = WriteAllBytes(write->pipe, write->bytes, write->n);
    write->error = write->written ? 0 : GetLastError();
    return 0;
}

// A pipe whose reader stops reading holds WriteFile, and the job with it,
// where no stop reaches: the write runs on a thread of its own, and a stop
// cancels it (the cancel is repeated until it lands, since it may come
// before the write has begun). The thread is waited for either way: it
// reads the caller's bytes.
bool WritePipeBytes(HANDLE h, const char* p, std::size_t n)
{
    PipeWrite write{h, p, n, false, ERROR_OPERATION_ABORTED};
    const HANDLE thread = CreateThread(nullptr, 0, WritePipe, &write, 0, nullptr);
    if (!thread) return WriteAllBytes(h, p, n);
    const HANDLE waits[2] = {thread, g_stopEvent};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
            CancelSynchronousIo(thread);
            WaitForSingleObject(thread, 20);
        }
    }
    CloseHandle(thread);
    if (!write.written) SetLastError(write.error);
    return write.written;
}

void WriteConsoleText(HANDLE h, const std::wstring& text)
{
    const wchar_t* p = text.data();
    std::size_t n = text.size();
    while (n > 0) {
        const DWORD chunk = n > 8192 ? 8192 : static_cast<DWORD>(n);
        DWORD written = 0;
        if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return;
        p += written;
        n -= written;
    }
}

void DropLineEnd(std::string* line)
{
    if (!line->empty() && line->back() == '\r') line->pop_back();
}

// A line typed on the console (UTF-16), until Enter. Ctrl+C and
// Ctrl+Break end a pending read; a line of Ctrl+Z alone is the end of
// input, as the system's own tools take it.
LineResult ReadConsoleLine(HANDLE in, std::string* line)
{
    std::wstring typed;
    typed.reserve(128);
    wchar_t buffer[128];
    LineResult result = LineResult::End;
    for (;;) {
        const HANDLE waits[2] = {in, g_stopEvent};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 + 1 || g_stopRequested) {
            result = LineResult::Stopped;
            break;
        }
        DWORD n = 0;
        const BOOL ok = woke == WAIT_OBJECT_0 && ReadConsoleW(in, buffer, 128, &n, nullptr);
        if (g_stopRequested) {
            result = LineResult::Stopped;
            break;
        }
        if (!ok) {
            result = typed.empty() ? LineResult::End : LineResult::Line;
            break;
        }
        typed.append(buffer, n);
        const std::size_t end = typed.find(L'\n');
        if (end != std::wstring::npos) {
            typed.resize(end);
            if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
            result = typed == L"\x1A" ? LineResult::End : LineResult::Line;
            break;
        }
    }
    SecureWipe(buffer, sizeof buffer);
    if (result == LineResult::Line) *line = Utf8(typed);
    if (!typed.empty()) SecureWipe(&typed[0], typed.size() * sizeof(wchar_t));
    return result;
}

// A line of redirected input, read a byte at a time so that the lines after
// it stay for the next reader. A pipe is read only once it holds a byte, so
// that a stop ends the wait.
LineResult ReadByteLine(HANDLE in, std::string* line)
{
    const bool pipe = GetFileType(in) == FILE_TYPE_PIPE;
    for (;;) {
        if (pipe) {
            DWORD available = 0;
            if (PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
                if (WaitForSingleObject(g_stopEvent, 20) == WAIT_OBJECT_0) return LineResult::Stopped;
                continue;
            }
            // Bytes are there, or the writer has gone: the read tells.
        }
        if (g_stopRequested) return LineResult::Stopped;
        char c = 0;
        DWORD n = 0;
        const bool ended = !ReadFile(in, &c, 1, &n, nullptr) || n == 0;
        LineResult result;
        if (TakeLineByte(ended, c, line, &result)) return result;
    }
}

}  // namespace

bool Start(void (*onStop)())
{
    // No box of the system, whatever fails: a missing disk, a crash, an
    // abort or a failed check of the C runtime are reported on standard
    // error or end the process quietly.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // The runtime's own reports (an abort, a failed assertion) go to
    // standard error, never to a box. (The system's msvcrt.dll, which this
    // build uses, has no _set_abort_behavior: its abort reports through
    // this error mode and asks for no crash report.)
    _set_error_mode(_OUT_TO_STDERR);

    for (Stream stream : {Stream::Input, Stream::Output, Stream::Error})
        g_closedAtStart[static_cast<int>(stream)] = Handle(stream) == nullptr;
    g_onStop = onStop;
    g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return g_stopEvent && g_finishedEvent && SetConsoleCtrlHandler(OnControl, TRUE);
}

bool ClosedAtStart(Stream stream)
{
    return g_closedAtStart[static_cast<int>(stream)];
}

bool StopRequested()
{
    return g_stopRequested;
}

bool WaitForStop(int milliseconds)
{
    if (g_stopRequested) return true;
    WaitForSingleObject(g_stopEvent, static_cast<DWORD>(milliseconds));
    return g_stopRequested;
}

void LeaveTerminalKeysToChild(bool) {}

void PassSignalsTo(int pid)
{
    g_passToChild = pid != 0;
}

void Finished()
{
    if (g_finishedEvent) SetEvent(g_finishedEvent);
}

bool IsTerminal(Stream stream)
{
    return IsConsole(Handle(stream));
}

void Write(Stream stream, const std::string& text)
{
    const HANDLE h = Handle(stream);
    if (!h) return;
    if (IsConsole(h)) {
        WriteConsoleText(h, Wide(text));
        return;
    }
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    WriteAllBytes(h, bytes.data(), bytes.size());
}

bool WriteBytes(const void* data, std::size_t n)
{
    const HANDLE h = Handle(Stream::Output);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return GetFileType(h) == FILE_TYPE_PIPE ? WritePipeBytes(h, static_cast<const char*>(data), n)
                                            : WriteAllBytes(h, static_cast<const char*>(data), n);
}

std::string ClearLine()
{
    // The console has no "erase the line" of a terminal: the line is
    // overwritten with blanks across the console's width.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    int width = 80;
    if (GetConsoleScreenBufferInfo(Handle(Stream::Error), &info)) width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width < 2) width = 2;
    return "\r" + std::string(static_cast<std::size_t>(width - 1), ' ') + "\r";
}

LineResult ReadLine(std::string* line)
{
    line->clear();
    // Room enough that a password is never left behind in a block the
    // string let go of while growing.
    line->reserve(128);
    const HANDLE in = Handle(Stream::Input);
    if (!in) return LineResult::End;
    return IsConsole(in) ? ReadConsoleLine(in, line) : ReadByteLine(in, line);
}

LineResult ReadHiddenLine(const std::string& prompt, std::string* line)
{
    const HANDLE in = Handle(Stream::Input);
    // The prompt goes to the console itself, so that it is seen while
    // standard error goes elsewhere.
    const HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    const auto show = [out](const std::string& text) {
        if (out != INVALID_HANDLE_VALUE)
            WriteConsoleText(out, Wide(text));
        else
            Write(Stream::Error, text);
    };
    DWORD saved = 0;
    const bool haveMode = in && GetConsoleMode(in, &saved);
    if (haveMode) {
        // What was typed ahead, before the echo went off, is dropped.
        FlushConsoleInputBuffer(in);
        SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    show(prompt);
    const LineResult result = ReadLine(line);
    if (haveMode) SetConsoleMode(in, saved);
    // The Enter that ended the line was not echoed.
    show("\n");
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (result != LineResult::Line) WipeString(line);
    return result;
}

LineResult ReadFirstLineOfFile(const std::string& path, std::size_t maxBytes, std::string* line, uint32_t* error)
{
    line->clear();
    // Room for the longest line kept, so that a password is never left
    // behind in a block the string let go of while growing.
    line->reserve(maxBytes + 3);
    std::wstring wide;
    if (!WidePath(path, &wide)) {
        *error = ERROR_FILE_NOT_FOUND;
        return LineResult::End;
    }
    // Shared, so that a file open in an editor can still be read.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return LineResult::End;
    }
    // A pipe is read only once it holds a byte, so that a stop ends the
    // wait for a writer that never writes.
    const bool pipe = GetFileType(h) == FILE_TYPE_PIPE;
    char buffer[256];
    LineResult result = LineResult::Line;
    for (;;) {
        if (pipe) {
            DWORD available = 0;
            if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) && available == 0) {
                if (WaitForSingleObject(g_stopEvent, 20) == WAIT_OBJECT_0) {
                    result = LineResult::Stopped;
                    break;
                }
                continue;
            }
        }
        if (g_stopRequested) {
            result = LineResult::Stopped;
            break;
        }
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            *error = GetLastError();
            // A pipe whose writer has gone has simply ended.
            if (*error != ERROR_BROKEN_PIPE) result = LineResult::End;
            break;
        }
        if (n == 0 || TakeFirstLineBytes(buffer, n, maxBytes, line)) break;
    }
    SecureWipe(buffer, sizeof buffer);
    CloseHandle(h);
    if (result != LineResult::Line) {
        WipeString(line);
        return result;
    }
    DropLineEnd(line);
    return LineResult::Line;
}

std::string FromCurrentFolder(const std::string& path)
{
    std::wstring wide;
    if (!WidePath(path, &wide)) return std::string();
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::string();
    std::wstring full(size, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (got == 0 || got >= size) return std::string();
    full.resize(got);
    return Utf8(full);
}

std::vector<std::string> Arguments(int, char**)
{
    // Every character of the names, whatever the system's code page.
    return CommandLineArguments(GetCommandLineW());
}

int EndInterrupted(int)
{
    // The status of a console program that Ctrl+C ended.
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

}  // namespace qn::console
