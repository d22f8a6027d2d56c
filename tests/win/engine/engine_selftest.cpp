// The engine in the Windows builds, run under Wine: names with characters in
// and outside the Japanese code page through a whole round trip (the
// extension recorded in CP932), the error texts, replacing an existing output with
// MoveFileEx, and the sharing rules that make an output "locked".
// Prints "engine_selftest: N passed, M failed"; exits non-zero on a failure.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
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

}  // namespace

int main()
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
        delete g_pSetData;
        g_pSetData = nullptr;
    }

    RemoveDirectoryA(in.c_str());
    RemoveDirectoryA(out.c_str());
    RemoveDirectoryA(folder.c_str());
    return qn::wintest::Summary("engine_selftest");
}
