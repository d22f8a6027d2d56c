// The settings file through real files in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/File.h"
#include "settings/SettingsCodec.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/UserWithoutHome.h"

namespace {

using qn_test::Bytes;
using qn_test::ReadBytes;
using qn_test::WriteBytes;

class SettingsFileTest : public qn_test::SettingsFixture {
protected:
    void WriteSettingsFile(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(mkdir(ConfigFolder().c_str(), 0777), 0);
        ASSERT_EQ(mkdir((ConfigFolder() + "/VANTREL").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((ConfigFolder() + "/VANTREL/Quindel").c_str(), 0777), 0);
        WriteBytes(SettingsFile(), bytes);
    }
    bool Exists(const std::string& path)
    {
        qn::PathStatus status;
        return qn::GetPathStatus(path, &status);
    }
    // What the settings folder holds, so that a temporary file left behind shows.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(ConfigFolder() + "/VANTREL/Quindel"))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(SettingsFileTest, FirstStartCreatesTheFoldersAndWritesTheDefaults)
{
    // Not even the configuration folder exists yet.
    {
        CSetData data;
        EXPECT_EQ(data.GetOutputFolder(), Desktop());
        EXPECT_EQ(data.GetCipher(), 0);
        // Written at once, not only when the record goes.
        const std::vector<uint8_t> bytes = ReadBytes(SettingsFile());
        ASSERT_EQ(bytes.size(), 1 + Desktop().size() + 4);
        EXPECT_EQ(bytes, qn::EncodeSettings(Desktop(), 0));
        EXPECT_EQ(data.LoadSettings(), 1);
    }
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Quindel.ini"});
}

TEST_F(SettingsFileTest, RoundTripThroughTheFile)
{
    {
        CSetData data;
        data.SetOutputFolder("C:\\Data\\Out");
        data.SetCipher(1);
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), std::vector<uint8_t>({0x0B, 0x43, 0x3A, 0x5C, 0x44, 0x61, 0x74, 0x61, 0x5C,
                                                               0x4F, 0x75, 0x74, 0x01, 0x00, 0x00, 0x00}));
    CSetData again;
    EXPECT_EQ(again.GetOutputFolder(), "C:\\Data\\Out");
    EXPECT_EQ(again.GetCipher(), 1);
}

TEST_F(SettingsFileTest, TheStrongKeyChoiceIsStoredOnlyWhileChosen)
{
    const std::vector<uint8_t> plain = {0x04, '/', 'o', 'u', 't', 0x01, 0x00, 0x00, 0x00};
    std::vector<uint8_t> strong = plain;
    strong.insert(strong.end(), {0x01, 0x00, 0x00, 0x00});
    {
        CSetData data;
        data.SetOutputFolder("/out");
        data.SetCipher(1);
        data.SetStrongKey(1);
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), strong);
    {
        CSetData again;
        EXPECT_EQ(again.GetStrongKey(), 1);
        EXPECT_EQ(again.GetCipher(), 1);
        again.SetStrongKey(0);
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), plain);
    CSetData last;
    EXPECT_EQ(last.GetStrongKey(), 0);
}

TEST_F(SettingsFileTest, ValuesInTheFileLoadUnchanged)
{
    // A cipher with no meaning and trailing bytes: loaded as they are.
    WriteSettingsFile({0x04, '/', 'o', 'u', 't', 0x07, 0x00, 0x00, 0x00, 0xAA, 0xBB});
    CSetData data;
    EXPECT_EQ(data.GetOutputFolder(), "/out");
    EXPECT_EQ(data.GetCipher(), 7);
}

TEST_F(SettingsFileTest, ADamagedFileIsTreatedLikeAMissingOne)
{
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"truncated in the text", {0x0B, 0x43, 0x3A, 0x5C}},
        {"truncated in the cipher", {0x01, 'x', 0x01, 0x00}},
        {"garbage", std::vector<uint8_t>(100, 0xFF)},
        {"length far past the end", {0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& [name, bytes] : cases) {
        qn::test::TempDir config;
        const std::string file = qn_test::PathIn(config, "VANTREL/Quindel/Quindel.ini");
        env.Set("XDG_CONFIG_HOME", config.Path());
        ASSERT_EQ(mkdir(qn_test::PathIn(config, "VANTREL").c_str(), 0777), 0);
        ASSERT_EQ(mkdir(qn_test::PathIn(config, "VANTREL/Quindel").c_str(), 0777), 0);
        WriteBytes(file, bytes);

        CSetData data;
        EXPECT_EQ(data.GetOutputFolder(), Desktop()) << name;
        EXPECT_EQ(data.GetCipher(), 0) << name;
        EXPECT_EQ(ReadBytes(file), qn::EncodeSettings(Desktop(), 0)) << name;
    }
}

TEST_F(SettingsFileTest, AnUnchangedFileIsNotWrittenAgain)
{
    // A save rewrites through a new file renamed over the old one, so a new
    // inode or time stamp shows any write. The time is set far back so that
    // a write within the same clock tick would still show.
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;
        bool written;
    };
    const Case cases[] = {
        {"the same bytes", qn::EncodeSettings("/keep", 1), false},
        {"the same values, longer file", {0x05, '/', 'k', 'e', 'e', 'p', 0x01, 0x00, 0x00, 0x00, 0xAA}, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(ConfigFolder());
        WriteSettingsFile(c.stored);
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, SettingsFile().c_str(), past, 0), 0);
        struct stat before, after;
        ASSERT_EQ(stat(SettingsFile().c_str(), &before), 0);
        {
            CSetData data;
            data.SetCipher(1);  // set, but to the value it had
        }
        ASSERT_EQ(stat(SettingsFile().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino || after.st_mtime != before.st_mtime, c.written) << c.name;
        EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings("/keep", 1)) << c.name;
    }
}

TEST_F(SettingsFileTest, AFailedSaveKeepsThePreviousFile)
{
    WriteSettingsFile(qn::EncodeSettings("/keep", 1));
    {
        CSetData data;
        EXPECT_EQ(data.GetOutputFolder(), "/keep");
        data.SetOutputFolder("/other");
        data.SetCipher(0);
        // No file may grow from here on (even for root, who ignores a
        // read-only folder): the new content cannot be written.
        signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited, none = {0, 0};
        getrlimit(RLIMIT_FSIZE, &unlimited);
        none.rlim_max = unlimited.rlim_max;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        data.SaveSettings();
        setrlimit(RLIMIT_FSIZE, &unlimited);
        signal(SIGXFSZ, SIG_DFL);
        EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings("/keep", 1));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Quindel.ini"});
    }
    // Saved as the record goes, once writing works again.
    EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings("/other", 0));
}

TEST_F(SettingsFileTest, AReadOnlyFolderKeepsThePreviousFile)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    WriteSettingsFile(qn::EncodeSettings("/keep", 1));
    const std::string folder = ConfigFolder() + "/VANTREL/Quindel";
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    {
        CSetData data;
        data.SetOutputFolder("/other");
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings("/keep", 1));
    chmod(folder.c_str(), 0755);
}

TEST_F(SettingsFileTest, FoldersThatCannotBeCreatedLeaveTheDefaultsInMemory)
{
    // The configuration folder is a plain file: nothing can go below it.
    WriteBytes(ConfigFolder(), Bytes("not a folder"));
    CSetData data;
    EXPECT_EQ(data.LoadSettings(), 0);
    EXPECT_EQ(data.GetOutputFolder(), Desktop());
    EXPECT_EQ(data.GetCipher(), 0);
}

TEST_F(SettingsFileTest, WithoutUserFoldersNothingIsReadOrWritten)
{
    const std::optional<int> status = qn::test::RunAsUserWithoutHome([] {
        CSetData data;
        const bool defaults = data.LoadSettings() == 0 && data.GetOutputFolder().empty() && data.GetCipher() == 0;
        data.SetCipher(1);
        return defaults ? 0 : 1;
    });
    if (!status) GTEST_SKIP() << "only root can become a user without a password entry";
    EXPECT_EQ(*status, 0);
    // An empty folder would have made the path "/VANTREL/...".
    EXPECT_FALSE(Exists("/VANTREL"));
    EXPECT_FALSE(Exists("VANTREL"));
}

TEST_F(SettingsFileTest, FirstStartWithoutADesktopUsesTheHomeFolder)
{
    ASSERT_EQ(rmdir(Desktop().c_str()), 0);
    {
        CSetData data;
        EXPECT_EQ(data.GetOutputFolder(), dir.Path());
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings(dir.Path(), 0));
}

TEST_F(SettingsFileTest, AStoredFolderWinsOverTheDefault)
{
    // Missing or not, a folder other than the desktop folder is the user's
    // choice and stays as it is.
    for (const std::string& stored : {In("chosen"), In("gone")}) {
        std::filesystem::create_directories(In("chosen"));
        std::filesystem::remove_all(ConfigFolder());
        WriteSettingsFile(qn::EncodeSettings(stored, 1));
        {
            CSetData data;
            EXPECT_EQ(data.GetOutputFolder(), stored);
            EXPECT_EQ(data.GetCipher(), 1);
        }
        EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings(stored, 1));
    }
}

TEST_F(SettingsFileTest, AStoredDesktopThatIsMissingBecomesTheHomeFolder)
{
    // An earlier version stored the desktop folder at first start even
    // where there was none.
    WriteSettingsFile(qn::EncodeSettings(Desktop(), 1));
    {
        CSetData data;
        EXPECT_EQ(data.GetOutputFolder(), Desktop());  // it exists here
    }
    ASSERT_EQ(rmdir(Desktop().c_str()), 0);
    {
        CSetData data;
        EXPECT_EQ(data.GetOutputFolder(), dir.Path());
        EXPECT_EQ(data.GetCipher(), 1);
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), qn::EncodeSettings(dir.Path(), 1));
}

}  // namespace
