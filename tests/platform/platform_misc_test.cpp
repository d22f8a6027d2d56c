// The random source, the special folders and the prompt seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

#include "platform/File.h"
#include "platform/Prompt.h"
#include "platform/Random.h"
#include "platform/UserFolders.h"
#include "tests/platform/TestHelpers.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/UserWithoutHome.h"

namespace {

TEST(RandomTest, FillsTheWholeBuffer)
{
    // Two draws of 64 bytes agree, or a draw leaves a zeroed tail, with
    // negligible probability.
    uint8_t a[64] = {};
    uint8_t b[64] = {};
    ASSERT_TRUE(qn::RandomBytes(a, sizeof a));
    ASSERT_TRUE(qn::RandomBytes(b, sizeof b));
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    const uint8_t zeros[8] = {};
    // Bytes 56 to 63 are the last eight, where a draw that stopped short would leave the initial
    // zeros.
    EXPECT_NE(std::memcmp(a + 56, zeros, 8), 0);
    // A request for no bytes is a success, not an error.
    EXPECT_TRUE(qn::RandomBytes(a, 0));
}

class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the variables the lookups depend on before each test, so the settings of whoever
        // runs the tests cannot change the results; nullopt unsets a variable.
        env.Set("HOME", "/h");
        env.Set("XDG_CONFIG_HOME", std::nullopt);
        env.Set("XDG_DESKTOP_DIR", std::nullopt);
    }
    std::string AppData()
    {
        // The result of the call is not checked here: a lookup that fails and leaves the string
        // alone shows up as "(none)" in the comparison.
        std::string path = "(none)";
        qn::GetAppDataFolder(&path);
        return path;
    }
    std::string Desktop()
    {
        std::string path = "(none)";
        qn::GetDesktopFolder(&path);
        return path;
    }
    std::string DefaultOutput()
    {
        std::string path = "(none)";
        qn::GetDefaultOutputFolder(&path);
        return path;
    }
    // The home folder of this user's password entry.
    static std::string PasswordHome()
    {
        // getpwuid() gives null when the user has no entry, so the pointer is tested before pw_dir
        // is read.
        const passwd* entry = getpwuid(getuid());
        return entry ? entry->pw_dir : "(no entry)";
    }
    qn_test::ScopedEnv env;
    qn::test::TempDir dir;
};

TEST_F(UserFoldersTest, ApplicationData)
{
    EXPECT_EQ(AppData(), "/h/.config");
    env.Set("XDG_CONFIG_HOME", "/x/cfg");
    EXPECT_EQ(AppData(), "/x/cfg");
    env.Set("XDG_CONFIG_HOME", "relative/cfg");  // ignored, as XDG asks
    EXPECT_EQ(AppData(), "/h/.config");
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    // The cast gives the list one element type, since nullptr and string literals have none in
    // common to deduce. Unset, empty and relative values of HOME all lead to the password entry.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        // A std::string cannot be built from a null pointer, so null becomes nullopt here.
        env.Set("HOME", home ? std::optional<std::string>(home) : std::nullopt);
        EXPECT_EQ(AppData(), PasswordHome() + "/.config") << (home ? home : "unset");
    }
}

TEST_F(UserFoldersTest, Desktop)
{
    env.Set("XDG_CONFIG_HOME", dir.Path());
    EXPECT_EQ(Desktop(), "/h/Desktop");

    struct Case {
        const char* userDirs;
        const char* expected;
    };
    // $HOME is replaced only as a whole name, at the end or before a slash, so $HOMEWORK does not
    // match. A relative path or a missing closing quote makes the line count for nothing, and the
    // result is /h/Desktop.
    const Case cases[] = {
        {"# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n", "/h/デスクトップ"},
        {"  XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", "/h"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"\n", "/h/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", "/h/Desktop"},
    };
    for (const Case& c : cases) {
        // Each write replaces the whole file, so a case sees only its own text, and the lookup
        // must read the file anew on every call.
        qn_test::WriteBytes(qn_test::PathIn(dir, "user-dirs.dirs"), qn_test::Bytes(c.userDirs));
        EXPECT_EQ(Desktop(), c.expected) << c.userDirs;
    }

    // The file still holds the unterminated line, which alone would give /h/Desktop, so this
    // result can only come from the variable.
    env.Set("XDG_DESKTOP_DIR", "/env/desk");
    EXPECT_EQ(Desktop(), "/env/desk");
    env.Set("XDG_DESKTOP_DIR", std::nullopt);
    std::remove(qn_test::PathIn(dir, "user-dirs.dirs").c_str());
    env.Set("HOME", std::nullopt);
    EXPECT_EQ(Desktop(), PasswordHome() + "/Desktop");
}

TEST_F(UserFoldersTest, DefaultOutputIsTheDesktopWhenItExistsElseHome)
{
    const std::string home = qn_test::PathIn(dir, "home");
    env.Set("HOME", home);
    env.Set("XDG_CONFIG_HOME", home + "/.config");
    std::filesystem::create_directories(home + "/.config");
    // No desktop folder at all: a server or a container.
    EXPECT_EQ(DefaultOutput(), home);
    std::filesystem::create_directories(home + "/Desktop");
    EXPECT_EQ(DefaultOutput(), home + "/Desktop");

    // user-dirs.dirs names another folder: used when it exists, even with
    // ~/Desktop there.
    qn_test::WriteBytes(home + "/.config/user-dirs.dirs", qn_test::Bytes("XDG_DESKTOP_DIR=\"$HOME/デスク\"\n"));
    // The configured folder does not exist yet, and the fallback is the home folder itself, not
    // ~/Desktop, although that exists.
    EXPECT_EQ(DefaultOutput(), home);
    std::filesystem::create_directories(home + "/デスク");
    EXPECT_EQ(DefaultOutput(), home + "/デスク");

    // A plain file of that name is no folder.
    env.Set("XDG_DESKTOP_DIR", home + "/file");
    qn_test::WriteBytes(home + "/file", qn_test::Bytes("x"));
    // The variable wins over user-dirs.dirs even when its value is unusable: デスク exists, yet the
    // result is the home folder.
    EXPECT_EQ(DefaultOutput(), home);
}

TEST_F(UserFoldersTest, WithoutHomeOrPasswordEntryThereIsNoFolder)
{
    const std::optional<int> status = qn::test::RunAsUserWithoutHome([] {
        // The lambda reports through its return value: 0 when all three lookups fail and leave the
        // path as it was, 1 otherwise. A first success ends the chain of calls.
        std::string path = "(none)";
        const bool any = qn::GetAppDataFolder(&path) || qn::GetDesktopFolder(&path) ||
                         qn::GetDefaultOutputFolder(&path);
        return any || path != "(none)" ? 1 : 0;
    });
    if (!status) GTEST_SKIP() << "only root can become a user without a password entry";
    EXPECT_EQ(*status, 0);
}

TEST(PromptTest, SetPromptInstallsAndRestoresTheDefault)
{
    EXPECT_EQ(&qn::CurrentPrompt(), &qn::DefaultPrompt());
    {
        qn::test::RecordingPrompt recorder;
        // Declared after the recorder and so destroyed before it: the default is back before the
        // recorder is gone.
        qn::test::ScopedPrompt scoped(recorder);
        EXPECT_EQ(&qn::CurrentPrompt(), &recorder);
    }
    EXPECT_EQ(&qn::CurrentPrompt(), &qn::DefaultPrompt());
}

TEST(PromptTest, DefaultPromptWritesOneLineToStderr)
{
    ::testing::internal::CaptureStderr();
    qn::DefaultPrompt().ShowMessage("ファイルサイズが大きすぎます。");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "qndld: ファイルサイズが大きすぎます。\n");
}

TEST(PromptTest, SystemErrorShowsTheSystemsTextOrTheGeneralText)
{
    qn::test::RecordingPrompt recorder;
    qn::test::ScopedPrompt scoped(recorder);
    qn::ShowSystemError(ENOENT);
    EXPECT_EQ(recorder.Messages(), std::vector<std::string>({"No such file or directory"}));

    EXPECT_EQ(qn::SystemErrorMessage(2, "text"), "text");
    // This code is qn's own, so its message replaces the text passed in, while an ordinary code
    // such as 2 keeps the text it is given.
    EXPECT_EQ(qn::SystemErrorMessage(qn::NOT_A_REGULAR_FILE, "Unknown error"),
              "通常のファイルではないため、ファイルを開けません。");
    EXPECT_EQ(qn::SystemErrorMessage(1234, ""), "その他のエラーが発生しました。(エラーコード 1234)");
    // The largest 32-bit code must be printed as unsigned; as a signed number it would read -1.
    EXPECT_EQ(qn::SystemErrorMessage(4294967295u, ""), "その他のエラーが発生しました。(エラーコード 4294967295)");
}

}  // namespace
