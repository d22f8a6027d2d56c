#include "platform/ExecChild.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include "crypto/Wipe.h"
#include "platform/ChildProcess.h"
#include "platform/Console.h"
#include "platform/Random.h"
#include "platform/WideText.h"

namespace qn {

namespace {

// Openers served at once: each listener takes one, gives it the whole
// bytes, then listens again.
constexpr int LISTENERS = 4;
constexpr DWORD PIPE_BUFFER_BYTES = 64 * 1024;

// A security descriptor that lets the current user alone open a pipe.
class OwnerOnly {
public:
    bool Make()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        m_user.assign(size, 0);
        const bool got = size != 0 && GetTokenInformation(token, TokenUser, m_user.data(), size, &size);
        CloseHandle(token);
        if (!got) return false;
        PSID sid = reinterpret_cast<TOKEN_USER*>(m_user.data())->User.Sid;
        m_acl.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid), 0);
        PACL acl = reinterpret_cast<PACL>(m_acl.data());
        if (!InitializeAcl(acl, static_cast<DWORD>(m_acl.size()), ACL_REVISION)
            || !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid)
            || !InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION)
            || !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE))
            return false;
        m_attributes = {sizeof m_attributes, &m_descriptor, FALSE};
        return true;
    }
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    std::vector<uint8_t> m_user, m_acl;
    SECURITY_DESCRIPTOR m_descriptor = {};
    SECURITY_ATTRIBUTES m_attributes = {};
};

// Waits for an overlapped call on handle to end, or for stop: false when
// it failed or stop came first (the call is then cancelled).
bool Finish(HANDLE handle, OVERLAPPED* overlapped, HANDLE stop, BOOL started)
{
    if (!started && GetLastError() != ERROR_IO_PENDING) return GetLastError() == ERROR_PIPE_CONNECTED;
    const HANDLE waits[2] = {overlapped->hEvent, stop};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(handle, overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(handle, overlapped, &ignored, TRUE);
        return false;
    }
    DWORD done = 0;
    return GetOverlappedResult(handle, overlapped, &done, FALSE) != FALSE;
}

// Writes the bytes into a connected pipe instance opened for overlapped
// use, until they are all there, the reader goes, or stop is set.
void WriteAll(HANDLE pipe, const uint8_t* data, std::size_t n, HANDLE stop)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::size_t done = 0;
    while (overlapped.hEvent && done < n) {
        const DWORD piece = static_cast<DWORD>(n - done < PIPE_BUFFER_BYTES ? n - done : PIPE_BUFFER_BYTES);
        ResetEvent(overlapped.hEvent);
        const BOOL started = WriteFile(pipe, data + done, piece, nullptr, &overlapped);
        if (!Finish(pipe, &overlapped, stop, started)) break;
        DWORD written = 0;
        GetOverlappedResult(pipe, &overlapped, &written, FALSE);
        done += written;
    }
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
}

// "\\.\pipe\quindel-" + kind + 32 random hex digits: a name no other
// process can guess. False when the random source failed.
bool RandomPipeName(const char* kind, std::string* name)
{
    uint8_t random[16];
    if (!RandomBytes(random, sizeof random)) return false;
    static const char hex[] = "0123456789abcdef";
    *name = std::string("\\\\.\\pipe\\quindel-") + kind;
    for (uint8_t b : random) {
        *name += hex[b >> 4];
        *name += hex[b & 15];
    }
    return true;
}

HANDLE NewInstance(const std::wstring& name, bool first, SECURITY_ATTRIBUTES* security)
{
    return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
                            PIPE_BUFFER_BYTES, 0, 0, security);
}

}  // namespace

struct PlainFileForChild::Impl {
    SecretBytes bytes;
    std::string path;
    std::wstring name;
    OwnerOnly security;
    HANDLE stop = nullptr;
    HANDLE first = INVALID_HANDLE_VALUE;
    std::vector<std::thread> listeners;

    // One listener: an instance, an opener, the whole bytes; again, until
    // stop.
    void Listen(HANDLE instance)
    {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        while (overlapped.hEvent && WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
            if (instance == INVALID_HANDLE_VALUE) instance = NewInstance(name, false, security.Attributes());
            if (instance == INVALID_HANDLE_VALUE) break;
            ResetEvent(overlapped.hEvent);
            const BOOL started = ConnectNamedPipe(instance, &overlapped);
            if (Finish(instance, &overlapped, stop, started)) WriteAll(instance, bytes.data(), bytes.size(), stop);
            // Closed, not disconnected: what the reader has not read yet
            // stays readable until it has it or goes.
            CloseHandle(instance);
            instance = INVALID_HANDLE_VALUE;
        }
        if (instance != INVALID_HANDLE_VALUE) CloseHandle(instance);
        if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
    }

    void Start()
    {
        for (int i = 0; i < LISTENERS; ++i) {
            const HANDLE instance = i == 0 ? first : INVALID_HANDLE_VALUE;
            listeners.emplace_back([this, instance] { Listen(instance); });
        }
        first = INVALID_HANDLE_VALUE;
    }

    void Stop()
    {
        if (stop) SetEvent(stop);
        for (std::thread& t : listeners) t.join();
        listeners.clear();
    }
};

PlainFileForChild::PlainFileForChild() : m_impl(new Impl) {}

PlainFileForChild::~PlainFileForChild()
{
    m_impl->Stop();
    if (m_impl->first != INVALID_HANDLE_VALUE) CloseHandle(m_impl->first);
    if (m_impl->stop) CloseHandle(m_impl->stop);
}

bool PlainFileForChild::Create(SecretBytes* plain, uint32_t* error)
{
    Impl& impl = *m_impl;
    if (!impl.security.Make() || !RandomPipeName("", &impl.path)) {
        *error = GetLastError();
        return false;
    }
    impl.name = Wide(impl.path);
    // The first instance exists before the child starts, under a name that
    // no other process holds.
    impl.first = NewInstance(impl.name, true, impl.security.Attributes());
    impl.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (impl.first == INVALID_HANDLE_VALUE || !impl.stop) {
        *error = GetLastError();
        return false;
    }
    impl.bytes = std::move(*plain);
    impl.Start();
    return true;
}

const std::string& PlainFileForChild::ChildPath() const
{
    return m_impl->path;
}

namespace {

// The environment block of the child: this process's, with the entries set
// over it (names compared without regard to case, as Windows does).
std::wstring ChildEnvironment(const std::vector<std::string>& added)
{
    std::vector<std::wstring> entries;
    for (const std::string& e : added) entries.push_back(Wide(e));
    auto nameOf = [](const std::wstring& entry) {
        // "=C:=C:\x" names start with "=".
        const std::size_t equals = entry.find(L'=', 1);
        return entry.substr(0, equals);
    };
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* p = own; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            bool replaced = false;
            for (const std::wstring& e : entries)
                replaced = replaced || _wcsicmp(nameOf(e).c_str(), nameOf(entry).c_str()) == 0;
            if (!replaced) block.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(own);
    }
    // A name given twice: the later entry counts.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            later = later || _wcsicmp(nameOf(entries[j]).c_str(), nameOf(entries[i]).c_str()) == 0;
        if (!later) block.append(entries[i]).push_back(L'\0');
    }
    for (std::wstring& e : entries)
        if (!e.empty()) SecureWipe(&e[0], e.size() * sizeof(wchar_t));
    block.push_back(L'\0');
    return block;
}

}  // namespace

ChildEnd RunChildAndWait(const ChildCommand& command, int* status, uint32_t* error)
{
    *status = 0;
    *error = 0;
    std::wstring commandLine = CommandLineOf(command.argv);
    std::wstring environment = ChildEnvironment(command.environment);

    // --stdin: the child's input is the reading end of a pipe of its own
    // that this process writes into.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE feed = INVALID_HANDLE_VALUE, childInput = INVALID_HANDLE_VALUE;
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (command.feedInput) {
        // Made as the file's pipe is: for the current user alone, under a
        // name no other process can guess, or not at all.
        std::string narrowName;
        OwnerOnly security;
        const bool named = security.Make() && RandomPipeName("in-", &narrowName);
        const std::wstring name = Wide(narrowName);
        if (named)
            feed = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, PIPE_BUFFER_BYTES, 0, 0,
                                    security.Attributes());
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        if (feed != INVALID_HANDLE_VALUE)
            childInput = CreateFileW(name.c_str(), GENERIC_READ, 0, &inherited, OPEN_EXISTING, 0, nullptr);
        if (childInput == INVALID_HANDLE_VALUE) {
            *error = GetLastError();
            if (feed != INVALID_HANDLE_VALUE) CloseHandle(feed);
            CloseHandle(ended);
            *status = 126;
            return ChildEnd::Failed;
        }
        startup.hStdInput = childInput;
    }
    PROCESS_INFORMATION process = {};
    // Ctrl+C and Ctrl+Break are the child's from now on: it shares this
    // console and its group.
    console::PassSignalsTo(1);
    const BOOL made = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                     &environment[0], nullptr, &startup, &process);
    const DWORD madeError = GetLastError();
    SecureWipe(&environment[0], environment.size() * sizeof(wchar_t));
    if (childInput != INVALID_HANDLE_VALUE) CloseHandle(childInput);
    if (!made) {
        console::PassSignalsTo(0);
        if (feed != INVALID_HANDLE_VALUE) CloseHandle(feed);
        CloseHandle(ended);
        *error = madeError;
        *status = madeError == ERROR_FILE_NOT_FOUND || madeError == ERROR_PATH_NOT_FOUND ? 127 : 126;
        return *status == 127 ? ChildEnd::NotFound
               : madeError == ERROR_ACCESS_DENIED || madeError == ERROR_BAD_EXE_FORMAT ? ChildEnd::NotRunnable
                                                                                      : ChildEnd::Failed;
    }
    CloseHandle(process.hThread);
    std::thread feeder;
    if (feed != INVALID_HANDLE_VALUE) {
        feeder = std::thread([&] {
            WriteAll(feed, command.input, command.inputBytes, ended);
            CloseHandle(feed);
        });
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    console::PassSignalsTo(0);
    // The child is gone: what it did not read is fed to no one else.
    SetEvent(ended);
    if (feeder.joinable()) feeder.join();
    CloseHandle(ended);
    *status = static_cast<int>(code);
    return ChildEnd::Exited;
}

}  // namespace qn
