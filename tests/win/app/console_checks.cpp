// Drives qndlc.exe, the console tool for scripts, as a script does: started
// with standard input, output and error on pipes, fed its input, its
// output, error lines and exit status read back, and the files it left
// checked. No run may show a window of any kind.
#include "tests/win/app/console_checks.h"

#include <cstring>
#include <thread>

#include "QuindelVersion.h"
#include "platform/WideText.h"
#include "settings/SetData.h"
#include "tests/win/app/GuiDriver.h"

using namespace driver;

namespace {

std::string g_qndlc;
std::string g_run;

const std::string PASSWORD = "quindel-pass";
// Outside code page 932: a Latin letter with a mark, and a character
// beyond the 16-bit range (a surrogate pair in a name).
const std::string ODD_NAME = "r\xC3\xA9sum\xC3\xA9-\xF0\x9F\x98\x80";

// ------------------------------------------------------------- the runs

HANDLE InheritedPipeEnd(HANDLE* keep, bool childReads)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) return nullptr;
    // The driver's end is not inherited.
    *keep = childReads ? write : read;
    SetHandleInformation(*keep, HANDLE_FLAG_INHERIT, 0);
    return childReads ? read : write;
}

void ReadAll(HANDLE h, std::string* into)
{
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
}

struct WindowSearch {
    DWORD pid;
    int count;
};

BOOL CALLBACK CountWindowOf(HWND hwnd, LPARAM lp)
{
    auto* search = reinterpret_cast<WindowSearch*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->pid) ++search->count;
    return TRUE;
}

int WindowsOf(DWORD pid)
{
    WindowSearch search = {pid, 0};
    EnumWindows(CountWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

// A started qndlc.exe with its three standard streams on pipes; its
// output is read unless readOutput is false (a reader that stops reading).
class ConsoleChild {
public:
    ConsoleChild(const std::string& args, DWORD flags = 0, bool readOutput = true)
    {
        HANDLE childIn = InheritedPipeEnd(&m_in, true);
        HANDLE childOut = InheritedPipeEnd(&m_out, false);
        HANDLE childErr = InheritedPipeEnd(&m_err, false);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = childIn;
        si.hStdOutput = childOut;
        si.hStdError = childErr;
        std::wstring line = qn::Wide(Quoted(g_qndlc) + (args.empty() ? "" : " " + args));
        line.push_back(L'\0');
        m_started = childIn && childOut && childErr &&
                    CreateProcessW(qn::Wide(g_qndlc).c_str(), &line[0], nullptr, nullptr, TRUE, flags, nullptr,
                                   nullptr, &si, &m_pi);
        Check(m_started, "start qndlc.exe " + args, "error " + std::to_string(GetLastError()));
        for (HANDLE h : {childIn, childOut, childErr})
            if (h) CloseHandle(h);
        if (readOutput) m_outReader = std::thread(ReadAll, m_out, &m_run.out);
        m_errReader = std::thread(ReadAll, m_err, &m_run.err);
    }

    ~ConsoleChild()
    {
        if (m_started && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, 1);
        CloseInput();
        Join();
        if (m_started) {
            CloseHandle(m_pi.hThread);
            CloseHandle(m_pi.hProcess);
        }
        CloseHandle(m_out);
        CloseHandle(m_err);
    }
    ConsoleChild(const ConsoleChild&) = delete;
    ConsoleChild& operator=(const ConsoleChild&) = delete;

    DWORD ProcessId() const { return m_pi.dwProcessId; }

    // The bytes written to standard output that no one has read yet.
    DWORD OutputWaiting() const
    {
        DWORD available = 0;
        return PeekNamedPipe(m_out, nullptr, 0, nullptr, &available, nullptr) ? available : 0;
    }

    void Feed(const std::string& input)
    {
        DWORD n = 0;
        if (m_in && !input.empty()) WriteFile(m_in, input.data(), static_cast<DWORD>(input.size()), &n, nullptr);
    }

    void CloseInput()
    {
        if (m_in) CloseHandle(m_in);
        m_in = nullptr;
    }

    // Waits for the end, watching for windows meanwhile.
    ConsoleRun Finish()
    {
        if (!m_started) return m_run;
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(m_pi.hProcess, 20) == WAIT_TIMEOUT) {
            const int windows = WindowsOf(m_pi.dwProcessId);
            if (windows > m_run.windows) m_run.windows = windows;
            if (GetTickCount() - start > EXIT_WAIT_MS) {
                TerminateProcess(m_pi.hProcess, NO_EXIT);
                WaitForSingleObject(m_pi.hProcess, INFINITE);
            }
        }
        GetExitCodeProcess(m_pi.hProcess, &m_run.status);
        CloseInput();
        Join();
        return m_run;
    }

private:
    void Join()
    {
        if (m_outReader.joinable()) m_outReader.join();
        if (m_errReader.joinable()) m_errReader.join();
    }

    HANDLE m_in = nullptr;
    HANDLE m_out = nullptr;
    HANDLE m_err = nullptr;
    PROCESS_INFORMATION m_pi = {};
    bool m_started = false;
    ConsoleRun m_run;
    std::thread m_outReader;
    std::thread m_errReader;
};

// One whole run, which must show no window.
ConsoleRun Run(const std::string& what, const std::string& args, const std::string& input = std::string())
{
    const ConsoleRun run = RunConsoleTool(args, input);
    Check(run.windows == 0, what + ": no window", std::to_string(run.windows) + " seen");
    return run;
}

void ExpectRun(const std::string& what, const ConsoleRun& run, DWORD status, const std::string& err)
{
    Check(run.status == status, what + ": exit status " + std::to_string(status), std::to_string(run.status));
    CheckText(run.err, err, what + ": standard error");
}

std::string Line(const std::string& text)
{
    return "qndlc: " + text + "\r\n";
}

// ------------------------------------------------------------ the checks

// The program file itself: a console program whose imports reach no
// window, box or dialog of user32, with its version block and a manifest
// that allows long paths.
void TestProgramFile()
{
    const std::string bytes = ReadFileBytes(g_qndlc, 16u << 20);
    const auto at = [&bytes](std::size_t offset, std::size_t n) {
        return offset + n <= bytes.size() ? bytes.data() + offset : nullptr;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    const auto* nt = dos ? reinterpret_cast<const IMAGE_NT_HEADERS*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS)))
                         : nullptr;
    Check(nt && nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI, "qndlc.exe: console subsystem");
    if (!nt) return;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    const auto fileOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return bytes.size();
    };
    std::string imports, forbidden;
    const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (std::size_t d = fileOffset(importRva);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!desc || desc->Name == 0) break;
        const char* dll = at(fileOffset(desc->Name), 1);
        imports += std::string(dll ? dll : "?") + " ";
        const DWORD thunks = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
        for (std::size_t t = fileOffset(thunks);; t += sizeof(IMAGE_THUNK_DATA)) {
            const auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(at(t, sizeof(IMAGE_THUNK_DATA)));
            if (!thunk || thunk->u1.AddressOfData == 0) break;
            if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) continue;
            const char* name = at(fileOffset(static_cast<DWORD>(thunk->u1.AddressOfData)) + 2, 1);
            const std::string function = name ? name : "";
            for (const char* prefix : {"MessageBox", "DialogBox", "CreateWindow", "CreateDialog"})
                if (function.compare(0, std::strlen(prefix), prefix) == 0) forbidden += function + " ";
        }
    }
    Check(!imports.empty() && forbidden.empty(), "qndlc.exe imports no box, dialog or window",
          "imports " + imports + "; forbidden: " + forbidden);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(g_qndlc.c_str(), &ignored);
    std::vector<char> info(size + 1);
    char* original = nullptr;
    UINT length = 0;
    Check(size > 0 && GetFileVersionInfoA(g_qndlc.c_str(), 0, size, info.data()) &&
              VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\OriginalFilename",
                             reinterpret_cast<void**>(&original), &length) &&
              original && std::string(original) == "qndlc.exe",
          "qndlc.exe: version block");
    const HMODULE module = LoadLibraryExA(g_qndlc.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* manifest = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const std::string text = manifest ? std::string(manifest, SizeofResource(module, found)) : std::string();
    Check(text.find("<longPathAware") != std::string::npos, "qndlc.exe: manifest allows long paths", text);
    if (module) FreeLibrary(module);
}

void TestHelpAndVersion()
{
    const ConsoleRun help = Run("help", "-h");
    ExpectRun("help", help, 0, "");
    const std::string usage =
        "qndlc IN_FILE [-o OUT_PATH] [-c CRYPTO] [-k KDF] [-p PASSWORD] [--password-file FILE]\r\n";
    Check(help.out.compare(0, usage.size(), usage) == 0, "help: usage line", Printable(help.out));
    const std::string last = "qndlc --version | -h | --help\r\n"
                             "qndlc rekey IN_FILE.qndl... [-p PASSWORD | -p - | --password-file FILE] "
                             "[--new-password - | --new-password-file FILE] [-k KDF] [-c CRYPTO] [--keep-going]\r\n"
                             "qndlc exec IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE] [--stdin | --dotenv] "
                             "-- COMMAND [ARG...]\r\n";
    Check(help.out.size() > last.size() && help.out.compare(help.out.size() - last.size(), last.size(), last) == 0,
          "help: last line", Printable(help.out));

    const ConsoleRun version = Run("version", "--version");
    ExpectRun("version", version, 0, "");
    CheckText(version.out, "qndlc " QN_VERSION_TEXT "\r\n", "version: standard output");
}

// Encrypts and decrypts back files named outside code page 932, in every
// version of the format the options make, the password given each way.
void TestRoundTrips()
{
    struct Case {
        const char* what;
        const char* options;  // for the encryption
        const char* version;  // of the protected file
        bool password;
    };
    const Case cases[] = {
        {"aes128, password (0100)", "-c aes128 -k sha256 -p " "quindel-pass", "0100", true},
        {"aes256, embedded password (0200)", "-c aes256 -k sha256", "0200", false},
        {"aes256, Argon2id (0300)", "-c aes256 -k argon2id -p " "quindel-pass", "0300", true},
    };
    const std::string passwordFile = g_run + "\\console-password.txt";
    // As Notepad saves it: a CRLF line end, and more lines after it.
    WriteFileBytes(passwordFile, PASSWORD + "\r\nnot part of it\r\n");
    for (const Case& c : cases) {
        const std::string what = std::string("round trip ") + c.what;
        const std::string folder = FreshFolder(g_run + "\\console-" + ODD_NAME);
        const std::string plain = folder + "\\" + ODD_NAME + ".txt";
        const std::string protectedFile = folder + "\\" + ODD_NAME + ".qndl";
        WriteFileBytes(plain, PlainContent());
        ExpectRun(what + ": encrypt", Run(what, Quoted(plain) + " -o " + Quoted(folder) + " " + c.options), 0, "");
        Check(ReadFileBytes(protectedFile, 4) == c.version, what + ": version " + c.version, Join(FilesIn(folder)));
        qn::RemoveFile(plain);

        // Back through --password-file, into the folder.
        const std::string passwordArgs = c.password ? " --password-file " + Quoted(passwordFile) : "";
        ExpectRun(what + ": decrypt", Run(what, Quoted(protectedFile) + " -o " + Quoted(folder) + passwordArgs), 0,
                  "");
        Check(ReadFileBytes(plain) == PlainContent(), what + ": the plain file comes back");

        // Back to standard output, the password from standard input:
        // exactly the plain bytes, and no file.
        qn::RemoveFile(plain);
        // As PowerShell pipes it: a UTF-8 byte-order mark before the line.
        const ConsoleRun toStream = Run(what, Quoted(protectedFile) + " -o -" + (c.password ? " -p -" : ""),
                                        c.password ? "\xEF\xBB\xBF" + PASSWORD + "\r\n" : "");
        ExpectRun(what + ": -o -", toStream, 0, "");
        Check(toStream.out == PlainContent(), what + ": -o - gives exactly the plain bytes",
              std::to_string(toStream.out.size()) + " bytes");
        Check(!Exists(plain), what + ": -o - writes no file");
    }
}

// "-p -" reads the password and the answers from redirected input, a line
// each.
void TestAnswersFromInput()
{
    const std::string folder = FreshFolder(g_run + "\\console-answers");
    const std::string plain = folder + "\\" + ODD_NAME + ".txt";
    const std::string protectedFile = folder + "\\" + ODD_NAME + ".qndl";
    WriteFileBytes(plain, PlainContent());
    const std::string encrypt = Quoted(plain) + " -o " + Quoted(folder) + " -p -";
    ExpectRun("-p - from a pipe", Run("-p - from a pipe", encrypt, PASSWORD + "\n"), 0, "");
    const std::string first = ReadFileBytes(protectedFile);

    const std::string question = "qndlc: 暗号化したデータを出力するファイル " + protectedFile +
                                 " は既に存在します。\r\n上書きしますか？ [y/N] \r\n";
    const ConsoleRun yes = Run("overwrite, y", encrypt, PASSWORD + "\r\ny\r\n");
    ExpectRun("overwrite, y", yes, 0, question);
    const std::string second = ReadFileBytes(protectedFile);
    Check(!second.empty() && second != first, "overwrite, y: the file was replaced");

    // No, then an empty line for another path: the job ends, nothing written.
    const ConsoleRun no = Run("overwrite, n", encrypt, PASSWORD + "\nn\n\n");
    ExpectRun("overwrite, n", no, 1, question + "qndlc: 別の出力ファイルのパスを入力してください（空行で中止）: \r\n");
    Check(ReadFileBytes(protectedFile) == second, "overwrite, n: the file is untouched");

    // The input ends before the answer: declined, never replaced.
    const ConsoleRun ended = Run("overwrite, end of input", encrypt, PASSWORD + "\n");
    ExpectRun("overwrite, end of input", ended, 1, question);
    Check(FilesIn(folder).size() == 2, "answers: nothing else written", Join(FilesIn(folder)));

    // A wrong password to standard output: nothing on it.
    const ConsoleRun wrong = Run("-o - with a wrong password", Quoted(protectedFile) + " -o - -p -", "wrong-password\n");
    ExpectRun("-o - with a wrong password", wrong, 1,
              Line("パスワードが間違っています。"));
    Check(wrong.out.empty(), "-o - with a wrong password: nothing on standard output",
          std::to_string(wrong.out.size()) + " bytes");

    // A decryption over the plain file that is there: a wrong password is
    // reported with no question first; with the right one the question
    // comes after the check, and "n" with another path takes the file
    // the one pass wrote.
    const std::string decrypt = Quoted(protectedFile) + " -o " + Quoted(folder) + " -p -";
    ExpectRun("wrong password over an existing file", Run("wrong password over an existing file", decrypt,
                                                          "wrong-password\ny\n"),
              1, Line("パスワードが間違っています。"));
    Check(ReadFileBytes(plain) == PlainContent(), "wrong password over an existing file: the file is untouched");
    const std::string picked = FreshFolder(g_run + "\\console-answers-picked") + "\\other.txt";
    const ConsoleRun other = Run("decryption, n and another folder", decrypt, PASSWORD + "\nn\n" + picked + "\n");
    Check(other.status == 0, "decryption, n and another folder: exit status 0", other.err);
    Check(ReadFileBytes(picked) == PlainContent(), "decryption, n and another folder: the plain file there");
    Check(FilesIn(folder).size() == 2, "decryption, n and another folder: nothing else written", Join(FilesIn(folder)));
}

// Every refusal: its one line on standard error and status 2, no job.
void TestRefusals()
{
    const std::string folder = FreshFolder(g_run + "\\console-refusals");
    const std::string plain = folder + "\\plain.txt";
    const std::string protectedFile = folder + "\\plain.qndl";
    WriteFileBytes(plain, "refused\r\n");
    ExpectRun("refusals: a protected file", Run("refusals", Quoted(plain) + " -o " + Quoted(folder) + " -p " + PASSWORD),
              0, "");
    const std::string missing = folder + "\\missing.txt";
    struct Case {
        const char* what;
        std::string args;
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        {"no arguments", "", "", Line("入力ファイル名を指定してください")},
        {"option without value", Quoted(plain) + " -p", "", Line("-p: オプションが不正です（値がありません）")},
        {"cipher in capitals", Quoted(plain) + " -c AES128", "", Line("-c: オプションが不正です（暗号化方式は aes128 か aes256 です）")},
        // Never shown: an unquoted password with a space, one without its -p.
        {"a bare argument", Quoted(plain) + " -p my Secret99", "",
         Line("オプションが不正です（4 番目の引数はオプションではありません。パスワードかもしれないため表示しません）")},
        {"a control character in a piped password", Quoted(protectedFile) + " -p -", "pass\x1bword99\r\n",
         Line("-p -: オプションが不正です（パスワードに制御文字が含まれています。入力できないパスワードは使えません）")},
        {"password of 7 bytes", Quoted(plain) + " -p 1234567", "",
         Line("-p: オプションが不正です（パスワードが 7 バイトです。8～32 バイトにしてください）")},
        {"missing input", Quoted(missing), "", Line(missing + ": " + SystemText(ERROR_FILE_NOT_FOUND))},
        {"missing password file", Quoted(plain) + " --password-file " + Quoted(missing), "",
         Line(missing + ": " + SystemText(ERROR_FILE_NOT_FOUND))},
        {"standard output for an encryption", Quoted(plain) + " -o -", "",
         Line("-o - (標準出力への出力)は復号のときだけ使えます。")},
        {"no password on standard input", Quoted(protectedFile) + " -p -", "", Line("パスワードが入力されていません。")},
        {"edit without a file", "edit", "", Line("編集する暗号化ファイルを1つ指定してください: qndlc edit ファイル")},
        {"edit of two files", "edit " + Quoted(protectedFile) + " " + Quoted(plain), "",
         Line("編集する暗号化ファイルを1つ指定してください: qndlc edit ファイル")},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("refusal: ") + c.what;
        const ConsoleRun run = Run(what, c.args, c.input);
        ExpectRun(what, run, 2, c.err);
        Check(run.out.empty(), what + ": nothing on standard output");
    }
    Check(FilesIn(folder).size() == 2, "refusals: nothing written", Join(FilesIn(folder)));
}

// -c, -k and -o are kept in the settings file, where the window's own
// loader finds them.
void TestSettingsForTheWindow()
{
    const std::string folder = FreshFolder(g_run + "\\console-settings-" + ODD_NAME);
    const std::string plain = g_run + "\\console-settings.txt";
    WriteFileBytes(plain, "kept\r\n");
    ExpectRun("settings", Run("settings", Quoted(plain) + " -o " + Quoted(folder) + " -c aes256 -k argon2id -p " + PASSWORD),
              0, "");
    CSetData* record = new CSetData;
    CheckText(record->GetOutputFolder(), folder, "settings: the output folder");
    Check(record->GetCipher() == 1, "settings: the cipher aes256", std::to_string(record->GetCipher()));
    Check(record->GetStrongKey() == 1, "settings: Argon2id", std::to_string(record->GetStrongKey()));
    delete record;
}

BOOL WINAPI KeepDriverRunning(DWORD)
{
    return TRUE;
}

// A stop through the console control handler, as Ctrl+C pressed in the
// console: during a job, the job ends with status 1 and leaves nothing; at
// a password prompt, the run ends as Ctrl+C ends a console program.
// Wine 8 cannot raise Ctrl+Break in one process group
// (GenerateConsoleCtrlEvent fails with ERROR_INVALID_HANDLE there); Ctrl+C
// to every process of the console reaches the child's handler as the key
// does. The driver shares a console of its own with the child, and lets
// the event pass.
void TestStop()
{
    FreeConsole();
    if (!AllocConsole()) {
        Check(false, "stop: a console for the driver", "error " + std::to_string(GetLastError()));
        return;
    }
    SetConsoleCtrlHandler(KeepDriverRunning, TRUE);
    const std::string folder = FreshFolder(g_run + "\\console-stop");
    const std::string big = FreshFolder(g_run + "\\console-stop-in") + "\\big.bin";
    const auto stop = [](const std::string& what) {
        Check(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE, what + ": Ctrl+C raised",
              "error " + std::to_string(GetLastError()));
    };
    {
        const std::string what = "stop during a job";
        // A fast machine may end a job between the sight of its temporary
        // file and the stop's arrival: such a run proves nothing and is
        // tried again on a file four times as large.
        ConsoleRun run;
        bool outran = true;
        for (std::size_t bytes = 96u << 20; outran && bytes <= (384u << 20); bytes *= 4) {
            FreshFolder(folder);
            WriteFileBytes(big, std::string(bytes, 'q'));
            ConsoleChild child(Quoted(big) + " -o " + Quoted(folder) + " -p " + PASSWORD);
            child.CloseInput();
            const bool writing = WaitUntil(
                [&] {
                    for (const std::string& name : FilesIn(folder))
                        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".qndl-tmp") == 0) return true;
                    return false;
                },
                EXIT_WAIT_MS);
            Check(writing, what + ": the job was writing");
            stop(what);
            run = child.Finish();
            outran = run.status == 0;
        }
        Check(run.status == 1, what + ": exit status 1", std::to_string(run.status) + " " + Printable(run.err));
        Check(FilesIn(folder).empty(), what + ": nothing left", Join(FilesIn(folder)));
        Check(run.out.empty() && run.windows == 0, what + ": no output, no window");
    }
    {
        const std::string what = "stop at the password prompt";
        ConsoleChild child(Quoted(big) + " -o " + Quoted(folder) + " -p -");
        // The input stays open: the tool waits for the password.
        Sleep(500 * SLOWNESS);
        stop(what);
        const ConsoleRun run = child.Finish();
        Check(run.status == static_cast<DWORD>(STATUS_CONTROL_C_EXIT), what + ": the status of Ctrl+C",
              std::to_string(run.status) + " " + Printable(run.err));
        Check(FilesIn(folder).empty(), what + ": nothing written", Join(FilesIn(folder)));
    }
    {
        // The plain file to a pipe whose reader never reads: the tool waits
        // for room, and the stop still ends it as it ends a job. (A body
        // this size is checked in memory: the Windows tool keeps no scratch
        // file.)
        const std::string what = "stop while standard output is full";
        const std::string input = FreshFolder(g_run + "\\console-stop-pipe") + "\\full.bin";
        WriteFileBytes(input, std::string(768u << 10, 'p'));
        const ConsoleRun made = Run(what + ": protect", Quoted(input) + " -o " + Quoted(folder) + " -p " + PASSWORD);
        Check(made.status == 0, what + ": protected", Printable(made.err));
        ConsoleChild child(Quoted(folder + "\\full.qndl") + " -o - -p " + PASSWORD, 0, false);
        child.CloseInput();
        // Checked, then written until the pipe is full: the stop comes
        // while the tool waits for room.
        Check(WaitUntil([&] { return child.OutputWaiting() > 0; }, EXIT_WAIT_MS), what + ": the tool was writing");
        Sleep(500 * SLOWNESS);
        stop(what);
        const ConsoleRun run = child.Finish();
        Check(run.status == 1, what + ": ended by the stop, status 1", std::to_string(run.status) + " " + Printable(run.err));
        Check(run.windows == 0, what + ": no window");
    }
    SetConsoleCtrlHandler(KeepDriverRunning, FALSE);
    FreeConsole();
}

// An input path longer than MAX_PATH is refused by the input check, as in
// every mode of the program, whatever the system allows.
void TestLongPath()
{
    std::string folder = g_run + "\\console-long";
    RemoveTree(folder);
    qn::CreateFolder(folder);
    while (folder.size() < 300) {
        folder += "\\" + std::string(40, 'd');
        CreateDirectoryW((L"\\\\?\\" + qn::Wide(folder)).c_str(), nullptr);
    }
    const std::string plain = folder + "\\long.txt";
    const bool written = WriteFileBytes(plain, PlainContent());
    Check(written, "long path: the plain file made", plain);
    if (!written) return;
    ExpectRun("long path", Run("long path", Quoted(plain) + " -o " + Quoted(g_run) + " -p " + PASSWORD), 2,
              Line("ファイルパスが長すぎるため、ファイルを開けません。"));
}

// rekey: a new password and version through memory, the old and the new
// password from redirected input, a line each; a wrong old password
// changes nothing.
void TestRekey()
{
    const std::string folder = FreshFolder(g_run + "\\console-rekey");
    const std::string plain = folder + "\\" + ODD_NAME + ".txt";
    const std::string protectedFile = folder + "\\" + ODD_NAME + ".qndl";
    WriteFileBytes(plain, PlainContent());
    ExpectRun("rekey: encrypt", Run("rekey", Quoted(plain) + " -o " + Quoted(folder) + " -c aes128 -k sha256 -p " + PASSWORD),
              0, "");
    qn::RemoveFile(plain);
    const std::string before = ReadFileBytes(protectedFile);
    const std::string args = "rekey " + Quoted(protectedFile) + " -p - --new-password - -k argon2id -c aes256";
    ExpectRun("rekey, a wrong old password", Run("rekey", args, "wrong-password\nnew-password\n"), 1,
              Line(protectedFile + ": パスワードが間違っているか、ファイルのデータが壊れている可能性があります。") +
                  Line("何も変更していません: 確認できないファイルがありました (--keep-going でほかのファイルを書き直します)。"));
    Check(ReadFileBytes(protectedFile) == before, "rekey, a wrong old password: the file is untouched");
    const ConsoleRun done = Run("rekey", args, PASSWORD + "\r\nnew-password\r\n");
    ExpectRun("rekey", done, 0, "");
    Check(done.out == protectedFile + ": 0100 aes128 \xE2\x86\x92 0300 aes256\r\n1 個のファイルを書き直しました。\r\n",
          "rekey: its report", Printable(done.out));
    Check(ReadFileBytes(protectedFile, 6) == "030001", "rekey: version 0300, AES-256", ReadFileBytes(protectedFile, 6));
    const ConsoleRun back = Run("rekey: decrypt", Quoted(protectedFile) + " -o - -p -", "new-password\n");
    ExpectRun("rekey: decrypt with the new password", back, 0, "");
    Check(back.out == PlainContent(), "rekey: the same bytes under the new password");
    Check(FilesIn(folder).size() == 1, "rekey: nothing else written", Join(FilesIn(folder)));
}

}  // namespace

ConsoleRun RunConsoleTool(const std::string& args, const std::string& input)
{
    g_qndlc = Here() + "\\qndlc.exe";
    ConsoleChild child(args);
    child.Feed(input);
    child.CloseInput();
    return child.Finish();
}

// "qndlc exec": the command (this driver, in its child part) reads the
// plain bytes from the pipe at {} and %QUINDEL_FILE%, from its input, or
// from its environment; its status comes back; nothing starts after a wrong
// password, and a missing command is 127.
void TestExec()
{
    const std::string folder = FreshFolder(g_run + "\\console-exec");
    const std::string plain = folder + "\\config.txt";
    const std::string protectedFile = folder + "\\config.qndl";
    std::string bytes = "user = reader\r\n";
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7));
    WriteFileBytes(plain, bytes);
    // Version 0100, whatever the settings hold.
    const std::string protect = Quoted(plain) + " -o " + Quoted(folder) + " -k sha256 -p " + PASSWORD;
    ExpectRun("exec: protect", Run("exec: protect", protect), 0, "");
    const std::string child = " -- " + Quoted(Here() + "\\app_selftest.exe") + " --exec-child ";
    const std::string file = "exec " + Quoted(protectedFile) + " -p " + PASSWORD;

    const ConsoleRun twice = Run("exec, {}", file + child + "file {} --config={}.");
    ExpectRun("exec, {}", twice, 0, "");
    Check(twice.out.size() > 3 * bytes.size() && twice.out.compare(0, 3 * bytes.size(), bytes + bytes + bytes) == 0,
          "exec, {}: the bytes twice at {} and once at %QUINDEL_FILE%", std::to_string(twice.out.size()) + " bytes");
    const std::string tail = twice.out.size() > 3 * bytes.size() ? twice.out.substr(3 * bytes.size()) : "";
    CheckText(tail.substr(0, 26), "--config=\\\\.\\pipe\\quindel-", "exec, {}: the pipe's name inside an argument");

    const ConsoleRun input = Run("exec --stdin", file + " --stdin" + child + "stdin");
    ExpectRun("exec --stdin", input, 0, "");
    Check(input.out == bytes, "exec --stdin: the bytes on standard input", std::to_string(input.out.size()) + " bytes");

    WriteFileBytes(plain, "export HOST=db.example\r\nSECRET='a b'\r\n# c\r\nMULTI=\"l1\\nl2\"\r\n");
    DeleteFileA(protectedFile.c_str());
    ExpectRun("exec: protect lines", Run("exec: protect lines", protect), 0, "");
    const ConsoleRun env = Run("exec --dotenv", file + " --dotenv" + child + "env HOST SECRET MULTI QUINDEL_FILE");
    ExpectRun("exec --dotenv", env, 0, "");
    CheckText(env.out, "[db.example][a b][l1\nl2][]", "exec --dotenv: the environment");

    ExpectRun("exec: the status", Run("exec: the status", file + child + "exit 3"), 3, "");
    const std::string marker = folder + "\\started";
    ExpectRun("exec: a wrong password", Run("exec: a wrong password", "exec " + Quoted(protectedFile) + " -p wrong-password" +
                                                                          child + "touch " + Quoted(marker)),
              1, Line(protectedFile + ": パスワードが間違っているか、ファイルのデータが壊れている可能性があります。"));
    Check(!Exists(marker), "exec: a wrong password starts nothing");
    ExpectRun("exec: no such command", Run("exec: no such command", file + " -- no-such-command-of-quindel"), 127,
              Line("no-such-command-of-quindel: コマンドが見つかりません"));
}

void RunConsoleChecks()
{
    g_qndlc = Here() + "\\qndlc.exe";
    g_run = RunFolder();
    TestProgramFile();
    TestHelpAndVersion();
    TestRoundTrips();
    TestAnswersFromInput();
    TestRefusals();
    TestRekey();
    TestSettingsForTheWindow();
    TestStop();
    TestLongPath();
    TestExec();
}
