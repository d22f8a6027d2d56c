// Drives qndld.exe, the command-line mode, the way a user does (and
// qndlc.exe, the console tool, as a script does: console_checks.cpp): starts it
// with arguments, reads every message box and dialog it shows (caption and
// texts, in the Japanese ANSI code page), answers it, and checks the exit
// status and the files left behind. Also checks that the program's name
// chooses the mode, and exchanges protected files with the Linux qndld in
// both directions.
//
// Run beside qndld.exe, qndlc.exe and Quindel.exe, under Wine with a display:
//   app_selftest.exe ROOT
// where ROOT is the source tree (its build/native/app/qndld is the Linux
// tool, unless QN_NATIVE_QNDLD names another). Needs DISPLAY (an X server
// such as Xvfb) and, for the screenshots of the dialogs, ImageMagick's
// import. Screenshots go to the folder "screenshots" beside this program;
// the work files to "run". Ends with "app_selftest: N passed, M failed".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QuindelVersion.h"
#include "tests/win/app/GuiDriver.h"
#include "tests/win/app/console_checks.h"

using namespace driver;

namespace {

constexpr DWORD VERSION_MS = (QN_VERSION_MAJOR << 16) | QN_VERSION_MINOR;
constexpr DWORD VERSION_LS = (QN_VERSION_PATCH << 16) | QN_VERSION_TWEAK;

// ---------------------------------------------------------------- the setup

struct Setup {
    std::string qndld;       // qndld.exe, beside this program
    std::string run;         // work files
    std::string nativeTool;  // the Linux qndld, as a Unix path
};

Setup g;

// Starts qndld.exe with arguments, as a user does from a shell.
Child StartTool(const std::string& args)
{
    return Child(g.qndld, Quoted(g.qndld) + (args.empty() ? "" : " " + args));
}

// The fixed texts of the program.
const std::string HELP_CAPTION = "Quindelのコマンドヘルプ";
const std::string HELP_TEXT =
    "qndld.exe IN_FILE [-o OUT_PATH] [-c CRYPTO] [-p PASSWORD]\r\n"
    "  IN_FILE\t\t入力ファイル名\r\n"
    "  OUT_PATH\t出力パス\r\n"
    "  CRYPTO\t\t暗号化方式\r\n"
    "    aes128\t\t  AES128-CBC\r\n"
    "    aes256\t\t  AES256-CBC\r\n"
    "  PASSWORD\tパスワード(8～32文字)\r\n";
const std::string APP_CAPTION = "qndld";
const std::string MSG_NO_INPUT = "入力ファイル名を指定してください";
const std::string MSG_BAD_OPTIONS = "オプションが不正です";
const std::string MAIN_CAPTION = "Quindel";
const std::string PASSWORD = "quindel-pass";
const std::string JAPANESE_PASSWORD = "パスワード確認";  // 14 bytes in Shift-JIS, which make the key

// A run that shows one message box and ends: its caption, text and icon,
// then OK, the exit status, and the settings written back all the same.
struct MessageBoxRun {
    std::string what;
    std::string args;
    std::string caption;
    std::string text;
    bool exclamationIcon;
    DWORD exitStatus;
};

void ExpectMessageBox(const MessageBoxRun& run)
{
    const std::string& what = run.what;
    DeleteFileA(SettingsFilePath().c_str());
    Child child = StartTool(run.args);
    const HWND box = child.WaitForAnyDialog();
    Check(box != nullptr, what + ": a message box");
    if (box) {
        CheckText(WindowText(box), run.caption, what + ": caption");
        CheckText(ItemText(box, 0xFFFF), run.text, what + ": text");
        Check(HasIcon(box) == run.exclamationIcon, what + (run.exclamationIcon ? ": exclamation icon" : ": no icon"));
        Click(box, IDOK);
    }
    Check(child.WaitForExit(what) == run.exitStatus, what + ": exit status " + std::to_string(run.exitStatus));
    Check(Exists(SettingsFilePath()), what + ": settings written back");
}


// ------------------------------------------------------------------- cases

void TestHelp()
{
    // The help comes whatever precedes a last "-h" or "--help".
    for (const char* args : {"-h", "--help", "in.txt -o nowhere -h"}) {
        ExpectMessageBox({std::string("help for \"") + args + "\"", args, HELP_CAPTION, HELP_TEXT, false, 0});
    }
}

// The program name that the child's own command line gives decides the mode.
void TestProgramNames()
{
    struct Case {
        const char* argv0;
        bool commandLine;
    };
    const Case cases[] = {
        {"qndld.exe", true},           {"QNDLD.EXE", true},         {"C:\\tools\\Qndld.Exe", true},
        {"C:\\tools\\qndld", true},    {"\"C:\\my tools\\qndld.exe\"", true},
        {"qndld2.exe", false},         {"qndld.com", false},        {"C:\\tools\\xqndld.exe", false},
        {"C:/tools/qndld.exe", false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("program name ") + c.argv0;
        Child child(g.qndld, std::string(c.argv0) + " -h");
        const HWND dialog = child.WaitForAnyDialog();
        const std::string caption = dialog ? WindowText(dialog) : std::string("<none>");
        // Window mode takes a first argument starting with "-" for no file.
        CheckText(caption, c.commandLine ? HELP_CAPTION : MAIN_CAPTION, what);
        if (dialog) Click(dialog, c.commandLine ? IDOK : IDCANCEL);
        child.WaitForExit(what);
    }
}

// What the executable carries besides the dialogs: the version block in
// Japanese (first) and in English, and a manifest that names no dependency (so the classic common
// controls are used).
void TestResources()
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(g.qndld.c_str(), &ignored);
    std::vector<char> info(size);
    Check(size > 0 && GetFileVersionInfoA(g.qndld.c_str(), 0, size, info.data()), "version block");
    if (size == 0) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    Check(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
              fixed->dwFileVersionMS == VERSION_MS && fixed->dwFileVersionLS == VERSION_LS &&
              fixed->dwProductVersionMS == VERSION_MS && fixed->dwProductVersionLS == VERSION_LS,
          "file and product version " QN_VERSION_TEXT);
    WORD* translation = nullptr;
    Check(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                         &length) && length == 8 && translation[0] == 0x0411 && translation[1] == 932 &&
              translation[2] == 0x0409 && translation[3] == 1200,
          "version languages 0x0411 (code page 932) and 0x0409 (Unicode)");
    for (const char* block : {"041103a4", "040904b0"}) {
        char* product = nullptr;
        const std::string name = std::string("\\StringFileInfo\\") + block + "\\ProductName";
        Check(VerQueryValueA(info.data(), name.c_str(), reinterpret_cast<void**>(&product), &length) && product &&
                  std::string(product) == "Quindel",
              std::string("product name Quindel in ") + block);
    }

    const HMODULE module = LoadLibraryExA(g.qndld.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC found = module ? FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)) : nullptr;
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* manifest = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    const std::string text = manifest ? std::string(manifest, SizeofResource(module, found)) : std::string();
    Check(text.find("<assembly") != std::string::npos && text.find("dependency") == std::string::npos,
          "manifest without dependency", text);
    Check(module && FindResourceA(module, MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14)) != nullptr, "icon 128");
    if (module) FreeLibrary(module);
}

void TestRefusals()
{
    const std::string input = Quoted(g.run + "\\refused.txt");
    WriteFileBytes(g.run + "\\refused.txt", "refused\r\n");
    const std::pair<const char*, std::string> cases[] = {
        {"no arguments", ""},
        {"option without value", input + " -p"},
        {"cipher in capitals", input + " -c AES128"},
        {"password of 7 bytes", input + " -p 1234567"},
        {"missing output folder", input + " -o " + Quoted(g.run + "\\missing")},
        {"-h not last", "-h " + input},
    };
    for (const auto& c : cases) {
        ExpectMessageBox({c.first, c.second, APP_CAPTION, c.second.empty() ? MSG_NO_INPUT : MSG_BAD_OPTIONS, true, 2});
    }
    ExpectMessageBox({"missing input file", Quoted(g.run + "\\missing.txt"), APP_CAPTION,
                      SystemText(ERROR_FILE_NOT_FOUND), true, 2});
    // A name with an unpaired surrogate (ED A0 80 here is U+D800 on the
    // command line) names no file, though one with U+FFFD in its place exists.
    WriteFileBytes(g.run + "\\odd\xEF\xBF\xBD.txt", "another file");
    ExpectMessageBox({"a name with an unpaired surrogate", Quoted(g.run + "\\odd\xED\xA0\x80.txt"), APP_CAPTION,
                      SystemText(ERROR_FILE_NOT_FOUND), true, 2});
}

// Encrypts plain into folder, and decrypts back; no dialog at all.
void TestRoundTrip(const std::string& plainPath)
{
    const std::string encrypted = FreshFolder(g.run + "\\enc");
    const std::string decrypted = FreshFolder(g.run + "\\dec");

    Child enc = StartTool(Quoted(plainPath) + " -o " + Quoted(encrypted) + " -c aes256 -p " + PASSWORD);
    Check(enc.WaitForExit("encrypt") == 0, "encrypt: exit status 0");
    Check(Exists(encrypted + "\\in.qndl"), "encrypt: in.qndl written", Join(FilesIn(encrypted)));
    const std::string settings = ReadFileBytes(SettingsFilePath());
    Check(settings.size() >= 4 && settings.compare(settings.size() - 4, 4, std::string("\1\0\0\0", 4)) == 0,
          "-c aes256 stored as cipher 1 in the settings");

    Child dec = StartTool(Quoted(encrypted + "\\in.qndl") + " -o " + Quoted(decrypted) + " -p " + PASSWORD);
    Check(dec.WaitForExit("decrypt") == 0, "decrypt: exit status 0");
    Check(ReadFileBytes(decrypted + "\\in.txt") == PlainContent(), "decrypt: the plain file comes back");

    // Without -p the password travels inside the file.
    const std::string embedded = FreshFolder(g.run + "\\embedded");
    Child enc2 = StartTool(Quoted(plainPath) + " -o " + Quoted(embedded));
    Check(enc2.WaitForExit("encrypt without password") == 0, "encrypt without password: exit status 0");
    Child dec2 = StartTool(Quoted(embedded + "\\in.qndl") + " -o " + Quoted(embedded));
    Check(dec2.WaitForExit("decrypt without password") == 0, "decrypt without password: exit status 0");
    Check(ReadFileBytes(embedded + "\\in.txt") == PlainContent(), "decrypt without password: the plain file comes back");
}

void TestWrongPassword()
{
    // An older output is there: the wrong password is reported, and no
    // question is asked about a job that cannot succeed.
    const std::string what = "wrong password";
    const std::string out = FreshFolder(g.run + "\\wrong");
    WriteFileBytes(out + "\\in.txt", "stale");
    Child child = StartTool(Quoted(g.run + "\\enc\\in.qndl") + " -o " + Quoted(out) + " -p wrong-password");
    const HWND dlg = ExpectDialog(child, ERROR_CAPTION, what);
    if (dlg) {
        CheckText(ItemText(dlg, 1019), TEXT_32790, what + ": text of 32790");
        CheckText(ItemText(dlg, 1020), "中止", what + ": button");
        Screenshot("error", dlg);
        Click(dlg, 1020);
    }
    Check(child.WaitForExit(what) == 1, what + ": exit status 1");
    Check(FilesIn(out) == std::vector<std::string>{"in.txt"} && ReadFileBytes(out + "\\in.txt") == "stale",
          what + ": no output, the older file untouched", Join(FilesIn(out)));
}

void TestOverwrite(const std::string& plainPath)
{
    const std::string folder = g.run + "\\enc";
    const std::string existing = folder + "\\in.qndl";
    const std::string encryptArgs = Quoted(plainPath) + " -o " + Quoted(folder) + " -p " + PASSWORD;
    const std::string question =
        "暗号化したデータを出力するファイル " + existing + " は既に存在します。\n上書きしますか？";

    {  // Enter answers "はい": the file is replaced.
        const std::string what = "overwrite, Enter";
        const std::string before = ReadFileBytes(existing);
        Child child = StartTool(encryptArgs);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            CheckText(ItemText(dlg, 1025), question, what + ": question");
            CheckText(ItemText(dlg, IDOK), "はい", what + ": yes button");
            CheckText(ItemText(dlg, IDCANCEL), "いいえ", what + ": no button");
            Screenshot("overwrite", dlg);
            PressKey(child, dlg, VK_RETURN);
        }
        Check(child.WaitForExit(what) == 0, what + ": exit status 0");
        const std::string after = ReadFileBytes(existing);
        Check(!after.empty() && after != before, what + ": the file was replaced");
    }
    {  // Esc is "いいえ": the save-as choice opens; cancelling it ends the job.
        const std::string what = "overwrite, Esc then cancel";
        const std::string before = ReadFileBytes(existing);
        Child child = StartTool(encryptArgs);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            PressKey(child, dlg, VK_ESCAPE);
            const HWND saveAs = WaitForOwnedDialog(child, dlg);
            Check(saveAs != nullptr, what + ": the save-as dialog");
            if (saveAs) {
                // The question cannot be answered while the choice is open.
                Check(!IsWindowEnabled(dlg), what + ": the question is disabled meanwhile");
                Click(saveAs, IDCANCEL);
            }
            // Wine's file dialog takes some seconds to clean up after it has
            // gone; the question closes only then, and is not left over.
            Check(WaitUntil([dlg] { return !IsWindow(dlg); }), what + ": the question closes");
        }
        Check(child.WaitForExit(what) == 1, what + ": exit status 1");
        Check(ReadFileBytes(existing) == before, what + ": the file is untouched");
        Check(FilesIn(folder).size() == 1, what + ": nothing else written", Join(FilesIn(folder)));
    }
    {  // "いいえ" and a file picked: the output goes there, named .qndl.
        const std::string what = "overwrite, no then pick";
        const std::string before = ReadFileBytes(existing);
        Child child = StartTool(encryptArgs);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            Click(dlg, IDCANCEL);
            const HWND saveAs = WaitForOwnedDialog(child, dlg);
            Check(saveAs != nullptr, what + ": the save-as dialog");
            if (saveAs) {
                Check(SetFileDialogName(saveAs, folder + "\\new.dat"), what + ": file name entered", Describe(saveAs));
                Click(saveAs, IDOK);
            }
            Check(WaitUntil([dlg] { return !IsWindow(dlg); }), what + ": the question closes");
        }
        Check(child.WaitForExit(what) == 0, what + ": exit status 0");
        Check(ReadFileBytes(existing) == before, what + ": the existing file is untouched");
        Check(Exists(folder + "\\new.qndl") && !Exists(folder + "\\new.dat"), what + ": new.qndl written",
              Join(FilesIn(folder)));
    }
    {  // Decryption asks with "復号"; "はい" replaces the plain file.
        const std::string what = "overwrite on decryption, yes";
        const std::string out = FreshFolder(g.run + "\\dec2");
        WriteFileBytes(out + "\\in.txt", "stale");
        Child child = StartTool(Quoted(existing) + " -o " + Quoted(out) + " -p " + PASSWORD);
        const HWND dlg = ExpectDialog(child, WARNING_CAPTION, what);
        if (dlg) {
            CheckText(ItemText(dlg, 1025),
                      "復号したデータを出力するファイル " + out + "\\in.txt は既に存在します。\n上書きしますか？",
                      what + ": question");
            Click(dlg, IDOK);
        }
        Check(child.WaitForExit(what) == 0, what + ": exit status 0");
        Check(ReadFileBytes(out + "\\in.txt") == PlainContent(), what + ": the plain file comes back");
    }
}

// Protected files travel between the Linux qndld and this one, both ways,
// with a Japanese password (the key is made from its Shift-JIS bytes on
// both sides) and with an embedded password.
void TestLinuxExchange()
{
    if (!Exists(g.nativeTool.empty() ? std::string("?") : "Z:" + g.nativeTool)) {
        Check(false, "the Linux qndld", "not found at " + g.nativeTool + " (build the native build first)");
        return;
    }
    // The Linux tool keeps its settings in a folder of this run.
    const std::string config = FreshFolder(g.run + "\\linux-config");
    SetEnvironmentVariableA("XDG_CONFIG_HOME", UnixPath(config).c_str());

    const std::string plain = FreshFolder(g.run + "\\cross") + "\\cross.txt";
    WriteFileBytes(plain, PlainContent());
    {
        const std::string what = "made on Linux, opened here";
        const std::string linuxOut = FreshFolder(g.run + "\\from-linux");
        const std::string windowsOut = FreshFolder(g.run + "\\from-linux-plain");
        const DWORD status =
            RunUnix({g.nativeTool, UnixPath(plain), "-o", UnixPath(linuxOut), "-p", JAPANESE_PASSWORD});
        Check(status == 0 && Exists(linuxOut + "\\cross.qndl"), what + ": Linux encrypts",
              "exit " + std::to_string(status));
        Child dec = StartTool(Quoted(linuxOut + "\\cross.qndl") + " -o " + Quoted(windowsOut) + " -p " +
                              JAPANESE_PASSWORD);
        Check(dec.WaitForExit(what) == 0, what + ": exit status 0");
        Check(ReadFileBytes(windowsOut + "\\cross.txt") == PlainContent(), what + ": the plain file comes back");
    }
    for (const std::string& password : {JAPANESE_PASSWORD, std::string()}) {
        const std::string what =
            std::string("made here, opened on Linux") + (password.empty() ? " (embedded password)" : "");
        const std::string passwordArg = password.empty() ? std::string() : " -p " + password;
        const std::string windowsOut = FreshFolder(g.run + "\\to-linux");
        const std::string linuxOut = FreshFolder(g.run + "\\to-linux-plain");
        Child enc = StartTool(Quoted(plain) + " -o " + Quoted(windowsOut) + " -c aes256" + passwordArg);
        Check(enc.WaitForExit(what) == 0, what + ": exit status 0");
        std::vector<std::string> words = {g.nativeTool, UnixPath(windowsOut + "\\cross.qndl"), "-o", UnixPath(linuxOut)};
        if (!password.empty()) words.insert(words.end(), {"-p", password});
        const DWORD status = RunUnix(words);
        Check(status == 0, what + ": Linux decrypts", "exit " + std::to_string(status));
        Check(ReadFileBytes(linuxOut + "\\cross.txt") == PlainContent(), what + ": the plain file comes back");
    }
}

}  // namespace

// A job ended from outside (TerminateProcess: a crash, the task manager)
// while its temporary file is being written leaves no temporary file, and
// an existing output as it was.
void TestTerminatedJobLeavesNothing()
{
    const std::string work = FreshFolder(g.run + "\\terminate");
    const std::string out = FreshFolder(g.run + "\\terminate-out");
    const std::string big = work + "\\big.bin";
    const std::string old = "the file that was there before\r\n";
    // Data written into a temporary file: the file is marked for deletion
    // between its creation and its first byte, so a kill in that instant
    // may leave it (the next job in the folder removes it); the check
    // kills only a job already writing.
    const auto writing = [&] {
        for (const std::string& name : FilesIn(out)) {
            if (name.size() <= 9 || name.compare(name.size() - 9, 9, ".qndl-tmp") != 0) continue;
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (GetFileAttributesExA((out + "\\" + name).c_str(), GetFileExInfoStandard, &data) &&
                (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0))
                return true;
        }
        return false;
    };
    struct Case {
        const char* what;
        std::string input;
        std::string output;  // empty: no file there before
    };
    const Case cases[] = {
        {"encryption terminated", big, ""},
        {"decryption terminated over an existing file", work + "\\big.qndl", "big.bin"},
    };
    // A fast machine may end a job between the sight of its data and the
    // kill: such a run proves nothing and is tried again on a file four
    // times as large.
    bool outran = true;
    for (std::size_t bytes = 96u << 20; outran && bytes <= (384u << 20); bytes *= 4) {
        outran = false;
        FreshFolder(work);
        WriteFileBytes(big, std::string(bytes, 'q'));
        Child made = StartTool(Quoted(big) + " -o " + Quoted(work) + " -p " + PASSWORD);
        Check(made.WaitForExit("terminate: make a protected file") == 0, "terminate: a large protected file made");
        for (const Case& c : cases) {
            FreshFolder(out);
            if (!c.output.empty()) WriteFileBytes(out + "\\" + c.output, old);
            // A decryption asks about the older file only after its pass:
            // it is killed while the pass writes.
            Child job = StartTool(Quoted(c.input) + " -o " + Quoted(out) + " -p " + PASSWORD);
            const bool caught = WaitUntil(writing, EXIT_WAIT_MS);
            job.Terminate();
            DWORD status = 0;
            GetExitCodeProcess(job.Process(), &status);
            if (caught && status != NO_EXIT && bytes < (384u << 20)) {
                outran = true;
                break;
            }
            Check(caught && status == NO_EXIT,
                  std::string(c.what) + ": terminated while its temporary file was written",
                  "exit " + std::to_string(status));
            const std::vector<std::string> left = FilesIn(out);
            if (c.output.empty()) {
                Check(left.empty(), std::string(c.what) + ": nothing left", Join(left));
            } else {
                Check(left == std::vector<std::string>{c.output}, std::string(c.what) + ": only the old file",
                      Join(left));
                Check(ReadFileBytes(out + "\\" + c.output) == old, std::string(c.what) + ": the old file intact");
            }
        }
    }
}

namespace {

// The command that "qndlc exec" runs in TestExec (console_checks.cpp):
//   --exec-child file PATH TEXT  PATH read twice, then %QUINDEL_FILE%, then TEXT
//   --exec-child stdin           standard input, whole
//   --exec-child env NAME...     "[value]" for each
//   --exec-child exit N          ends with status N
//   --exec-child touch PATH      makes an empty file
// to standard output, as bytes.
std::string ReadWhole(HANDLE h)
{
    std::string all;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) all.append(buffer, n);
    return all;
}

std::string ReadPath(const std::string& path)
{
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<cannot open " + path + ">";
    std::string all = ReadWhole(h);
    CloseHandle(h);
    return all;
}

int ExecChild(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[2] : "";
    std::string out;
    if (what == "file" && argc > 4) {
        char quindelFile[MAX_PATH] = {};
        GetEnvironmentVariableA("QUINDEL_FILE", quindelFile, sizeof quindelFile);
        out = ReadPath(argv[3]) + ReadPath(argv[3]) + ReadPath(quindelFile) + argv[4] + "\n";
    } else if (what == "stdin") {
        out = ReadWhole(GetStdHandle(STD_INPUT_HANDLE));
    } else if (what == "env") {
        for (int i = 3; i < argc; ++i) {
            char value[1024] = {};
            GetEnvironmentVariableA(argv[i], value, sizeof value);
            out += std::string("[") + value + "]";
        }
    } else if (what == "exit" && argc > 3) {
        return std::atoi(argv[3]);
    } else if (what == "touch" && argc > 3) {
        WriteFileBytes(argv[3], "");
    } else {
        return 99;
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--exec-child") return ExecChild(argc, argv);
    if (!BeginRun("app_selftest", {"qndld.exe", "qndlc.exe", "Quindel.exe"})) return 1;
    g.qndld = Here() + "\\qndld.exe";
    g.run = RunFolder();
    char nativeTool[MAX_PATH] = {};
    if (GetEnvironmentVariableA("QN_NATIVE_QNDLD", nativeTool, sizeof nativeTool) > 0) {
        g.nativeTool = nativeTool;
    } else if (argc > 1) {
        g.nativeTool = std::string(argv[1]) + "/build/native/app/qndld";
    }

    const std::string plain = FreshFolder(g.run + "\\plain") + "\\in.txt";
    WriteFileBytes(plain, PlainContent());

    TestResources();
    TestHelp();
    TestProgramNames();
    TestRefusals();
    TestRoundTrip(plain);
    TestWrongPassword();
    TestOverwrite(plain);
    TestLinuxExchange();
    TestTerminatedJobLeavesNothing();
    RunConsoleChecks();
    return EndRun("app_selftest");
}
