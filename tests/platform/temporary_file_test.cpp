// Temporary files beside an output: the dead runs' ones are removed by the
// next job, a live job's never; an unnamed file is named without /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "tests/platform/TestHelpers.h"

namespace {

namespace fs = std::filesystem;
using qn::File;
using qn_test::Bytes;
using qn_test::ReadBytes;
using qn_test::WriteBytes;

const char* const SUFFIX = ".qndl-tmp";

class TemporaryFileTest : public ::testing::Test {
protected:
    std::string In(const std::string& relative) const { return qn_test::PathIn(dir, relative); }
    std::string Folder() const { return dir.Path() + "/"; }
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
        return names;
    }
    qn::test::TempDir dir;
};

TEST_F(TemporaryFileTest, OnlyADeadRunsOwnUnlinkedRegularFilesAreRemoved)
{
    const std::string stale = "~0123456789abcdef.qndl-tmp";
    WriteBytes(In(stale), Bytes("partial plaintext"));
    // A live job's file, held by its writer.
    File live;
    std::string livePath;
    ASSERT_TRUE(qn::CreateTemporaryBeside(In("out.txt"), SUFFIX, &live, &livePath));
    // Look like one but are not: each must survive, and so must what a
    // link points to.
    WriteBytes(In("target.txt"), Bytes("someone's file"));
    ASSERT_EQ(symlink(In("target.txt").c_str(), In("~1111111111111111.qndl-tmp").c_str()), 0);
    ASSERT_EQ(mkdir(In("~2222222222222222.qndl-tmp").c_str(), 0700), 0);
    ASSERT_EQ(link(In("target.txt").c_str(), In("~3333333333333333.qndl-tmp").c_str()), 0);
    ASSERT_EQ(mkfifo(In("~4444444444444444.qndl-tmp").c_str(), 0600), 0);
    std::set<std::string> kept = {fs::path(livePath).filename().string(), "target.txt",
                                  "~1111111111111111.qndl-tmp", "~2222222222222222.qndl-tmp",
                                  "~3333333333333333.qndl-tmp", "~4444444444444444.qndl-tmp"};
    for (const char* name : {"~0123456789ABCDEF.qndl-tmp", "~0123456789abcde.qndl-tmp", "~0123456789abcdef0.qndl-tmp",
                             "~0123456789abcdef.qndl-tmp~", "x0123456789abcdef.qndl-tmp", "~0123456789abcdeg.qndl-tmp",
                             "~0123456789abcdef.tmp", "~0123456789abcdef.qndl"}) {
        WriteBytes(In(name), Bytes("x"));
        kept.insert(name);
    }
    if (geteuid() == 0) {
        // Another user's file is left to that user.
        WriteBytes(In("~5555555555555555.qndl-tmp"), Bytes("x"));
        ASSERT_EQ(chown(In("~5555555555555555.qndl-tmp").c_str(), 4321, 4321), 0);
        kept.insert("~5555555555555555.qndl-tmp");
    }

    EXPECT_EQ(qn::RemoveStaleTemporaries(Folder(), SUFFIX), 1);
    EXPECT_EQ(Names(), kept);
    EXPECT_EQ(ReadBytes(In("target.txt")), Bytes("someone's file"));
    // Once its writer is gone, the live job's file is a dead run's.
    ASSERT_TRUE(live.Write("data", 4));
    ASSERT_TRUE(live.Close());
    EXPECT_EQ(qn::RemoveStaleTemporaries(Folder(), SUFFIX), 1);
    kept.erase(fs::path(livePath).filename().string());
    EXPECT_EQ(Names(), kept);
    // The settings file's suffix is a pattern of its own.
    EXPECT_EQ(qn::RemoveStaleTemporaries(Folder(), ".tmp"), 1);
    EXPECT_EQ(Names().count("~0123456789abcdef.tmp"), 0u);
    // A bare name's folder is the current one; a missing folder has none.
    EXPECT_EQ(qn::FolderPart("out.txt"), "");
    EXPECT_EQ(qn::RemoveStaleTemporaries(In("missing/"), SUFFIX), 0);
}

TEST_F(TemporaryFileTest, WritersRacingACleanerAllFinish)
{
    // Jobs starting in one folder clean it while others create and move
    // their files: a file just made, or held until its move, is never
    // taken for a dead run's.
    std::atomic<bool> writing{true};
    std::thread cleaner([&] {
        while (writing.load()) qn::RemoveStaleTemporaries(Folder(), SUFFIX);
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 150; ++i) {
                const std::string final = In("out" + std::to_string(w) + ".bin");
                const std::string content = std::to_string(w) + ":" + std::to_string(i);
                File file;
                std::string temporary;
                if (!qn::CreateTemporaryBeside(final, SUFFIX, &file, &temporary) ||
                    !file.Write(content.data(), content.size()) || !file.MoveOnto(temporary, final) || !file.Close() ||
                    ReadBytes(final) != Bytes(content))
                    ++failures;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    writing.store(false);
    cleaner.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"out0.bin", "out1.bin", "out2.bin"}));
}

TEST_F(TemporaryFileTest, AFileBeingMadeIsLeftAloneAndAHeldFolderStopsNoJob)
{
    // A job holds the folder shared from making its file to locking it:
    // a file there that is not locked yet may be that job's.
    WriteBytes(In("~0123456789abcdef.qndl-tmp"), Bytes(""));
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_SH), 0);
    EXPECT_EQ(qn::RemoveStaleTemporaries(Folder(), SUFFIX), 0);
    // Another program holding the folder delays a job but does not stop it.
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    File file;
    std::string temporary;
    EXPECT_TRUE(qn::CreateTemporaryBeside(In("out.txt"), SUFFIX, &file, &temporary));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(qn::RemoveStaleTemporaries(Folder(), SUFFIX), 0);
    ASSERT_EQ(close(folder), 0);
    EXPECT_EQ(qn::RemoveStaleTemporaries(Folder(), SUFFIX), 2);
    EXPECT_EQ(Names(), std::set<std::string>{});
}

// Child exit codes of the run without /proc.
enum NoProcResult { NP_OK = 0, NP_UNNAMED, NP_WRITE, NP_PERMISSIONS, NP_NAME, NP_MOVE, NP_SETUP = 90, NP_SKIP = 77 };

TEST_F(TemporaryFileTest, AnUnnamedFileIsNamedAndGetsTheUmaskWithoutProc)
{
    const mode_t mask = umask(022);
    umask(mask);
    File probe;
    if (!probe.CreateUnnamed(Folder())) GTEST_SKIP() << "this file system makes no unnamed files";
    probe.Close();
    const std::string final = In("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A mount namespace of its own, where /proc is an empty tmpfs.
        if (unshare(CLONE_NEWNS) != 0) _exit(NP_SKIP);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || access("/proc/self", F_OK) == 0)
            _exit(NP_SETUP);
        File file;
        if (!file.CreateUnnamed(Folder())) _exit(NP_UNNAMED);
        if (!file.Write("content", 7) || !file.Flush()) _exit(NP_WRITE);
        if (!file.TakePermissionsFor(final)) _exit(NP_PERMISSIONS);
        const std::string named = In("~0123456789abcdef.qndl-tmp");
        if (!file.GiveName(named)) _exit(NP_NAME);
        if (!file.MoveOnto(named, final) || !file.Close()) _exit(NP_MOVE);
        _exit(NP_OK);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NP_SKIP) GTEST_SKIP() << "mount namespaces are not allowed here";
    ASSERT_EQ(WEXITSTATUS(status), NP_OK);
    EXPECT_EQ(ReadBytes(final), Bytes("content"));
    struct stat st{};
    ASSERT_EQ(stat(final.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(Names(), std::set<std::string>{"out.txt"});
}

}  // namespace
