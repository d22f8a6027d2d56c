// The program-name test and the option reader of command-line mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/SetData.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempDir.h"

namespace {

// Checks two things: which program names select command-line mode, and how an argument list ends
// in a job, a help text or a refusal. The name tests pass raw CP932 bytes straight to the
// function. The option tests share a fixture that makes real files in a temporary home and sets up
// two globals for each test, a recording prompt and the settings record. Results are then read
// from the returned value, the recorded messages and helps, and the record's getters. Passing a
// ConsoleOptions as well brings in the console tool's options. The prompt gathers messages across
// calls, so a test that reads several times clears it before comparing them exactly.
struct NameCase {
    const char* argv0;
    bool commandLine;
};

TEST(ProgramName, OnlyQndldAndQndldExeInAnyCaseSelectCommandLineMode)
{
    const NameCase cases[] = {
        {"qndld.exe", true},
        {"qndld", true},
        {"QNDLD.EXE", true},
        {"Qndld.Exe", true},
        {"C:\\tools\\qndld", true},
        {"C:\\tools\\qndld.exe", true},
        {"\"C:\\Program Files\\Quindel\\qndld.exe\"", true},
        {"qndld2.exe", false},
        {"qndld.com", false},
        {"xqndld.exe", false},
        {"Quindel.exe", false},
        {"", false},
        // Only the backslash separates folders: the whole text is compared.
        {"C:/tools/qndld.exe", false},
        // 表 is 95 5C: its trail byte is no separator, so the name is 表qndld.exe.
        {"C:\\tools\\\x95\x5Cqndld.exe", false},
        {"C:\\\x95\x5C\\qndld.exe", true},
    };
    // The last two cases differ by one 5C byte. After 95 5C a further 5C is a real separator, so
    // the name left is qndld.exe and it matches.
    for (const NameCase& c : cases)
        EXPECT_EQ(qn::IsCommandLineProgramName(c.argv0, qn::CP_JAPANESE), c.commandLine) << c.argv0;
}

TEST(ProgramName, TrailBytesAreNotCaseFolded)
{
    // 0x82 0x71 is a double-byte character whose trail byte is 'q'; folding
    // it would be wrong, and it must never match a letter of the name.
    EXPECT_FALSE(qn::IsCommandLineProgramName("\x82\x51ndld.exe", qn::CP_JAPANESE));
    // The escape ends before the q, which is no hex digit, so the bytes are 82 71 6E 64 and so on.
    // The text qndld.exe that a plain byte search would find starts inside a character. In the
    // name above, lowering the trail byte 51 to 71 would turn it into this one.
    EXPECT_FALSE(qn::IsCommandLineProgramName("\x82qndld.exe", qn::CP_JAPANESE));
}

TEST(CommandHelp, SevenLinesEachEndingInCrLf)
{
    // The whole text is compared at once, so the number of tabs on each line and the final CRLF
    // count as well.
    EXPECT_EQ(qn::BuildCommandHelp(),
              "qndld.exe IN_FILE [-o OUT_PATH] [-c CRYPTO] [-p PASSWORD]\r\n"
              "  IN_FILE\t\t入力ファイル名\r\n"
              "  OUT_PATH\t出力パス\r\n"
              "  CRYPTO\t\t暗号化方式\r\n"
              "    aes128\t\t  AES128-CBC\r\n"
              "    aes256\t\t  AES256-CBC\r\n"
              "  PASSWORD\tパスワード(8～32文字)\r\n");
    EXPECT_STREQ(qn::Tr(qn::COMMAND_HELP_CAPTION), "Quindelのコマンドヘルプ");
}

// The prompt and the record are process-wide, so they are built and removed around each test.
// Otherwise a password or folder accepted in one test would still be set in the next.
class ReadOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = std::make_unique<qn::test::TempDir>();
        m_env = std::make_unique<qn::test::ScopedHome>(m_home->Path());
        m_input = m_home->Path() + "/config.txt";
        m_protected = m_home->Path() + "/data.qndl";
        std::ofstream(m_input) << "plain";
        // These few bytes of text are no real encrypted contents. Reading options does not need
        // any, and the tests below expect this file to count as protected.
        std::ofstream(m_protected) << "protected";
        m_outDir = m_home->Path() + "/out";
        qn::CreateFolder(m_outDir);
        qn::SetPrompt(&m_prompt);
        g_pSetData = new CSetData;
        // Taken before any options are read, so a test can tell an untouched folder from a changed
        // one without knowing the default.
        m_folderBefore = g_pSetData->GetOutputFolder();
    }

    void TearDown() override
    {
        delete g_pSetData;
        g_pSetData = nullptr;
        // The prompt is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        qn::SetPrompt(nullptr);
    }

    // Reads as the Windows program does, with no ConsoleOptions. The list is taken by value, so
    // the program name can be put in front without changing the caller's copy.
    qn::OptionsResult Read(std::vector<std::string> args)
    {
        args.insert(args.begin(), "qndld");
        return qn::ReadCommandOptions(args);
    }

    // Members are destroyed in reverse order, so the scoped home goes before the folder whose path
    // it was given.
    std::unique_ptr<qn::test::TempDir> m_home;
    std::unique_ptr<qn::test::ScopedHome> m_env;
    std::string m_input, m_protected, m_outDir, m_folderBefore;
    qn::test::RecordingPrompt m_prompt;
};

struct RefusalCase {
    const char* what;
    std::vector<std::string> args;  // "IN" stands for the plain input, "OUT" for a folder
    const char* message;
};

TEST_F(ReadOptionsTest, RefusalsShowTheirMessageAndLeaveTheRecordAlone)
{
    // The table keeps pointers into this string, so it must outlive the table and stay unchanged.
    const std::string kBad = "オプションが不正です";
    const RefusalCase cases[] = {
        {"no arguments", {}, "入力ファイル名を指定してください"},
        {"option without value", {"IN", "-p"}, kBad.c_str()},
        {"-h not last", {"-h", "IN"}, kBad.c_str()},
        {"four pairs", {"IN", "-o", "OUT", "-c", "aes128", "-p", "12345678", "-x", "y"}, kBad.c_str()},
        {"unknown option", {"IN", "-x", "y"}, kBad.c_str()},
        {"7-byte password", {"IN", "-p", "1234567"}, kBad.c_str()},
        {"33-byte password", {"IN", "-p", std::string(33, 'a')}, kBad.c_str()},
        {"cipher case matters", {"IN", "-c", "AES128"}, kBad.c_str()},
        {"cipher case matters 2", {"IN", "-c", "Aes256"}, kBad.c_str()},
        {"cipher twice", {"IN", "-c", "aes256", "-c", "aes256"}, kBad.c_str()},
        {"folder twice", {"IN", "-o", "OUT", "-o", "OUT"}, kBad.c_str()},
        {"password twice", {"IN", "-p", "12345678", "-p", "12345678"}, kBad.c_str()},
        {"missing folder", {"IN", "-o", "/nonexistent/folder/x"}, kBad.c_str()},
        {"later error stops all", {"IN", "-o", "OUT", "-c", "aes512"}, kBad.c_str()},
        // The console tool's options are no options of the Windows program.
        {"-p - is a 1-byte password", {"IN", "-p", "-"}, kBad.c_str()},
        {"no --password-file", {"IN", "--password-file", "IN"}, kBad.c_str()},
        {"-o - names no folder", {"IN", "-o", "-"}, kBad.c_str()},
        {"no -k", {"IN", "-k", "argon2id"}, kBad.c_str()},
    };
    // One record serves all the cases and is not reset between them. In "later error stops all"
    // the valid -o OUT comes before the bad cipher, yet the folder must still be the old one, so
    // nothing may be stored until the whole line has passed.
    for (const RefusalCase& c : cases) {
        m_prompt.Clear();
        std::vector<std::string> args;
        // The real paths are known only at run time, so the markers are replaced here, also where
        // they stand as an option's value.
        for (const std::string& a : c.args) args.push_back(a == "IN" ? m_input : a == "OUT" ? m_outDir : a);
        EXPECT_EQ(Read(args), qn::OptionsResult::Refused) << c.what;
        // Comparing the whole list also proves that a refusal shows one message and not several.
        EXPECT_EQ(m_prompt.Messages(), std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(g_pSetData->GetOutputFolder(), m_folderBefore) << c.what;
        EXPECT_EQ(g_pSetData->GetNoPassword(), 1) << c.what;
    }
}

TEST_F(ReadOptionsTest, HelpAsLastArgumentWinsOverEverythingBeforeIt)
{
    // Neither the unknown options nor the missing file is reported, so help is looked for before
    // anything else is checked. Only the last place counts: -h followed by a file is refused in
    // the table above.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {m_input, "-h"}, {m_input, "-x", "-y", "--help"}, {"/no/such/file", "-h"}}) {
        m_prompt.Clear();
        EXPECT_EQ(Read(args), qn::OptionsResult::HelpShown);
        EXPECT_TRUE(m_prompt.Messages().empty());
        // Must stop the test on failure, since the next line reads the first element.
        ASSERT_EQ(m_prompt.Helps().size(), 1u);
        EXPECT_EQ(m_prompt.Helps()[0], qn::BuildCommandHelp());
    }
}

TEST_F(ReadOptionsTest, TheWindowsProgramTakesVersionForAnInputFile)
{
    EXPECT_EQ(Read({"--version"}), qn::OptionsResult::Refused);
    EXPECT_TRUE(m_prompt.Helps().empty());
    EXPECT_EQ(m_prompt.Messages().size(), 1u);
}

TEST_F(ReadOptionsTest, AConsolePasswordIsReadOnlyOnceEverythingElseIsInOrder)
{
    int asked = 0;
    qn::ConsoleOptions console;
    console.inputIsTerminal = true;
    // Gives the same line each time, so the two entries for a new password agree, and counts how
    // often it was called.
    console.readSecretLine = [&](const std::string&, std::string* line) {
        ++asked;
        *line = "correct horse";
        return qn::SecretLine::Line;
    };
    auto read = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "qndld");
        return qn::ReadCommandOptions(args, &console);
    };
    EXPECT_EQ(read({m_input, "-p", "-", "-c", "aes512"}), qn::OptionsResult::Refused);
    // A plain input cannot go to "-", while the protected one below can. This refusal too must
    // come before the password is asked for.
    EXPECT_EQ(read({m_input, "-p", "-", "-o", "-"}), qn::OptionsResult::Refused);
    EXPECT_EQ(asked, 0);
    // A new file's password is asked twice on a terminal, a decryption's once.
    EXPECT_EQ(read({m_input, "-p", "-"}), qn::OptionsResult::RunJob);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(read({m_protected, "-p", "-", "-o", "-"}), qn::OptionsResult::RunJob);
    EXPECT_EQ(asked, 3);
    // The reader reports "-o -" through this flag, and the folder in the record stays as it was.
    EXPECT_TRUE(console.toStream);
    EXPECT_EQ(g_pSetData->GetPassword(), "correct horse");
    EXPECT_EQ(g_pSetData->GetOutputFolder(), m_folderBefore);
}

TEST_F(ReadOptionsTest, TheConsoleToolChoosesTheKeyDerivation)
{
    qn::ConsoleOptions console;
    auto read = [&](std::vector<std::string> args) {
        m_prompt.Clear();
        args.insert(args.begin(), "qndld");
        return qn::ReadCommandOptions(args, &console);
    };
    // The value must match exactly: capitals, a shortened name and an empty text are all refused.
    for (const char* value : {"Argon2id", "argon2", "scrypt", ""}) {
        EXPECT_EQ(read({m_input, "-k", value}), qn::OptionsResult::Refused) << value;
        EXPECT_EQ(m_prompt.Messages(),
                  std::vector<std::string>{"-k: オプションが不正です（鍵を作る方式は sha256 か argon2id です）"})
            << value;
    }
    // Repeating an option is refused even when both values agree.
    EXPECT_EQ(read({m_input, "-k", "sha256", "-k", "sha256"}), qn::OptionsResult::Refused);
    EXPECT_EQ(m_prompt.Messages(), std::vector<std::string>{"-k: オプションが不正です（すでに指定されています）"});
    EXPECT_EQ(g_pSetData->GetStrongKey(), 0);
    // Four options at once, and the choice stays for later runs.
    ASSERT_EQ(read({m_input, "-o", m_outDir, "-c", "aes256", "-k", "argon2id", "-p", "12345678"}),
              qn::OptionsResult::RunJob);
    EXPECT_EQ(g_pSetData->GetStrongKey(), 1);
    // No -k here, so the 1 comes from the run before, kept in the record. Only an explicit sha256
    // sets it back to 0.
    EXPECT_EQ(read({m_input, "-p", "12345678"}), qn::OptionsResult::RunJob);
    EXPECT_EQ(g_pSetData->GetStrongKey(), 1);
    EXPECT_EQ(read({m_input, "-k", "sha256"}), qn::OptionsResult::RunJob);
    EXPECT_EQ(g_pSetData->GetStrongKey(), 0);
}

TEST_F(ReadOptionsTest, ARefusedInputShowsOnlyItsOwnMessage)
{
    // Options first: the first option name is taken for the input file.
    EXPECT_EQ(Read({"-o", m_outDir, m_input}), qn::OptionsResult::Refused);
    ASSERT_EQ(m_prompt.Messages().size(), 1u);
    // Had the reader gone on to the remaining arguments, the general text would have appeared for
    // them.
    EXPECT_NE(m_prompt.Messages()[0], "オプションが不正です");
}

TEST_F(ReadOptionsTest, ValidOptionsReachTheRecord)
{
    ASSERT_EQ(Read({m_input, "-c", "aes256", "-p", "12345678", "-o", m_outDir}), qn::OptionsResult::RunJob);
    EXPECT_TRUE(m_prompt.Messages().empty());
    EXPECT_EQ(g_pSetData->GetOutputFolder(), m_outDir);
    EXPECT_EQ(g_pSetData->GetCipher(), 1);
    EXPECT_EQ(g_pSetData->GetPassword(), "12345678");
    // 0 because -p was given; without it the flag stays 1, even when a password is generated.
    EXPECT_EQ(g_pSetData->GetNoPassword(), 0);
}

TEST_F(ReadOptionsTest, PasswordLengthCountsBytesOfTheJapaneseCodePage)
{
    // 32 bytes accepted; four double-byte characters are 8 bytes.
    EXPECT_EQ(Read({m_input, "-p", std::string(32, 'x')}), qn::OptionsResult::RunJob);
    // These three characters are 9 bytes in UTF-8, so counting before the conversion would wrongly
    // let them through.
    EXPECT_EQ(Read({m_input, "-p", "パスワ"}), qn::OptionsResult::Refused);  // 6 bytes
    m_prompt.Clear();
    EXPECT_EQ(Read({m_input, "-p", "パスワード"}), qn::OptionsResult::RunJob);  // 10 bytes
    // The record holds the bytes that make the key: CP932, not UTF-8.
    EXPECT_EQ(g_pSetData->GetPassword(), "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68");
}

TEST_F(ReadOptionsTest, APasswordOutsideTheJapaneseCodePageIsRefusedNotMangled)
{
    // The text is 12 bytes long in UTF-8, so its length is not the reason. Putting a substitute
    // for the character would let different passwords lead to the same key.
    EXPECT_EQ(Read({m_input, "-p", "password\xF0\x9F\x98\x80"}), qn::OptionsResult::Refused);
    EXPECT_EQ(m_prompt.Messages(),
              std::vector<std::string>{"パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。"});
    EXPECT_EQ(g_pSetData->GetNoPassword(), 1);
}

// "-p" obeys the one rule as the lines of "-p -" do: a control character
// is refused in a password to write, with the console's text; a password
// to read is the file's and is taken.
TEST_F(ReadOptionsTest, AControlCharacterIsRefusedInAPasswordToWrite)
{
    qn::ConsoleOptions console;
    auto read = [&](std::vector<std::string> args) {
        m_prompt.Clear();
        args.insert(args.begin(), "qndld");
        return qn::ReadCommandOptions(args, &console);
    };
    // At 12 bytes the length is in range, so only the line break can cause the refusal.
    EXPECT_EQ(read({m_input, "-p", "pass\nword123"}), qn::OptionsResult::Refused);
    EXPECT_EQ(m_prompt.Messages(), std::vector<std::string>{"-p: オプションが不正です（パスワードに制御文字が含まれて"
                                                            "います。入力できないパスワードは使えません）"});
    EXPECT_EQ(g_pSetData->GetNoPassword(), 1);
    EXPECT_EQ(read({m_protected, "-p", "pass\tword123"}), qn::OptionsResult::RunJob);
    EXPECT_EQ(g_pSetData->GetPassword(), "pass\tword123");
    // The length is the command line's: 8 to 32 bytes, whichever way.
    EXPECT_EQ(read({m_protected, "-p", std::string(33, 'x')}), qn::OptionsResult::Refused);
    // With ConsoleOptions the message names the option and the reason; the Windows program shows
    // just the general text for the same 33 bytes.
    EXPECT_EQ(m_prompt.Messages(), std::vector<std::string>{"-p: オプションが不正です（パスワードが 32 バイトを超えています）"});
}

TEST_F(ReadOptionsTest, WithoutPasswordAPlainFileGetsAGeneratedOne)
{
    ASSERT_EQ(Read({m_input}), qn::OptionsResult::RunJob);
    const std::string password = g_pSetData->GetPassword();
    // 16 characters lie within the 8 to 32 bytes that a typed password must have.
    EXPECT_EQ(password.size(), 16u);
    EXPECT_EQ(password.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    // The flag tells that the user gave no password, not that the record holds none.
    EXPECT_EQ(g_pSetData->GetNoPassword(), 1);
}

TEST_F(ReadOptionsTest, WithoutPasswordAProtectedFileKeepsAnEmptyPassword)
{
    ASSERT_EQ(Read({m_protected}), qn::OptionsResult::RunJob);
    // Nothing can be generated for a file that already has its password, so the field is left
    // empty and the flag shows that none was given.
    EXPECT_EQ(g_pSetData->GetPassword(), "");
    EXPECT_EQ(g_pSetData->GetNoPassword(), 1);
    EXPECT_EQ(g_pSetData->IsProtectedInput(), 1);
}

TEST_F(ReadOptionsTest, AnOrdinaryFileIsAcceptedAsOutputFolder)
{
    // An existing file passes where a missing path is refused, and its path reaches the record
    // unchanged.
    EXPECT_EQ(Read({m_input, "-o", m_protected}), qn::OptionsResult::RunJob);
    EXPECT_EQ(g_pSetData->GetOutputFolder(), m_protected);
}

}  // namespace
