// Window mode's rules that need no window: the file names on the command
// line and the start button's reading of the password part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Options.h"
#include "settings/WindowMode.h"
#include "platform/Language.h"

namespace {

TEST(ReadFileArguments, SplitsAtDoubleQuotesAndCountsEveryRun)
{
    struct Case {
        const char* tail;
        int result;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", 0, {}},
        {"-p", 0, {}},
        {"-\"C:\\a.txt\"", 0, {}},
        {"\"C:\\work\\config.txt\"", 1, {"C:\\work\\config.txt"}},
        // Unquoted, spaces and all, is one name.
        {"C:\\my files\\a b.txt", 1, {"C:\\my files\\a b.txt"}},
        // Two quoted paths give three names: the space between is one.
        {"\"C:\\a.txt\" \"C:\\b.txt\"", 1, {"C:\\a.txt", " ", "C:\\b.txt"}},
        {"\"C:\\a.txt\"\"C:\\b.txt\"", 1, {"C:\\a.txt", "C:\\b.txt"}},
        // A quoted path followed by a space is two names.
        {"\"C:\\a.txt\" ", 1, {"C:\\a.txt", " "}},
        // Quotes alone name nothing.
        {"\"\"", 1, {}},
        {" -p", 1, {" -p"}},
        // Shift-JIS: 表 is 95 5C, whose second byte is no quote anyway.
        {"\"C:\\\x95\x5C.txt\"", 1, {"C:\\\x95\x5C.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(qn::ReadFileArguments(c.tail, &names), c.result) << c.tail;
        EXPECT_EQ(names, c.names) << c.tail;
    }
}

TEST(DecideStart, PasswordRulesOfTheStartButton)
{
    using qn::JobPassword;
    struct Case {
        bool decrypting;
        bool noPassword;  // the box unticked
        bool generatedReady;
        std::size_t typedBytes;
        const char* refusal;
        JobPassword password;
    };
    const char* const tooShort = qn::MSG_PASSWORD_TOO_SHORT;
    const Case cases[] = {
        // Encryption, box unticked: the generated password, whatever is typed.
        {false, true, true, 0, nullptr, JobPassword::Generated},
        {false, true, true, 3, nullptr, JobPassword::Generated},
        // ... and none when the random source failed.
        {false, true, false, 12, qn::MSG_NO_RANDOM, JobPassword::Generated},
        // Box ticked: at least 8 bytes typed, in both directions.
        {false, false, true, 7, tooShort, JobPassword::Typed},
        {false, false, false, 8, nullptr, JobPassword::Typed},
        {false, false, true, 64, nullptr, JobPassword::Typed},
        {true, false, true, 0, tooShort, JobPassword::Typed},
        {true, false, true, 7, tooShort, JobPassword::Typed},
        {true, false, true, 8, nullptr, JobPassword::Typed},
        // Decryption, box unticked: an empty password, whatever is typed.
        {true, true, false, 0, nullptr, JobPassword::Empty},
        {true, true, true, 16, nullptr, JobPassword::Empty},
    };
    for (const Case& c : cases) {
        const qn::StartDecision d =
            qn::DecideStart(c.decrypting, c.noPassword, c.generatedReady, std::string(c.typedBytes, 'p'));
        const std::string where = std::string(c.decrypting ? "decrypt" : "encrypt") + (c.noPassword ? ", unticked" : ", ticked") +
                                  ", " + std::to_string(c.typedBytes) + " bytes";
        EXPECT_EQ(d.refusal == nullptr ? std::string() : std::string(d.refusal),
                  c.refusal == nullptr ? std::string() : std::string(qn::Tr(c.refusal)))
            << where;
        if (c.refusal == nullptr) {
            EXPECT_EQ(d.password, c.password) << where;
        }
    }
}

// The one refusal of the window that the Windows driver cannot provoke (it
// needs a failing random source); the others it reads off the screen.
TEST(DecideStart, NoRandomRefusalText)
{
    EXPECT_STREQ(qn::DecideStart(false, true, false, std::string()).refusal,
                 "乱数を取得できないため、パスワードを生成できませんでした。");
}

TEST(CommandTail, TheTextAfterTheProgramName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Quindel.exe", ""},
        {"Quindel.exe a.txt", "a.txt"},
        {"\"C:\\Program Files\\Quindel.exe\"  \t\"C:\\résumé.txt\"", "\"C:\\résumé.txt\""},
        {"\"C:\\Quindel\\Quindel.exe\"𠮷野家.txt", "𠮷野家.txt"},
        {"Quindel.exe\t-x", "-x"},
        {"\"unclosed quote", ""},
        {"", ""},
    };
    for (const auto& [line, tail] : cases) EXPECT_EQ(qn::CommandTail(line), tail) << line;
}

// A typed password that CP932 cannot hold is refused with the command
// line's text, before its length is looked at, wherever it would be used;
// unticked, the edit's text is not used and nothing is refused.
TEST(DecideStart, PasswordOutsideCp932)
{
    const char* const text = "パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。";
    for (bool decrypting : {false, true}) {
        EXPECT_STREQ(qn::DecideStart(decrypting, false, true, std::string(), false).refusal, text);
        EXPECT_STREQ(qn::DecideStart(decrypting, false, true, std::string(20, 'p'), false).refusal, text);
        EXPECT_EQ(qn::DecideStart(decrypting, true, true, std::string(), false).refusal, nullptr);
    }
}

// A control character (a pasted tab, say) is refused in a password to
// write, which no one could type again; a password to read is the file's,
// and the window takes what it always took.
TEST(DecideStart, ControlCharacterOnlyInAPasswordToWrite)
{
    const std::string tabbed = "pass\tword123";
    EXPECT_STREQ(qn::DecideStart(false, false, true, tabbed).refusal,
                 "パスワードに制御文字(タブや改行など)が含まれています。入力できないパスワードは使えません。");
    EXPECT_EQ(qn::DecideStart(true, false, true, tabbed).refusal, nullptr);
    EXPECT_EQ(qn::DecideStart(false, true, true, tabbed).refusal, nullptr) << "unticked: the text is not used";
}

TEST(ReadFileCommand, TakesTheWordAndExactlyOneFile)
{
    using qn::FileCommand;
    struct Case {
        std::vector<std::string> args;
        FileCommand command;
        std::string path;
        const char* refusal;
    };
    const Case cases[] = {
        {{"Quindel.exe", "/edit", "C:\\a b.qndl"}, FileCommand::Edit, "C:\\a b.qndl", nullptr},
        {{"Quindel.exe", "/EDIT", "a.qndl"}, FileCommand::Edit, "a.qndl", nullptr},
        {{"Quindel.exe", "/edit"}, FileCommand::Edit, "", qn::MSG_EDIT_USAGE},
        {{"Quindel.exe", "/edit", ""}, FileCommand::Edit, "", qn::MSG_EDIT_USAGE},
        {{"Quindel.exe", "/edit", "a.qndl", "b.qndl"}, FileCommand::Edit, "", qn::MSG_EDIT_USAGE},
        {{"Quindel.exe", "/rekey", "C:\\a b.qndl"}, FileCommand::Rekey, "C:\\a b.qndl", nullptr},
        {{"Quindel.exe", "/Rekey", "a.qndl"}, FileCommand::Rekey, "a.qndl", nullptr},
        {{"Quindel.exe", "/rekey"}, FileCommand::Rekey, "", qn::MSG_REKEY_USAGE},
        {{"Quindel.exe", "/rekey", "a.qndl", "/edit"}, FileCommand::Rekey, "", qn::MSG_REKEY_USAGE},
        // A file named like the word is no command without the slash.
        {{"Quindel.exe", "edit", "a.qndl"}, FileCommand::None, "", nullptr},
        {{"Quindel.exe", "rekey", "a.qndl"}, FileCommand::None, "", nullptr},
        {{"Quindel.exe", "/rekeys", "a.qndl"}, FileCommand::None, "", nullptr},
        {{"Quindel.exe", "a.qndl"}, FileCommand::None, "", nullptr},
        {{"Quindel.exe"}, FileCommand::None, "", nullptr},
    };
    for (const Case& c : cases) {
        std::string path;
        const char* refusal = nullptr;
        const std::string where = c.args.size() > 1 ? c.args[1] + " (" + std::to_string(c.args.size()) + ")" : "none";
        EXPECT_EQ(qn::ReadFileCommand(c.args, &path, &refusal), c.command) << where;
        EXPECT_EQ(path, c.path) << where;
        EXPECT_EQ(refusal, c.refusal) << where;
    }
}

}  // namespace
