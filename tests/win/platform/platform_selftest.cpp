// The Win32 side of the platform layer and the settings record, run under
// Wine: UTF-8 texts and the Japanese code page where bytes are stored,
// names outside that code page, exclusive opens, the
// special folders, the random source, the system's error texts, replacing
// a file, and the Windows path syntax through the real CSetData; no copy
// of a password left unwiped by its conversions; names with an unpaired
// surrogate refused as missing; the settings file's byte form in the
// system's code page.
// Prints "platform_selftest: N passed, M failed"; exits non-zero on a failure.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "crypto/Wipe.h"
#include "platform/File.h"
#include "platform/FileText.h"
#include "platform/Prompt.h"
#include "platform/Random.h"
#include "platform/UserFolders.h"
#include "platform/Text.h"
#include "platform/WideText.h"
#include "settings/SetData.h"
#include "settings/SettingsCodec.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/win/support/SelfTest.h"
#include "tests/web/Cp932Comparison.h"

// Every block of this program comes from the operator new below (the C++
// library is linked in statically), with its size in front of it, so that
// a block can be searched for a secret when it is freed.
namespace {

constexpr std::size_t BLOCK_HEADER = 16;  // keeps malloc's alignment
const std::vector<std::string>* g_secretForms = nullptr;
int g_freedWithSecret = 0;

void* Allocate(std::size_t n) noexcept
{
    unsigned char* base = static_cast<unsigned char*>(std::malloc(n + BLOCK_HEADER));
    if (base == nullptr) return nullptr;
    std::memcpy(base, &n, sizeof n);
    return base + BLOCK_HEADER;
}

void Release(void* p) noexcept
{
    if (p == nullptr) return;
    const unsigned char* block = static_cast<const unsigned char*>(p);
    unsigned char* base = static_cast<unsigned char*>(p) - BLOCK_HEADER;
    std::size_t n = 0;
    std::memcpy(&n, base, sizeof n);
    if (g_secretForms != nullptr) {
        for (const std::string& form : *g_secretForms) {
            if (std::search(block, block + n, form.begin(), form.end(),
                            [](unsigned char b, char c) { return b == static_cast<unsigned char>(c); }) != block + n) {
                ++g_freedWithSecret;
                break;
            }
        }
    }
    std::free(base);
}

}  // namespace

void* operator new(std::size_t n)
{
    void* p = Allocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using qn::wintest::Check;
using qn::wintest::Hex;
using qn::wintest::ReadFileBytes;
using qn::wintest::SettingsFilePath;
using qn::wintest::WriteFileBytes;

bool MakeSparseFile(const std::string& path, int64_t size)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD unused = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER to;
    to.QuadPart = size;
    bool ok = SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

// The program's texts are UTF-8 whatever the system's code page; CP932 is
// met only at the stored bytes, where a character it lacks is refused.
void TestTextsAndStoredBytes()
{
    Check(qn::ProcessCodePage() == qn::CP_UTF8_TEXT, "the process's texts are UTF-8",
          std::to_string(qn::ProcessCodePage()));
    Check(std::string("表.txt") == "\xE8\xA1\xA8.txt", "literals are UTF-8", Hex("表.txt"));
    std::string bytes, back;
    Check(qn::ToFileText("表パスワード", &bytes) && bytes == "\x95\x5C\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68",
          "CP932 bytes of 表パスワード", Hex(bytes));
    Check(qn::FromFileText(bytes, &back) && back == "表パスワード", "and back to UTF-8", Hex(back));
    for (const char* text : {"résumé", "𠮷", "🔑", "¥", "한"}) {
        Check(!qn::ToFileText(text, &bytes) && bytes.empty(), "refused: not in CP932", text);
    }
    Check(!qn::FromFileText("\x85\x40", &back), "an unassigned CP932 code is no text");
    // The input path limit counts as the ANSI program on a Japanese system did.
    Check(qn::PathLengthInBytes("C:\\表.txt") == 9 && qn::PathLengthInBytes("C:\\José") == 7,
          "path lengths in CP932 bytes");
}

// The browser page's code page 932 tables (web/Cp932.h) write and read
// what this system's converter does, for every character of the Basic
// Multilingual Plane and every byte and byte pair.
void TestBrowserPageTables()
{
    std::size_t shown = 0;
    const auto writing = qn::test::Cp932WritingDifferences();
    const auto reading = qn::test::Cp932ReadingDifferences();
    for (const auto* differences : {&writing, &reading}) {
        for (const auto& d : *differences) {
            if (++shown <= 20) Check(false, "the page converts as Windows does", d.Describe());
        }
    }
    Check(writing.empty() && reading.empty(), "the page's code page 932 is the Windows converter's",
          std::to_string(writing.size()) + " + " + std::to_string(reading.size()));
}

// Counts the blocks freed while it lives that hold the start of any of
// forms (partial copies left by a growing string start there too).
class SecretWatch {
public:
    explicit SecretWatch(const std::vector<std::string>& forms) : m_forms(forms)
    {
        g_freedWithSecret = 0;
        g_secretForms = &m_forms;
    }
    ~SecretWatch() { g_secretForms = nullptr; }
    SecretWatch(const SecretWatch&) = delete;
    SecretWatch& operator=(const SecretWatch&) = delete;
    int Found() const { return g_freedWithSecret; }

private:
    std::vector<std::string> m_forms;
};

std::string FirstBytes(const void* p, std::size_t n, std::size_t most)
{
    return std::string(static_cast<const char*>(p), std::min(n, most));
}

// A password from the window's edit (UTF-16 straight to CP932) and from the
// command line (split, UTF-8, then CP932) leaves no freed copy behind in
// any of its three forms, for a text on the heap and for one short enough
// to live inside its string.
void TestPasswordConversionsLeaveNoCopy()
{
    struct Case {
        const wchar_t* typed;
        const char* utf8;
        const char* cp932;
    };
    const Case cases[] = {
        {L"鍵Qx7#パスワード&Zz9", "鍵Qx7#パスワード&Zz9",
         "\x8C\xAEQx7#\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68&Zz9"},
        {L"鍵Qx7#パ", "鍵Qx7#パ", "\x8C\xAEQx7#\x83\x70"},
    };
    for (const Case& c : cases) {
        const std::size_t units = std::wcslen(c.typed);
        const std::vector<std::string> forms = {FirstBytes(c.typed, units * sizeof(wchar_t), 6),
                                                FirstBytes(c.utf8, std::strlen(c.utf8), 6),
                                                FirstBytes(c.cp932, std::strlen(c.cp932), 6)};
        // Made before the watch: the test's own copies are not counted.
        const std::wstring commandLine = std::wstring(L"qndld.exe in.txt -p ") + c.typed + L" -c aes128 -o out";
        SecretWatch watch(forms);
        {
            std::string unwiped(c.utf8);
            unwiped.reserve(64);  // on the heap, however short
        }
        Check(watch.Found() > 0, "the watch sees a copy freed unwiped", c.utf8);
        g_freedWithSecret = 0;

        std::string key;
        Check(qn::ToFileText(c.typed, units, &key) && key == c.cp932, "typed password to CP932", Hex(key));
        WipeString(&key);

        std::vector<std::string> args = qn::CommandLineArguments(commandLine.c_str());
        Check(args.size() == 8 && args[3] == c.utf8, "the command line's password in UTF-8",
              args.size() > 3 ? Hex(args[3]) : std::to_string(args.size()));
        Check(args.size() > 3 && qn::ToFileText(args[3], &key) && key == c.cp932, "and in CP932", Hex(key));

        WipeString(&key);
        for (std::string& arg : args) WipeString(&arg);
        args = std::vector<std::string>();
        Check(watch.Found() == 0, "no copy of the password freed unwiped", c.utf8);
    }
    std::string key = "earlier";
    Check(!qn::ToFileText(L"鍵\xD800x", 3, &key) && key.empty(), "an unpaired surrogate is no password character");
    Check(!qn::ToFileText(L"résumé", 6, &key) && key.empty(), "a character CP932 lacks is refused");
}

// A name with an unpaired surrogate (legal on NTFS) keeps it through the
// program's texts and is refused as missing: U+FFFD in its place would
// name another file, which here exists.
void TestNamesWithUnpairedSurrogates(const std::string& folder)
{
    const std::wstring odd = L"odd\xD800.txt";
    const std::string oddUtf8 = qn::Utf8(odd);
    Check(oddUtf8 == "odd\xED\xA0\x80.txt" && qn::Wide(oddUtf8) == odd, "Utf8 and Wide keep the surrogate",
          Hex(oddUtf8));
    Check(qn::Utf8(std::wstring(L"\xDC00\xD83D")) == "\xED\xB0\x80\xED\xA0\xBD", "a low one, and a high one last");
    const std::string other = folder + "\\odd\xEF\xBF\xBD.txt";
    Check(WriteFileBytes(other, "another file"), "a file named with U+FFFD in the surrogate's place");
    const std::string damaged = folder + "\\" + oddUtf8;
    qn::PathStatus status;
    Check(!qn::GetPathStatus(damaged, &status) && !qn::PathEntryExists(damaged), "the damaged name names nothing");

    const std::vector<std::string> args =
        qn::CommandLineArguments((L"qndld.exe \"" + qn::Wide(folder) + L"\\" + odd + L"\" -o out").c_str());
    Check(args.size() == 4 && args[1] == damaged, "the command line keeps the surrogate",
          args.size() > 1 ? Hex(args[1]) : std::string());
    qn::test::RecordingPrompt recorder;
    qn::test::ScopedPrompt scoped(recorder);
    CSetData data;
    Check(data.CheckInputFile(damaged) == -1 && data.GetInputPath().empty(), "the input check refuses it");
    Check(recorder.Messages() == std::vector<std::string>({qn::SystemErrorText(ERROR_FILE_NOT_FOUND)}),
          "with the text of a missing file", recorder.Messages().empty() ? "" : recorder.Messages().front());
    qn::RemoveFile(other);
}

// Files whose names CP932 cannot hold: created, opened, found, replaced,
// listed and removed under their own names.
void TestNamesOutsideCp932(const std::string& folder)
{
    const std::string sub = folder + "\\José";
    Check(qn::CreateFolder(sub), "a folder José");
    for (const char* name : {"résumé.txt", "𠮷野家.txt", "🔑.ini", "日本語.設定", "한국어.txt"}) {
        const std::string path = sub + "\\" + name;
        Check(WriteFileBytes(path, name) && ReadFileBytes(path) == name, "write and read", name);
        qn::PathStatus status;
        Check(qn::GetPathStatus(path, &status) && !status.isFolder && status.size == static_cast<int64_t>(std::strlen(name)),
              "its status", name);
        std::wstring wide = qn::Wide(path);
        Check(GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES, "the system sees the same name", name);
        qn::File temporary;
        std::string temporaryPath;
        Check(qn::CreateTemporaryBeside(path, ".tmp", &temporary, &temporaryPath) && temporary.Write("new", 3) &&
                  temporary.SetDeleteOnClose(false) && temporary.MoveOnto(temporaryPath, path) && temporary.Close(),
              "replaced through a temporary file", name);
        Check(ReadFileBytes(path) == "new", "the replacement is in place", name);
        Check(qn::RemoveFile(path) && !qn::PathEntryExists(path), "removed", name);
    }
    WriteFileBytes(sub + "\\~0123456789abcdef.tmp", "dead");
    Check(qn::RemoveStaleTemporaries(sub + "\\", ".tmp") == 1, "a dead run's file in José is found");
    Check(RemoveDirectoryW(qn::Wide(sub).c_str()) != FALSE, "José is empty again");
}

void TestExclusiveOpen(const std::string& folder)
{
    const std::string path = folder + "\\held.txt";
    Check(WriteFileBytes(path, "content"), "write a file");
    qn::File holder;
    Check(holder.Open(path, qn::File::Mode::ReadExclusive), "first exclusive open");
    qn::File other;
    Check(!other.Open(path, qn::File::Mode::ReadExclusive), "second open refused");
    Check(other.LastError() == ERROR_SHARING_VIOLATION && qn::SHARING_VIOLATION == ERROR_SHARING_VIOLATION,
          "refused with ERROR_SHARING_VIOLATION", std::to_string(other.LastError()));
    Check(!other.Open(path, qn::File::Mode::CreateTruncate), "truncating open refused");

    // Replacing a held file fails and leaves it; once free, it is replaced.
    const std::string fresh = folder + "\\fresh.tmp";
    Check(WriteFileBytes(fresh, "new"), "write the replacement");
    Check(!qn::ReplaceFileAtomically(fresh, path), "replacing a held file fails");
    holder.Close();
    Check(ReadFileBytes(path) == "content", "the held file kept its content");
    Check(qn::ReplaceFileAtomically(fresh, path), "replace over an existing file");
    Check(ReadFileBytes(path) == "new", "the replacement is in place");
    qn::PathStatus status;
    Check(!qn::GetPathStatus(fresh, &status), "the replacement's old name is gone");

    qn::File f;
    Check(!f.Open(folder, qn::File::Mode::ReadExclusive), "a folder is not opened as a file");
    Check(!f.Open(folder + "\\missing.txt", qn::File::Mode::ReadExclusive) && f.LastError() == ERROR_FILE_NOT_FOUND,
          "missing file gives ERROR_FILE_NOT_FOUND", std::to_string(f.LastError()));
    qn::RemoveFile(path);
}

void TestUserFoldersAndRandom()
{
    std::string appData, desktop;
    qn::PathStatus status;
    Check(qn::GetAppDataFolder(&appData) && qn::GetPathStatus(appData, &status) && status.isFolder,
          "application-data folder", appData);
    Check(qn::GetDesktopFolder(&desktop) && !desktop.empty(), "Desktop folder", desktop);
    std::printf("application data: %s\nDesktop: %s\n", appData.c_str(), desktop.c_str());

    unsigned char a[32] = {}, b[32] = {};
    Check(qn::RandomBytes(a, sizeof a) && qn::RandomBytes(b, sizeof b) && std::memcmp(a, b, sizeof a) != 0,
          "random bytes");
}

void TestSystemErrorTexts()
{
    const std::string notFound = qn::SystemErrorText(ERROR_FILE_NOT_FOUND);
    Check(!notFound.empty() && notFound.back() != '\n' && notFound.back() != '\r', "text for ERROR_FILE_NOT_FOUND",
          Hex(notFound));
    Check(!qn::SystemErrorText(ERROR_SHARING_VIOLATION).empty(), "text for ERROR_SHARING_VIOLATION");
    // A code with no text gives the general text, never an invalid one.
    Check(qn::SystemErrorText(0x2FFFFFFF).empty(), "no text for an unknown code");
    qn::test::RecordingPrompt recorder;
    qn::test::ScopedPrompt scoped(recorder);
    qn::ShowSystemError(0x2FFFFFFF);
    Check(recorder.Messages() == std::vector<std::string>({"その他のエラーが発生しました。(エラーコード 805306367)"}),
          "general text for an unknown code");
}

void TestInputChecks(const std::string& folder)
{
    qn::test::RecordingPrompt recorder;
    qn::test::ScopedPrompt scoped(recorder);
    CSetData data;
    data.SetOutputFolder("D:\\out");
    const std::string table = folder + "\\表.txt";
    Check(WriteFileBytes(table, "x"), "create 表.txt");
    Check(data.CheckInputFile(table) == 0, "表.txt accepted");
    Check(data.GetInputFileName() == "表.txt", "its name", Hex(data.GetInputFileName()));
    Check(data.GetOutputPath() == "D:\\out\\表.qndl", "its output path", data.GetOutputPath());
    data.SetOutputFolder("D:\\");
    Check(data.GetOutputPath() == "D:\\\\表.qndl", "a folder ending in a backslash", data.GetOutputPath());

    data.SetChosenOutputPath("E:\\keep\\copy.dat");
    Check(data.GetChosenOutputPath() == "E:\\keep\\copy.qndl", "chosen path, encryption", data.GetChosenOutputPath());

    const std::string protectedFile = folder + "\\old.files\\readme.qndl";
    CreateDirectoryA((folder + "\\old.files").c_str(), nullptr);
    Check(WriteFileBytes(protectedFile, "x"), "create readme.qndl");
    Check(data.CheckInputFile(protectedFile) == 0 && data.IsProtectedInput() == 1, "readme.qndl is protected");
    data.SetExtension("");
    data.SetOutputFolder("D:\\out");
    Check(data.GetOutputPath() == "D:\\out\\readme", "no recorded extension", data.GetOutputPath());

    qn::File holder;
    holder.Open(table, qn::File::Mode::ReadExclusive);
    const std::string tooLong(260, 'a');
    const std::string largest = folder + "\\largest.bin", tooLarge = folder + "\\too-large.bin";
    Check(MakeSparseFile(largest, 0x7FFFFFFF) && MakeSparseFile(tooLarge, 0x80000000), "sparse files");
    Check(data.CheckInputFile(table) == -1, "a held file is refused");
    Check(data.CheckInputFile(folder + "\\missing.txt") == -1, "a missing file is refused");
    Check(data.CheckInputFile(tooLong) == -1, "a path of 260 bytes is refused");
    Check(data.CheckInputFile(tooLarge) == -1, "a file of 2^31 bytes is refused");
    Check(data.GetInputPath() == protectedFile, "refused files change no field");
    Check(data.CheckInputFile(largest) == 0, "a file of 2^31 - 1 bytes is accepted");
    const std::vector<std::string> expected = {
        qn::SystemErrorText(ERROR_SHARING_VIOLATION),
        qn::SystemErrorText(ERROR_FILE_NOT_FOUND),
        "ファイルパスが長すぎるため、ファイルを開けません。",
        "ファイルサイズが大きすぎます。",
    };
    Check(recorder.Messages() == expected, "the messages shown", std::to_string(recorder.Messages().size()));
    holder.Close();
    qn::RemoveFile(largest);
    qn::RemoveFile(tooLarge);
    qn::RemoveFile(table);
    qn::RemoveFile(protectedFile);
    RemoveDirectoryA((folder + "\\old.files").c_str());
}

void TestDevicesAreRefusedBeforeTheyAreOpened(const std::string& folder)
{
    // Opening COM1 or CON may wait or act; NUL read as an empty file. Each
    // is refused by its name, with a text of its own and no change.
    qn::test::RecordingPrompt recorder;
    qn::test::ScopedPrompt scoped(recorder);
    CSetData data;
    const std::string plain = folder + "\\plain.txt";
    Check(WriteFileBytes(plain, "x") && data.CheckInputFile(plain) == 0, "a plain file is accepted");
    for (const std::string& path : {std::string("NUL"), std::string("con"), std::string("NUL.txt"),
                                    std::string("COM1"), std::string("\\\\.\\NUL"), folder + "\\aux .dat",
                                    std::string("\\\\.\\pipe\\quindel-test")}) {
        recorder.Clear();
        qn::File f;
        Check(!f.Open(path, qn::File::Mode::ReadExclusive) && f.LastError() == qn::NOT_A_REGULAR_FILE,
              "a device is not opened", path + " " + std::to_string(f.LastError()));
        Check(data.CheckInputFile(path) == -1 && data.GetInputPath() == plain, "a device is refused", path);
        Check(recorder.Messages() == std::vector<std::string>({"通常のファイルではないため、ファイルを開けません。"}),
              "the refusal's text", path);
    }
    qn::RemoveFile(plain);
}

void TestDeadRunsTemporaryFiles(const std::string& folder)
{
    const std::string stale = folder + "\\~0123456789abcdef.qndl-tmp";
    const std::string notOne = folder + "\\~0123456789abcde.qndl-tmp";
    const std::string subfolder = folder + "\\~2222222222222222.qndl-tmp";
    Check(WriteFileBytes(stale, "partial") && WriteFileBytes(notOne, "x") &&
              CreateDirectoryA(subfolder.c_str(), nullptr),
          "make a dead run's file and two look-alikes");
    // The final name's trail byte 0x5C is no separator.
    const std::string final = folder + "\\表.txt";
    Check(WriteFileBytes(final, "old"), "an old file at the final path");
    qn::File live;
    std::string temporary;
    Check(qn::CreateTemporaryBeside(final, ".qndl-tmp", &live, &temporary) && live.Write("new", 3),
          "a live job's temporary file");
    Check(qn::RemoveStaleTemporaries(folder + "\\", ".qndl-tmp") == 1, "one dead run's file removed");
    qn::PathStatus status;
    Check(!qn::GetPathStatus(stale, &status), "the dead run's file is gone");
    Check(qn::GetPathStatus(temporary, &status) && qn::GetPathStatus(notOne, &status) &&
              qn::GetPathStatus(subfolder, &status),
          "the live job's file and the look-alikes are kept");
    // Moved while held: no cleaner can take it in between.
    Check(live.SetDeleteOnClose(false) && live.MoveOnto(temporary, final) && live.IsOpen(),
          "moved onto the final path while held");
    Check(qn::RemoveStaleTemporaries(folder + "\\", ".qndl-tmp") == 0, "nothing to remove after the move");
    Check(live.Close() && ReadFileBytes(final) == "new", "the final path holds the new content",
          ReadFileBytes(final));
    Check(!qn::GetPathStatus(temporary, &status), "the temporary name is gone");
    qn::RemoveFile(final);
    qn::RemoveFile(notOne);
    RemoveDirectoryA(subfolder.c_str());
}

void TestSettingsFile()
{
    // UTF-16 text in the file comes out in UTF-8.
    std::vector<uint8_t> utf16 = {0xFF, 0xFE, 0xFF, 0x05, 'D', 0, ':', 0, '\\', 0, 0x5C, 0x4F, 0x6D, 0x69, 1, 0, 0, 0};
    std::string folder;
    int32_t cipher = 0;
    Check(qn::DecodeSettings(utf16, &folder, &cipher) && folder == "D:\\作業" && cipher == 1,
          "UTF-16 settings text in UTF-8", Hex(folder));
    // A folder that CP932 holds is written in its bytes, as always; one that
    // it cannot hold in the UTF-16 form.
    struct Stored {
        const char* folder;
        std::vector<uint8_t> bytes;
    };
    const Stored stored[] = {
        {"D:\\作業", {0x07, 'D', ':', '\\', 0x8D, 0xEC, 0x8B, 0xC6, 0x01, 0, 0, 0}},
        {"C:\\José", {0xFF, 0xFE, 0xFF, 0x07, 'C', 0, ':', 0, '\\', 0, 'J', 0, 'o', 0, 's', 0, 0xE9, 0, 0x01, 0, 0, 0}},
        {"𠮷", {0xFF, 0xFE, 0xFF, 0x02, 0x42, 0xD8, 0xB7, 0xDF, 0x01, 0, 0, 0}},
        // WAVE DASH is 0x81 0x60, which reads back as FULLWIDTH TILDE.
        {"〜", {0xFF, 0xFE, 0xFF, 0x01, 0x1C, 0x30, 0x01, 0, 0, 0}},
    };
    for (const Stored& s : stored) {
        const std::vector<uint8_t> bytes = qn::EncodeSettings(s.folder, 1);
        Check(bytes == s.bytes, "settings bytes", s.folder);
        Check(qn::DecodeSettings(bytes, &folder, &cipher) && folder == s.folder, "read back", s.folder);
    }

    const std::string path = SettingsFilePath();
    {
        CSetData data;
        data.SetOutputFolder("C:\\Data\\Out");
        data.SetCipher(1);
    }
    Check(ReadFileBytes(path) == std::string("\x0B" "C:\\Data\\Out\x01\x00\x00\x00", 16), "settings file bytes",
          Hex(ReadFileBytes(path)));
    {
        // A settings file held by another process: defaults in memory, and
        // the held file keeps its content.
        qn::File holder;
        holder.Open(path, qn::File::Mode::ReadExclusive);
        CSetData data;
        std::string desktop;
        qn::GetDesktopFolder(&desktop);
        Check(data.GetOutputFolder() == desktop && data.GetCipher() == 0, "held settings file: defaults");
        Check(data.LoadSettings() == 0, "held settings file cannot be loaded");
    }
    Check(ReadFileBytes(path).size() == 16, "the held settings file was not replaced while held");
}

// The byte form of the settings file read in the system's code page, which
// earlier versions wrote it in; CP932 where this version wrote it, when
// only that reading names a folder.
void TestStoredFolderInTheSystemsCodePage(const std::string& folder)
{
    const std::string jose = folder + "\\José", ivan = folder + "\\Иван";
    Check(qn::CreateFolder(jose) && qn::CreateFolder(jose + "\\Desktop") && qn::CreateFolder(ivan),
          "folders José\\Desktop and Иван");
    std::string ivanCp932, e9Cp932;
    Check(qn::ToStoredFolderText(ivan, &ivanCp932), "this version writes Иван in CP932", Hex(ivanCp932));
    const std::string joseCp1252 = folder + "\\Jos\xE9\\Desktop";
    // E9 5C: "é\\" in code page 1252, one kanji in CP932 (the backslash gone).
    Check(qn::FromFileText(joseCp1252, &e9Cp932) && e9Cp932.find("Jos\\") == std::string::npos,
          "E9 5C is one character in CP932", e9Cp932);
    struct Case {
        const char* what;
        std::string bytes;
        unsigned codePage;
        std::string folder;
    };
    const Case cases[] = {
        {"a folder written in code page 1252", joseCp1252, 1252, jose + "\\Desktop"},

        {"a folder this version wrote in CP932 on code page 1251", ivanCp932, 1251, ivan},
        {"one written on a UTF-8 system", jose, 65001, jose},
        {"the same bytes on a Japanese system, as always", joseCp1252, 932, e9Cp932},
        {"ASCII", "C:\\Data\\Out", 1251, "C:\\Data\\Out"},
    };
    for (const Case& c : cases) {
        const std::string read = qn::FromStoredFolderText(c.bytes, c.codePage);
        Check(read == c.folder, c.what, read);
    }
    // Where neither reading names a folder, the CP932 one stands, and is
    // saved as the same bytes: the file is read again once the folder is back.
    const std::string gone = "D:\\Jos\xE9\\Desktop";
    std::string again;
    Check(qn::ToStoredFolderText(qn::FromStoredFolderText(gone, 1252), &again) && again == gone,
          "a folder that is not there keeps its bytes", Hex(again));
    // Through the settings reader, in this system's code page.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(ivanCp932.size())};
    bytes.insert(bytes.end(), ivanCp932.begin(), ivanCp932.end());
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    std::string read;
    int32_t cipher = 0;
    Check(qn::DecodeSettings(bytes, &read, &cipher) && read == ivan && qn::EncodeSettings(ivan, 1) == bytes,
          "the settings reader reads what this version writes, and writes it as before", read);
    RemoveDirectoryW(qn::Wide(jose + "\\Desktop").c_str());
    RemoveDirectoryW(qn::Wide(jose).c_str());
    RemoveDirectoryW(qn::Wide(ivan).c_str());
}

}  // namespace

int main()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "qn-platform-selftest-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    // Every CSetData below writes the prefix's settings file.
    const qn::wintest::KeepSettingsFile keepSettings;
    // The checks start from the defaults, whatever a program run by hand in
    // this prefix saved before (a folder since deleted, the strong key).
    qn::RemoveFile(qn::wintest::SettingsFilePath());

    TestTextsAndStoredBytes();
    TestBrowserPageTables();
    TestPasswordConversionsLeaveNoCopy();
    TestNamesWithUnpairedSurrogates(folder);
    TestNamesOutsideCp932(folder);
    TestExclusiveOpen(folder);
    TestUserFoldersAndRandom();
    TestSystemErrorTexts();
    TestInputChecks(folder);
    TestDevicesAreRefusedBeforeTheyAreOpened(folder);
    TestDeadRunsTemporaryFiles(folder);
    TestSettingsFile();
    TestStoredFolderInTheSystemsCodePage(folder);

    RemoveDirectoryA(folder.c_str());
    return qn::wintest::Summary("platform_selftest");
}
