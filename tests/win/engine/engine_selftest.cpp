// The engine in the Windows builds, run under Wine: names with characters in
// and outside the Japanese code page through a whole round trip (the
// extension recorded in CP932), the error texts, replacing an existing output with
// MoveFileEx, the sharing rules that make an output "locked", and the strong
// version up to its largest key parameters.
// Usage: engine_selftest.exe <source tree root>
// Prints "engine_selftest: N passed, M failed"; exits non-zero on a failure.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/ProtectedFormat.h"
#include "engine/StreamIo.h"
#include "platform/File.h"
#include "platform/IoFault.h"
#include "platform/UserFolders.h"
#include "platform/WideText.h"
#include "settings/SetData.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/win/support/SelfTest.h"

namespace {

using qn::wintest::Check;
using qn::wintest::ReadFileBytes;
using qn::wintest::WriteFileBytes;

std::string Pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return s;
}

// Names in a folder matching a wildcard.
int CountMatches(const std::string& folder, const char* wildcard)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(qn::Wide(folder + "\\" + wildcard).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        ++n;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
}

// Runs one job on path with password; the engine's end state.
int32_t RunJob(const std::string& path, const std::string& password)
{
    if (g_pSetData->CheckInputFile(path) != 0) return -100;
    g_pSetData->SetNoPassword(password.empty() ? 1 : 0);
    if (password.empty() && !g_pSetData->IsProtectedInput()) {
        g_pSetData->GeneratePassword(16);
    } else {
        g_pSetData->SetPassword(password);
    }
    CCryptEngine engine;
    engine.RunJob();
    return engine.GetState();
}

void TestErrorTexts()
{
    // The program's texts are UTF-8 in the Windows build too.
    Check(std::string(GetErrorText(ERR_PASSWORD_OR_DATA)).rfind("パスワード", 0) == 0, "32790 text in UTF-8");
    Check(std::string(GetErrorText(ERR_FILE_LOCKED)).find("ロック") != std::string::npos, "32791 text in UTF-8");
}

void TestJapaneseNamesRoundTrip(const std::string& in, const std::string& out, qn::test::RecordingPrompt& prompt)
{
    // 表 is 0x95 0x5C in CP932, where the extension is recorded: its second
    // byte is a backslash. As a base name and as an extension it must stay
    // one character.
    const std::string content = Pattern(1000);
    const std::string name = "表.表";
    Check(WriteFileBytes(in + "\\" + name, content), "write the Japanese input");
    g_pSetData->SetOutputFolder(out);
    Check(RunJob(in + "\\" + name, "") == ES_FINISHED, "encrypt 表.表 without a password");
    const std::string protectedPath = out + "\\表.qndl";
    Check(ReadFileBytes(protectedPath).size() == 98 + 2 + 1008, "the protected file 表.qndl", protectedPath);
    qn::RemoveFile(in + "\\" + name);
    g_pSetData->SetPassword("");
    Check(RunJob(protectedPath, "") == ES_FINISHED, "decrypt 表.qndl");
    Check(ReadFileBytes(out + "\\" + name) == content, "表.表 restored byte for byte");
    Check(prompt.Shown() == 0, "no dialog in the round trip");
    qn::RemoveFile(out + "\\" + name);
    qn::RemoveFile(protectedPath);
}

// Names outside the Japanese code page come back under the same names; an
// extension that it cannot hold is refused before anything is written.
void TestNamesOutsideCp932(const std::string& in, const std::string& out, qn::test::RecordingPrompt& prompt)
{
    const std::string content = Pattern(333);
    g_pSetData->SetOutputFolder(out);
    for (const char* name : {"résumé.txt", "𠮷野家.txt", "🔑.ini", "日本語.設定"}) {
        const std::string stem = std::string(name).substr(0, std::string(name).rfind('.'));
        prompt.Clear();
        Check(WriteFileBytes(in + "\\" + name, content), "write the input", name);
        Check(RunJob(in + "\\" + name, "correct horse") == ES_FINISHED, "encrypt", name);
        qn::RemoveFile(in + "\\" + name);
        Check(RunJob(out + "\\" + stem + ".qndl", "correct horse") == ES_FINISHED, "decrypt", name);
        Check(ReadFileBytes(out + "\\" + name) == content, "restored under its own name", name);
        Check(prompt.Shown() == 0, "no dialog", name);
        qn::RemoveFile(out + "\\" + name);
        qn::RemoveFile(out + "\\" + stem + ".qndl");
    }
    prompt.Clear();
    Check(WriteFileBytes(in + "\\notes.café", content), "write notes.café");
    Check(RunJob(in + "\\notes.café", "correct horse") == ES_STOPPED, "an extension outside CP932 is refused");
    Check(prompt.Codes() == std::vector<int32_t>({ERR_EXTENSION_NOT_CP932}), "with its error",
          std::to_string(prompt.Shown()));
    Check(CountMatches(out, "notes*") == 0 && CountMatches(out, "~*") == 0, "nothing written");
    qn::RemoveFile(in + "\\notes.café");
}

void TestReplacingAndLocks(const std::string& in, const std::string& out, qn::test::RecordingPrompt& prompt)
{
    const std::string input = in + "\\plain.txt";
    const std::string output = out + "\\plain.qndl";
    WriteFileBytes(input, Pattern(300));
    g_pSetData->SetOutputFolder(out);

    WriteFileBytes(output, "old");
    prompt.Clear();
    prompt.Script(qn::OverwriteAnswer::Replace);
    Check(RunJob(input, "correct horse") == ES_FINISHED, "replace an existing output");
    Check(ReadFileBytes(output).size() == 49 + 3 + 304, "the new file is in place");

    // Another program holds the output open: the replace is refused before
    // the pass, and the old file stays.
    WriteFileBytes(output, "old");
    HANDLE other = CreateFileA(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    prompt.Clear();
    prompt.Script(qn::OverwriteAnswer::Replace);
    Check(RunJob(input, "correct horse") == ES_STOPPED, "a held output stops the job");
    Check(prompt.Codes().size() == 1 && prompt.Codes()[0] == ERR_FILE_LOCKED, "a held output gives 32791");
    CloseHandle(other);
    Check(ReadFileBytes(output) == "old", "the held output is untouched");

    Check(CountMatches(in, "*.qndl-tmp") == 0 && CountMatches(out, "*.qndl-tmp") == 0, "no temporary file left");
    DeleteFileA(input.c_str());
    DeleteFileA(output.c_str());
}

void TestOutputThatIsTheInput(const std::string& in, const std::string& out, qn::test::RecordingPrompt& prompt)
{
    // Encrypting data.QNDL (a plain file: the extension is not exactly
    // "qndl") into its own folder gives data.qndl: on Windows, the input.
    const std::string input = in + "\\data.QNDL";
    const std::string content = Pattern(64);
    WriteFileBytes(input, content);
    g_pSetData->SetOutputFolder(in);
    prompt.Clear();
    prompt.Script(qn::OverwriteAnswer::Replace);
    Check(RunJob(input, "correct horse") == ES_STOPPED, "an output that is the input stops the job");
    Check(prompt.Codes().size() == 1 && prompt.Codes()[0] == ERR_FILE_LOCKED, "an output that is the input gives 32791");
    Check(ReadFileBytes(input) == content, "the input is untouched");

    // A decryption whose picked file is the input, spelt in other letters.
    g_pSetData->SetOutputFolder(out);
    Check(RunJob(input, "correct horse") == ES_FINISHED, "encrypt data.QNDL elsewhere");
    const std::string protectedPath = out + "\\data.qndl";
    const std::string protectedBytes = ReadFileBytes(protectedPath);
    // Its recorded extension "QNDL" names the input as the standard output
    // too, so the question comes; the answer picks the input once more.
    prompt.Clear();
    prompt.Script(qn::OverwriteAnswer::PickedOther, [&] {
        g_pSetData->SetChosenOutputPath(out + "\\DATA.QNDL");
        g_pSetData->SetUseChosenPath(1);
    });
    Check(RunJob(protectedPath, "correct horse") == ES_STOPPED, "a picked file that is the input stops the job");
    Check(prompt.Codes().size() == 1 && prompt.Codes()[0] == ERR_FILE_LOCKED, "a picked input gives 32791");
    Check(ReadFileBytes(protectedPath) == protectedBytes, "the protected input is untouched");
    Check(CountMatches(in, "*.qndl-tmp") == 0 && CountMatches(out, "*.qndl-tmp") == 0, "no temporary file left");
    DeleteFileA(input.c_str());
    DeleteFileA(protectedPath.c_str());
}

void TestMappedOutput(const std::string& in, const std::string& out, qn::test::RecordingPrompt& prompt)
{
    // More than two windows of the mapping; the body starts off any
    // boundary, so steps cross windows' edges. The calls of a mapped
    // encryption: the space reserved, the first window mapped, then each
    // later window.
    const std::string content = Pattern(2 * qn::MAP_WINDOW_BYTES + qn::STEP_BYTES + 5);
    const std::string input = in + "\\big.txt";
    const std::string output = out + "\\big.qndl";
    WriteFileBytes(input, content);
    g_pSetData->SetOutputFolder(out);
    qn::AllowMappedOutput(true);
    struct Case {
        const char* what;
        int64_t nth;  // the reservation or mapping that fails; 0 none
        int32_t state;
    };
    const Case cases[] = {
        {"a mapped encryption", 0, ES_FINISHED},
        {"no space can be reserved", 1, ES_STOPPED},
        {"the file cannot be mapped: written instead", 2, ES_FINISHED},
        {"a later window cannot be mapped", 3, ES_STOPPED},
    };
    for (const Case& c : cases) {
        prompt.Clear();
        if (c.nth > 0) qn::ArmIoFaultOn(qn::IoCall::Reserve, c.nth);
        const int32_t state = RunJob(input, "correct horse");
        qn::DisarmIoFault();
        Check(state == c.state, c.what, "end state " + std::to_string(state));
        if (c.state == ES_FINISHED) {
            g_pSetData->SetPassword("");
            Check(RunJob(output, "correct horse") == ES_FINISHED, c.what, "decrypts");
            const std::string restored = ReadFileBytes(out + "\\big.txt", content.size() + 1);
            Check(restored == content, c.what, "restored byte for byte: " + std::to_string(restored.size()) + " bytes");
            DeleteFileA((out + "\\big.txt").c_str());
        } else {
            Check(prompt.Codes().size() == 1 && prompt.Codes()[0] == ERR_WRITE_FAILED, c.what, "gives 32788");
            Check(!qn::PathEntryExists(output), c.what, "leaves no output");
        }
        DeleteFileA(output.c_str());
        Check(CountMatches(out, "*.qndl-tmp") == 0, c.what, "leaves no temporary file");
    }
    qn::AllowMappedOutput(false);
    DeleteFileA(input.c_str());
}

// docs/FORMAT.md's worked example of the strong version: "port=8080\n" as
// app.ini, password "correct horse", the fixed key parameters.
const std::string STRONG_EXAMPLE = std::string(
    "\x30\x33\x30\x30\x30\x30\x01\x00\x00\x01\x00\x03\x00\x00\x00\x04"
    "\x69\xa6\x36\x96\x0a\x20\xfd\xdc\x97\xd7\x77\x1d\xf9\x29\xd2\xed"
    "\x03\x69\x6e\x69\xd0\x0f\x35\x4f\xe2\x7c\x04\x3c\x57\x06\xf3\x3c"
    "\x34\xae\x2e\xa3\x14\xd8\x52\x8b\x5c\x45\x38\x5b\x8b\x54\xe9\x79"
    "\x8f\x93\x1e\xe5\xdf\xf1\x1b\x6d\x65\x84\x86\x38\xed\x24\x63\x4b"
    "\x31\x75\x7f\x95\x49\x38\xea\x62\xa7\x8d\x37\xd3\xb6\x1a\x03\x64"
    "\x8f\x71\x89\xec\x06\xfe\x8b\x3f\xda\x17\x9d\x8a\xb7\x51\xa7\xae"
    "\x1a\x3b\x95\xb9\xb5\x61\x66\xf7\xd9\x26\xc0\x64\x09\xd2\x5d\x32"
    "\xd4\x8f\x03\x16\x81", 133);

void TestStrongVersion(const std::string& in, const std::string& out, qn::test::RecordingPrompt& prompt)
{
    prompt.Clear();
    g_pSetData->SetOutputFolder(out);
    // The known file, with the fixed parameters (64 MiB, 4 lanes on threads).
    const std::string example = in + "\\app.qndl";
    WriteFileBytes(example, STRONG_EXAMPLE);
    Check(RunJob(example, "correct horse") == ES_FINISHED, "decrypt the format's example");
    Check(ReadFileBytes(out + "\\app.ini") == "port=8080\n", "the example's plain file");
    qn::RemoveFile((out + "\\app.ini"));
    Check(RunJob(example, "correct horsE") == ES_STOPPED && prompt.Codes().size() == 1 &&
              prompt.Codes()[0] == ERR_WRONG_PASSWORD,
          "a wrong password is named as such");
    Check(std::string(GetErrorText(ERR_WRONG_PASSWORD)) == "パスワードが間違っています。", "its text");
    prompt.Clear();
    qn::RemoveFile(example);

    // Round trips in both versions and both ciphers, small key parameters.
    qn::StrongKeyParams small;
    small.memoryKiB = 64;
    small.passes = 1;
    small.lanes = 2;
    qn::SetStrongKeyWriterParamsForTests(&small);
    const std::string name = "表.設定";
    const std::string input = in + "\\" + name, protectedPath = out + "\\表.qndl";
    for (int32_t strong : {0, 1}) {
        g_pSetData->SetStrongKey(strong);
        for (int32_t cipher : {0, 1}) {
            g_pSetData->SetCipher(cipher);
            for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 4099u, (1u << 20) + 5}) {
                const std::string what = std::string(strong ? "0300" : "0100") + " aes" + (cipher ? "256 " : "128 ") +
                                         std::to_string(size) + " bytes";
                const std::string content = Pattern(size);
                WriteFileBytes(input, content);
                Check(RunJob(input, "correct horse") == ES_FINISHED, what.c_str(), "encrypts");
                Check(ReadFileBytes(protectedPath).compare(0, 4, strong ? "0300" : "0100") == 0, what.c_str(), "version");
                qn::RemoveFile(input);
                Check(RunJob(protectedPath, "correct horse") == ES_FINISHED, what.c_str(), "decrypts");
                Check(ReadFileBytes(out + "\\" + name, 2 << 20) == content, what.c_str(), "restored byte for byte");
                qn::RemoveFile((out + "\\" + name));
                qn::RemoveFile(protectedPath);
            }
        }
    }
    Check(prompt.Shown() == 0, "no dialog in the strong round trips");
    qn::SetStrongKeyWriterParamsForTests(nullptr);
    g_pSetData->SetStrongKey(0);
    g_pSetData->SetCipher(0);
}

// The largest key parameters a reader accepts, m = 256 MiB, t = 8, p = 16:
// the memory that a 32-bit process must find, in a file written apart
// from the engine (tests/peer/make_largest_example.py). How long it took
// is printed, not checked.
void TestLargestKeyParameters(const std::string& vectors, const std::string& in, const std::string& out,
                              qn::test::RecordingPrompt& prompt)
{
    const std::string file = ReadFileBytes(vectors + "/format_largest_0300.qndl");
    Check(file.size() == 149, "read format_largest_0300.qndl", vectors + ": " + file.substr(0, 20));
    const std::string input = in + "\\largest.qndl";
    WriteFileBytes(input, file);
    g_pSetData->SetOutputFolder(out);
    prompt.Clear();
    const ULONGLONG start = GetTickCount64();
    Check(RunJob(input, "correct horse") == ES_FINISHED, "decrypt the file of m=262144 t=8 p=16",
          std::to_string(prompt.Shown()) + " dialogs");
    std::printf("largest key parameters: decrypted in %.1f s\n", (GetTickCount64() - start) / 1000.0);
    Check(ReadFileBytes(out + "\\largest.txt") == "m=262144 t=8 p=16\n", "its plain file");
    Check(prompt.Shown() == 0, "no dialog for the largest key parameters");
    qn::RemoveFile(out + "\\largest.txt");
    qn::RemoveFile(input);
}

}  // namespace

// argv[1]: the source tree's root (for tests/vectors).
int main(int argc, char** argv)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "qn-engine-selftest-" + std::to_string(GetCurrentProcessId());
    const std::string in = folder + "\\in";
    const std::string out = folder + "\\out";
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA(in.c_str(), nullptr);
    CreateDirectoryA(out.c_str(), nullptr);
    // The record writes the prefix's settings file when it is deleted.
    const qn::wintest::KeepSettingsFile keepSettings;
    // The checks start from the defaults, whatever a program run by hand in
    // this prefix saved before (a folder since deleted, the strong key).
    qn::RemoveFile(qn::wintest::SettingsFilePath());

    qn::test::RecordingPrompt prompt;
    {
        qn::test::ScopedPrompt scoped(prompt);
        g_pSetData = new CSetData;
        TestErrorTexts();
        TestJapaneseNamesRoundTrip(in, out, prompt);
        TestNamesOutsideCp932(in, out, prompt);
        TestReplacingAndLocks(in, out, prompt);
        TestOutputThatIsTheInput(in, out, prompt);
        TestMappedOutput(in, out, prompt);
        TestStrongVersion(in, out, prompt);
        Check(argc > 1, "the source tree's root is given");
        if (argc > 1) TestLargestKeyParameters(std::string(argv[1]) + "/tests/vectors", in, out, prompt);
        delete g_pSetData;
        g_pSetData = nullptr;
    }

    RemoveDirectoryA(in.c_str());
    RemoveDirectoryA(out.c_str());
    RemoveDirectoryA(folder.c_str());
    return qn::wintest::Summary("engine_selftest");
}
