// Input checks and output naming: the Linux syntax through CSetData and
// real files, the Windows syntax (backslash, CP932) through the same
// naming functions with the Windows separator and code page.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/File.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/RecordingPrompt.h"

namespace {

using qn_test::Bytes;
using qn_test::WriteBytes;

const char* const TOO_LONG = "ファイルパスが長すぎるため、ファイルを開けません。";
const char* const TOO_LARGE = "ファイルサイズが大きすぎます。";

// One row of the naming examples: the input's name, the extension recorded
// in a protected file (nullptr: not read, the input is plain), and what the
// record holds afterwards.
struct NamingCase {
    const char* input;        // below the work folder, Linux syntax
    const char* windowsPath;  // the same in Windows syntax (nullptr: UTF-8 name)
    const char* recorded;     // extension from the protected file's header
    // Whether the check takes the input as a protected file, which decides if the output gets the
    // recorded extension or qndl.
    bool isProtected;
    const char* baseName;
    const char* extension;  // right after the check
    const char* output;     // name in the output folder
};

// The last dot splits name and extension, and only within the file name: notes.old.txt gives
// notes.old and txt, while old.files/readme has no extension. Only lower-case qndl marks a
// protected file, so config.QNDL is plain and becomes config.qndl. A trailing dot is dropped:
// "data." becomes data.qndl.
const NamingCase NAMING_CASES[] = {
    {"config.txt", "C:\\work\\config.txt", nullptr, false, "config", "txt", "config.qndl"},
    {"notes.old.txt", "C:\\work\\notes.old.txt", nullptr, false, "notes.old", "txt", "notes.old.qndl"},
    {"readme", "C:\\work\\readme", nullptr, false, "readme", "", "readme.qndl"},
    {"old.files/readme", "C:\\old.files\\readme", nullptr, false, "readme", "", "readme.qndl"},
    {"config.qndl", "C:\\work\\config.qndl", "txt", true, "config", "qndl", "config.txt"},
    {"readme.qndl", "C:\\work\\readme.qndl", "", true, "readme", "qndl", "readme"},
    {"config.QNDL", "C:\\work\\config.QNDL", nullptr, false, "config", "QNDL", "config.qndl"},
    {"config.Qndl", "C:\\work\\config.Qndl", nullptr, false, "config", "Qndl", "config.qndl"},
    {".qndl", "C:\\work\\.qndl", "txt", true, "", "qndl", ".txt"},
    {"data.", "C:\\work\\data.", nullptr, false, "data", "", "data.qndl"},
    {"設定.txt", nullptr, nullptr, false, "設定", "txt", "設定.qndl"},
};

class InputCheckTest : public qn_test::SettingsFixture {
protected:
    // Creates a small file below the work folder. The path may hold one folder of its own at most,
    // since each mkdir makes a single level and work has to exist first. The mkdir results are
    // ignored, because the folders are already there from the second call on.
    std::string MakeFile(const std::string& relative)
    {
        const std::string path = In("work/" + relative);
        std::string folder = path.substr(0, path.rfind('/'));
        mkdir(In("work").c_str(), 0777);
        mkdir(folder.c_str(), 0777);
        WriteBytes(path, Bytes("plain text"));
        return path;
    }
    // Makes a file of any size without writing its content: truncate only moves the end, and the
    // gap reads as zeros. It does not create a file, so an empty one is written first.
    std::string SparseFile(const std::string& name, int64_t size)
    {
        const std::string path = In(name);
        WriteBytes(path, {});
        EXPECT_EQ(truncate(path.c_str(), size), 0);
        return path;
    }
    // Every field that a refused file must leave as it was.
    static std::string Fields(const CSetData& d)
    {
        // The output path stands in for the folder and the base name as well, since it is built
        // from them.
        return d.GetInputPath() + "|" + d.GetExtension() + "|" + std::to_string(d.IsProtectedInput()) + "|" +
               d.GetInputFileName() + "|" + d.GetOutputPath();
    }
    // Has to be declared before the scoped object that is built from it. Members are destroyed in
    // reverse order, so the prompt outlives its use there.
    qn::test::RecordingPrompt prompt;
    qn::test::ScopedPrompt scoped{prompt};
};

TEST_F(InputCheckTest, NamingExamplesOnLinux)
{
    // One record takes all rows in turn, so each accepted file must replace every field of the one
    // before: after a protected input the next plain one has to read as plain again.
    CSetData data;
    data.SetOutputFolder("/out");
    for (const NamingCase& c : NAMING_CASES) {
        const std::string path = MakeFile(c.input);
        ASSERT_EQ(data.CheckInputFile(path), 0) << c.input;
        EXPECT_EQ(data.GetInputPath(), path);
        EXPECT_EQ(data.IsProtectedInput(), c.isProtected ? 1 : 0) << c.input;
        EXPECT_EQ(data.GetExtension(), c.extension) << c.input;
        EXPECT_EQ(data.GetInputFileName(), qn::JoinFileName(c.baseName, c.extension)) << c.input;
        // Plays the part of reading the protected file's header. Right after the check config.qndl
        // still has the extension qndl; with txt set, the output becomes /out/config.txt. An empty
        // recorded extension is set too and gives /out/readme, without a dot.
        if (c.recorded) data.SetExtension(c.recorded);
        EXPECT_EQ(data.GetOutputPath(), std::string("/out/") + c.output) << c.input;
    }
    EXPECT_TRUE(prompt.Messages().empty());

    // The folder is used as it is, separator and all.
    ASSERT_EQ(data.CheckInputFile(MakeFile("config.txt")), 0);
    data.SetOutputFolder("/");
    EXPECT_EQ(data.GetOutputPath(), "//config.qndl");
}

TEST(OutputNamingTest, NamingExamplesInWindowsSyntax)
{
    for (const NamingCase& c : NAMING_CASES) {
        // The row without a Windows path has a UTF-8 name, which would be wrong bytes under the
        // Japanese code page used here.
        if (!c.windowsPath) continue;
        const std::string path = c.windowsPath;
        const qn::PathParts parts = qn::SplitPath(path, '\\', qn::CP_JAPANESE);
        EXPECT_EQ(parts.baseName, c.baseName) << path;
        EXPECT_EQ(parts.extension, c.extension) << path;
        EXPECT_EQ(qn::IsProtectedExtension(parts.extension), c.isProtected) << path;
        // Tests for null and not for empty: readme.qndl has the recorded extension "" and must
        // become readme, not readme.qndl.
        const std::string extension = c.recorded ? c.recorded : parts.extension;
        EXPECT_EQ(qn::BuildOutputPath("D:\\out", parts.baseName, extension, c.isProtected, '\\'),
                  std::string("D:\\out\\") + c.output)
            << path;
    }

    struct Case {
        const char* path;
        const char* folder;
        const char* baseName;
        const char* extension;
        const char* outputFolder;
        const char* output;
    };
    const Case sjis[] = {
        // 表 is 95 5C: its second byte is not a separator.
        {"C:\\work\\\x95\x5C.txt", "C:\\work", "\x95\x5C", "txt", "D:\\out", "D:\\out\\\x95\x5C.qndl"},
        {"\x95\x5C.txt", "", "\x95\x5C", "txt", "D:\\", "D:\\\\\x95\x5C.qndl"},
        // A folder named 作業 (8D EC 8B C6); 予 (97 5C) ends the name.
        {"D:\\\x8D\xEC\x8B\xC6\\\x97\x5C", "D:\\\x8D\xEC\x8B\xC6", "\x97\x5C", "", "D:\\\x8D\xEC\x8B\xC6",
         "D:\\\x8D\xEC\x8B\xC6\\\x97\x5C.qndl"},
    };
    for (const Case& c : sjis) {
        const qn::PathParts parts = qn::SplitPath(c.path, '\\', qn::CP_JAPANESE);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.baseName, c.baseName) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
        EXPECT_EQ(qn::BuildOutputPath(c.outputFolder, parts.baseName, parts.extension, false, '\\'), c.output);
    }
}

TEST(OutputNamingTest, ChosenPathsInBothSyntaxes)
{
    struct Case {
        const char* picked;
        char separator;
        bool isProtected;
        const char* output;
    };
    const Case cases[] = {
        {"E:\\keep\\copy", '\\', true, "E:\\keep\\copy"},
        {"E:\\keep\\copy", '\\', false, "E:\\keep\\copy.qndl"},
        {"E:\\keep\\copy.dat", '\\', true, "E:\\keep\\copy.dat"},
        {"E:\\keep\\copy.dat", '\\', false, "E:\\keep\\copy.qndl"},
        {"/keep/copy", '/', true, "/keep/copy"},
        {"/keep/copy.dat", '/', true, "/keep/copy.dat"},
        {"/keep/copy.dat", '/', false, "/keep/copy.qndl"},
    };
    for (const Case& c : cases) {
        // The separator stands for the platform: backslash goes with the Japanese code page, slash
        // with UTF-8.
        const unsigned cp = c.separator == '\\' ? qn::CP_JAPANESE : qn::CP_UTF8_TEXT;
        const qn::PathParts parts = qn::SplitPath(c.picked, c.separator, cp);
        EXPECT_EQ(qn::BuildOutputPath(parts.folder, parts.baseName, parts.extension, c.isProtected, c.separator),
                  c.output)
            << c.picked << (c.isProtected ? " (decrypt)" : " (encrypt)");
    }
}

TEST_F(InputCheckTest, ChosenPathThroughTheRecord)
{
    CSetData data;
    // Set before any input is checked, so the record still counts as plain and the path ends in
    // qndl. Once a protected input is accepted the same path reads copy.dat again, so the ending
    // is settled when the path is asked for, and the picked extension must not be lost.
    data.SetChosenOutputPath("/keep/copy.dat");
    EXPECT_EQ(data.GetChosenOutputPath(), "/keep/copy.qndl");
    ASSERT_EQ(data.CheckInputFile(MakeFile("config.qndl")), 0);
    EXPECT_EQ(data.GetChosenOutputPath(), "/keep/copy.dat");
    // Setting the chosen path changes nothing else.
    EXPECT_EQ(data.GetUseChosenPath(), 0);
    // The extension from the header was not set here, so it is still the input's own qndl, and the
    // folder is the default one.
    EXPECT_EQ(data.GetOutputPath(), Desktop() + "/config.qndl");
}

TEST_F(InputCheckTest, PathLengthLimit)
{
    CSetData data;
    // 259 bytes pass the length check and reach the open, which fails.
    std::string path259 = dir.Path() + "/";
    // Fills up to exactly 259 bytes. The temporary folder's path has to be shorter than that, or
    // the unsigned difference would wrap around.
    path259 += std::string(259 - path259.size(), 'x');
    ASSERT_EQ(path259.size(), 259u);
    EXPECT_EQ(data.CheckInputFile(path259), -1);
    // 260 bytes, or 130 double-byte characters, are refused before any access.
    EXPECT_EQ(data.CheckInputFile(path259 + "x"), -1);
    std::string sjis;
    // The limit counts bytes and not characters: 130 times 2 bytes is 260.
    for (int i = 0; i < 130; ++i) sjis += "\x95\x5C";
    EXPECT_EQ(data.CheckInputFile(sjis), -1);
    // One message for each refusal, in order. The first is the system's "no such file" text, which
    // shows that 259 bytes got as far as the open.
    EXPECT_EQ(prompt.Messages(),
              std::vector<std::string>({qn::SystemErrorText(ENOENT), TOO_LONG, TOO_LONG}));
}

TEST_F(InputCheckTest, FileSizeLimitOnSparseFiles)
{
    CSetData data;
    // 0x7FFFFFFF is the last size accepted for a plain file; the next file is one byte larger.
    const std::string largest = SparseFile("largest.bin", 0x7FFFFFFF);
    const std::string tooLarge = SparseFile("too-large.txt", 0x80000000);
    EXPECT_EQ(data.CheckInputFile(largest), 0);
    EXPECT_EQ(data.CheckInputFile(tooLarge), -1);
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>({TOO_LARGE}));
    // The refused file must not take the place of the one accepted before it.
    EXPECT_EQ(data.GetInputPath(), largest);
}

TEST_F(InputCheckTest, TheLargestProtectedFileWrittenCanBeOpenedAgain)
{
    // The largest plain file, padded by 15 bytes, behind a header with an
    // embedded password and a 255-byte extension.
    CSetData data;
    // Comes to 2147484015, which is 368 bytes above the plain limit. The first number is made 64
    // bits wide because the sum would overflow an int.
    const int64_t largestWritten = int64_t(0x7FFFFFFF) + 15 + 98 + 255;
    // The file holds nothing but zeros and is accepted all the same, so at this point the name
    // alone, and no header, brings the larger limit.
    EXPECT_EQ(data.CheckInputFile(SparseFile("largest.qndl", largestWritten)), 0);
    EXPECT_EQ(data.CheckInputFile(SparseFile("larger.qndl", largestWritten + 1)), -1);
    // The larger limit is for protected files only.
    EXPECT_EQ(data.CheckInputFile(SparseFile("plain.QNDL", 0x80000000)), -1);
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>({TOO_LARGE, TOO_LARGE}));
}

// Three ways to fail an open: a file held by someone else, a missing one and a folder. Each must
// show the text of its own error and not a common one.
TEST_F(InputCheckTest, FilesThatCannotBeOpenedShowTheSystemsText)
{
    CSetData data;
    const std::string held = MakeFile("held.txt");
    qn::File other;
    // Holds the file for as long as the object is open, so that the check below meets a sharing
    // conflict.
    ASSERT_TRUE(other.Open(held, qn::File::Mode::ReadExclusive));
    EXPECT_EQ(data.CheckInputFile(held), -1);
    EXPECT_EQ(data.CheckInputFile(In("missing.txt")), -1);
    EXPECT_EQ(data.CheckInputFile(dir.Path()), -1);
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>({qn::SystemErrorText(qn::SHARING_VIOLATION),
                                                         qn::SystemErrorText(ENOENT), qn::SystemErrorText(EISDIR)}));
    EXPECT_EQ(prompt.Messages()[0], "Device or resource busy");
    other.Close();
    // The same path is accepted once the holder has closed it, so the refusal came from the hold
    // and left nothing behind.
    EXPECT_EQ(data.CheckInputFile(held), 0);
}

TEST_F(InputCheckTest, ARefusedFileChangesNoField)
{
    CSetData data;
    data.SetOutputFolder("/out");
    const std::string empty = Fields(data);
    // The missing file's name ends in qndl on purpose: the protected flag must not be set from the
    // name before the file has been opened.
    EXPECT_EQ(data.CheckInputFile(In("missing.qndl")), -1);
    EXPECT_EQ(Fields(data), empty);

    // Starts from an accepted protected file, so a refused plain name that changed the flag, the
    // extension or the paths would show.
    ASSERT_EQ(data.CheckInputFile(MakeFile("config.qndl")), 0);
    const std::string accepted = Fields(data);
    // One row for each stage: the open, the length check and the size check. The size 1 << 32 has
    // 32 zero bits at its low end, so a size cut to 32 bits would look like an empty file and
    // pass.
    const std::string refused[] = {
        In("missing.txt"),
        std::string(260, 'a'),
        SparseFile("huge.txt", int64_t(1) << 32),
    };
    for (const std::string& path : refused) {
        EXPECT_EQ(data.CheckInputFile(path), -1) << path;
        EXPECT_EQ(Fields(data), accepted) << path;
    }
}

}  // namespace
