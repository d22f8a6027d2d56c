#include "platform/ChildProcess.h"

#include <windows.h>

#include "platform/WideText.h"

namespace qn {

namespace {

constexpr DWORD POLL_MS = 50;

// One argument as CommandLineToArgvW (and the C runtime) read it back:
// quoted, with the backslashes before a quote doubled.
std::wstring QuotedArgument(const std::wstring& arg)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

struct CloseRequest {
    DWORD processId;
};

BOOL CALLBACK AskToClose(HWND window, LPARAM param)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == reinterpret_cast<const CloseRequest*>(param)->processId && IsWindowVisible(window) &&
        GetWindow(window, GW_OWNER) == nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

}  // namespace

std::wstring CommandLineOf(const std::vector<std::string>& args)
{
    std::wstring line;
    for (const std::string& arg : args) line += (line.empty() ? L"" : L" ") + QuotedArgument(Wide(arg));
    return line;
}

ChildWait RunAndWait(const std::string& program, const std::vector<std::string>& args,
                     const std::function<bool()>& stopped, uint32_t graceMs, uint32_t* exitCode, uint32_t* error)
{
    std::wstring wideProgram;
    if (!WidePath(program, &wideProgram)) {
        *error = ERROR_INVALID_NAME;
        return ChildWait::StartFailed;
    }
    std::wstring commandLine = QuotedArgument(wideProgram);
    for (const std::string& arg : args) commandLine += L" " + QuotedArgument(Wide(arg));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Not on this process's console, nor in its group: a Ctrl+C there is
    // this process's to handle (under Wine it otherwise ended the editor at
    // once, unsaved changes and all); the program is then asked to close as
    // its user would ask it.
    if (!CreateProcessW(wideProgram.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
        *error = GetLastError();
        return ChildWait::StartFailed;
    }
    CloseHandle(process.hThread);
    bool asked = false;
    DWORD askedAt = 0;
    ChildWait result = ChildWait::Exited;
    for (;;) {
        if (WaitForSingleObject(process.hProcess, POLL_MS) == WAIT_OBJECT_0) break;
        if (!asked && stopped()) {
            CloseRequest request{process.dwProcessId};
            EnumWindows(AskToClose, reinterpret_cast<LPARAM>(&request));
            asked = true;
            askedAt = GetTickCount();
        } else if (asked && GetTickCount() - askedAt >= graceMs) {
            result = ChildWait::StillRunning;
            break;
        }
    }
    DWORD code = 0;
    if (result == ChildWait::Exited) GetExitCodeProcess(process.hProcess, &code);
    *exitCode = code;
    CloseHandle(process.hProcess);
    return result;
}

}  // namespace qn
