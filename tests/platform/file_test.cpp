/*
 * Runs qn::File and the path functions beside it against real files, FIFOs, sockets and devices.
 * FileTest gives each test a temporary folder, and the tests often prepare or check content with
 * WriteBytes and ReadBytes, which go past File and so give an independent view of the disk. A
 * failed Open returns false and leaves its reason in LastError, either an errno value or one of
 * qn's own codes, and the same object can then be opened again. The device name check works on the
 * text of a path alone and needs no fixture.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/File.h"
#include "platform/Text.h"
#include "tests/platform/TestHelpers.h"

namespace {

using qn::File;
using qn_test::Bytes;
using qn_test::ReadBytes;
using qn_test::WriteBytes;

class FileTest : public ::testing::Test {
protected:
    std::string In(const std::string& relative) const { return qn_test::PathIn(dir, relative); }
    qn::test::TempDir dir;
};

TEST_F(FileTest, ExclusiveOpenRefusesEveryOtherOpenUntilClosed)
{
    const std::string path = In("held.txt");
    WriteBytes(path, Bytes("content"));
    File holder;
    ASSERT_TRUE(holder.Open(path, File::Mode::ReadExclusive));

    // Both objects live in one process, so a lock that belongs to the process as a whole, such as
    // a POSIX record lock, would not refuse this second open.
    File other;
    EXPECT_FALSE(other.Open(path, File::Mode::ReadExclusive));
    EXPECT_EQ(other.LastError(), qn::SHARING_VIOLATION);
    // A refused truncating open leaves the held file's content alone.
    EXPECT_FALSE(other.Open(path, File::Mode::CreateTruncate));
    EXPECT_EQ(other.LastError(), qn::SHARING_VIOLATION);
    // O_TRUNC would empty the file inside open(), before a lock could refuse, so the truncation
    // has to come after the lock is held.
    EXPECT_EQ(ReadBytes(path), Bytes("content"));

    ASSERT_TRUE(holder.Close());
    EXPECT_TRUE(other.Open(path, File::Mode::ReadExclusive));
}

TEST_F(FileTest, WriteSeekAndRead)
{
    const std::string path = In("data.bin");
    File out;
    ASSERT_TRUE(out.Open(path, File::Mode::CreateTruncate));
    ASSERT_TRUE(out.Write("hello world", 11));
    ASSERT_TRUE(out.Flush());
    ASSERT_TRUE(out.Close());

    File in;
    ASSERT_TRUE(in.Open(path, File::Mode::ReadExclusive));
    // Offset 6 of the 11 bytes is the "w", so 5 bytes are left: ReadFull asks for 16 and returns
    // the 5 it got, and the Read after it gives 0 for the end, not an error.
    ASSERT_TRUE(in.Seek(6));
    char buffer[16] = {};
    EXPECT_EQ(in.ReadFull(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);

    // Moving the open file keeps it usable and leaves the source closed.
    File moved(std::move(in));
    EXPECT_FALSE(in.IsOpen());
    // The position is at the end after the reads above, so without this rewind the next ReadFull
    // would return 0.
    ASSERT_TRUE(moved.Seek(0));
    EXPECT_EQ(moved.ReadFull(buffer, 5), 5);
}

TEST_F(FileTest, CreateModes)
{
    const std::string path = In("exists.txt");
    WriteBytes(path, Bytes("old content"));

    File f;
    EXPECT_FALSE(f.Open(path, File::Mode::CreateNew));
    EXPECT_EQ(f.LastError(), uint32_t(EEXIST));
    ASSERT_TRUE(f.Open(path, File::Mode::CreateTruncate));
    ASSERT_TRUE(f.Write("new", 3));
    ASSERT_TRUE(f.Close());
    // The new text is shorter than the old on purpose: without truncation the file would hold "new
    // content".
    EXPECT_EQ(ReadBytes(path), Bytes("new"));

    EXPECT_TRUE(f.Open(In("fresh.txt"), File::Mode::CreateNew));
}

TEST_F(FileTest, OpenFailuresGiveTheSystemsCode)
{
    File f;
    EXPECT_FALSE(f.Open(In("missing.txt"), File::Mode::ReadExclusive));
    EXPECT_EQ(f.LastError(), uint32_t(ENOENT));
    // As on Windows, a folder is no file to open.
    EXPECT_FALSE(f.Open(dir.Path(), File::Mode::ReadExclusive));
    EXPECT_EQ(f.LastError(), uint32_t(EISDIR));
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileTest, OnlyRegularFilesAreOpenedAndNothingElseIsWaitedFor)
{
    // A FIFO with no writer held open() for good, and ignored the stop
    // signals: a hang here ends the test program instead of blocking it.
    alarm(60);
    ASSERT_EQ(mkfifo(In("fifo").c_str(), 0600), 0);
    // open() follows the link, so it is the target's type that must be judged, not the link's.
    ASSERT_EQ(symlink(In("fifo").c_str(), In("link-to-fifo").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so copying one byte less than the array holds keeps the path
    // terminated. The temporary folder's path must be short enough for the whole name to fit.
    std::strncpy(address.sun_path, In("socket").c_str(), sizeof address.sun_path - 1);
    // bind() alone creates the socket file; nothing has to listen on it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const std::string& path : {In("fifo"), In("link-to-fifo"), In("socket"), std::string("/dev/null"),
                                    std::string("/dev/zero"), std::string("/dev/tty")}) {
        for (File::Mode mode : {File::Mode::ReadExclusive, File::Mode::CreateTruncate}) {
            File f;
            EXPECT_FALSE(f.Open(path, mode)) << path;
            // open() on a socket fails with an errno of its own, so this single code for every
            // path here has to come from a check of the file type.
            EXPECT_EQ(f.LastError(), qn::NOT_A_REGULAR_FILE) << path;
            EXPECT_FALSE(f.IsOpen());
        }
    }
    close(sock);
    // Cancels the pending alarm, which would otherwise end the program during a later test.
    alarm(0);
    // A regular file still opens, and reads wait for data as usual.
    WriteBytes(In("plain.txt"), Bytes("plain"));
    File f;
    ASSERT_TRUE(f.Open(In("plain.txt"), File::Mode::ReadExclusive));
    char buffer[8];
    EXPECT_EQ(f.ReadFull(buffer, sizeof buffer), 5);
}

TEST(DevicePathTest, WindowsReadsTheseAsDevicesNotFiles)
{
    const std::pair<const char*, bool> cases[] = {
        {"NUL", true},           {"nul", true},           {"CON", true},          {"prn", true},
        {"AUX", true},           {"COM1", true},          {"com9", true},         {"LPT1", true},
        {"CONIN$", true},        {"conout$", true},       {"NUL.txt", true},      {"nul .txt", true},
        {"C:\\work\\Con.log", true}, {"C:/work/aux", true},  {"C:NUL", true},        {"NUL:stream", true},
        {"\\\\.\\PhysicalDrive0", true}, {"//./pipe/x", true}, {"\\\\.\\C:\\a.txt", true},
        {"COM0", false},         {"COM10", false},        {"LPT", false},         {"NULL", false},
        {"nul2.txt", false},     {"config.txt", false},   {"C:\\NUL\\a.txt", false}, {"a.nul", false},
        {"\\\\?\\C:\\a.txt", false}, {"\\\\server\\share\\a.txt", false}, {"", false},
        // The CP932 character 0x95 0x5C: its trail byte is no separator.
        {"C:\\\x95\x5CNUL", false},
    };
    // Case, an extension, a stream name and spaces before the dot do not hide a device name, but
    // only the last component counts: C:\NUL\a.txt is a file. In the CP932 case the trail byte
    // equals a backslash, so a search byte by byte would wrongly find NUL as the last component.
    for (const auto& [path, device] : cases) EXPECT_EQ(qn::IsWindowsDevicePath(path, qn::CP_JAPANESE), device) << path;
}

TEST_F(FileTest, StatusGivesTheSixtyFourBitSize)
{
    const std::string path = In("sparse.bin");
    WriteBytes(path, {});
    // The shift binds before the or, giving 4294967301 bytes without writing them. A size cut to
    // 32 bits would read as 5.
    ASSERT_EQ(truncate(path.c_str(), int64_t(1) << 32 | 5), 0);

    qn::PathStatus status;
    ASSERT_TRUE(qn::GetPathStatus(path, &status));
    EXPECT_EQ(status.size, (int64_t(1) << 32) + 5);
    EXPECT_FALSE(status.isFolder);
    ASSERT_TRUE(qn::GetPathStatus(dir.Path(), &status));
    EXPECT_TRUE(status.isFolder);
    EXPECT_FALSE(qn::GetPathStatus(In("missing"), &status));
}

TEST_F(FileTest, ReplaceRemoveAndCreateFolder)
{
    const std::string from = In("new.tmp");
    const std::string to = In("settings.bin");
    WriteBytes(from, Bytes("new"));
    WriteBytes(to, Bytes("old"));
    ASSERT_TRUE(qn::ReplaceFileAtomically(from, to));
    EXPECT_EQ(ReadBytes(to), Bytes("new"));
    qn::PathStatus status;
    // The source is gone because it took the target's place; it was not copied.
    EXPECT_FALSE(qn::GetPathStatus(from, &status));

    uint32_t error = 0;
    EXPECT_TRUE(qn::RemoveFile(to, &error));
    EXPECT_FALSE(qn::RemoveFile(to, &error));
    EXPECT_EQ(error, uint32_t(ENOENT));

    EXPECT_TRUE(qn::CreateFolder(In("a")));
    EXPECT_TRUE(qn::CreateFolder(In("a")));  // already there: no error
    // The parent "b" does not exist, and only the last folder of a path is created.
    EXPECT_FALSE(qn::CreateFolder(In("b/c")));
    WriteBytes(In("plain"), Bytes("x"));
    // mkdir() reports EEXIST for a plain file as well as for a folder, so that code alone must not
    // count as success.
    EXPECT_FALSE(qn::CreateFolder(In("plain")));
}

}  // namespace
