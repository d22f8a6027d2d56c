// ReplaceWholeFile: the file at the path is either the old one or the new one,
// never in between, and no temporary file is left, whichever I/O call
// fails; the file keeps its permissions. Given the bytes it was read as, it
// is replaced only while it still holds them, through its links, and never
// when it has other names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/StreamIo.h"
#include "engine/WholeFile.h"
#include "platform/IoFault.h"
#include "tests/engine/EngineFixture.h"

namespace qn_engine_test {
namespace {

class ReplaceFileTest : public EngineTest {
protected:
    std::string Target() const { return m_root.Path() + "/notes.qndl"; }
};

qn::ReplaceResult Replace(const std::string& path, const uint8_t* data, std::size_t n, const Bytes* read = nullptr)
{
    uint32_t error = 0;
    return qn::ReplaceWholeFile(path, data, n, read, &error);
}

TEST_F(ReplaceFileTest, EveryFailingCallLeavesTheOldFileAndNoTemporary)
{
    const Bytes before = Pattern(1000, 1);
    // Larger than the output buffer, so that the data is written in pieces.
    const Bytes after = Pattern(3 * qn::IO_BUFFER_BYTES + 17, 2);
    // As an output, and as a file written again after it was read.
    for (const Bytes* read : {static_cast<const Bytes*>(nullptr), &before}) {
        SCOPED_TRACE(read ? "read before" : "an output");
        for (int64_t nth = 1;; ++nth) {
            WriteBytes(Target(), before);
            qn::ArmIoFault(nth);
            const qn::ReplaceResult result = Replace(Target(), after.data(), after.size(), read);
            qn::IoCall call = qn::IoCall::Open;
            const bool fired = qn::IoFaultFired(&call);
            qn::DisarmIoFault();
            EXPECT_TRUE(LeftoverTemporaries().empty()) << "call " << nth;
            if (!fired) {
                EXPECT_EQ(result, qn::ReplaceResult::Done);
                EXPECT_EQ(ReadBytes(Target()), after);
                break;
            }
            const Bytes now = ReadBytes(Target());
            if (result == qn::ReplaceResult::Done) {
                // A failure after the move (the last close) cannot undo it.
                EXPECT_EQ(now, after) << "call " << nth << " (" << qn::IoCallName(call) << ")";
            } else {
                EXPECT_EQ(now, before) << "call " << nth << " (" << qn::IoCallName(call) << ")";
            }
            ASSERT_LT(nth, 100) << "the replacement never completes";
        }
    }
}

TEST_F(ReplaceFileTest, EachKindOfFailureHasItsResult)
{
    const Bytes data = ToBytes("text");
    const struct {
        qn::IoCall call;
        qn::ReplaceResult result;
    } cases[] = {
        {qn::IoCall::Write, qn::ReplaceResult::WriteFailed},
        {qn::IoCall::Flush, qn::ReplaceResult::WriteFailed},
        {qn::IoCall::Replace, qn::ReplaceResult::ReplaceFailed},
    };
    for (const auto& c : cases) {
        WriteBytes(Target(), ToBytes("old"));
        // An unnamed temporary file is linked at a temporary name (a
        // Replace call) before the move; the last Replace call is the move.
        int64_t nth = 1;
        if (c.call == qn::IoCall::Replace) {
            qn::ArmIoFaultOn(c.call, 1000);
            ASSERT_EQ(Replace(Target(), data.data(), data.size()), qn::ReplaceResult::Done);
            nth = qn::CountedIoCalls();
            WriteBytes(Target(), ToBytes("old"));
        }
        qn::ArmIoFaultOn(c.call, nth);
        EXPECT_EQ(Replace(Target(), data.data(), data.size()), c.result) << qn::IoCallName(c.call);
        qn::DisarmIoFault();
        EXPECT_EQ(ReadBytes(Target()), ToBytes("old")) << qn::IoCallName(c.call);
    }
    // No temporary file where the folder is gone.
    EXPECT_EQ(Replace(m_root.Path() + "/gone/notes.qndl", data.data(), data.size()),
              qn::ReplaceResult::CreateFailed);
}

TEST_F(ReplaceFileTest, KeepsTheModeAndWritesAnEmptyFile)
{
    WriteBytes(Target(), ToBytes("old"));
    ASSERT_EQ(chmod(Target().c_str(), 0640), 0);
    ASSERT_EQ(Replace(Target(), nullptr, 0), qn::ReplaceResult::Done);
    EXPECT_TRUE(ReadBytes(Target()).empty());
    struct stat st = {};
    ASSERT_EQ(stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

TEST_F(ReplaceFileTest, AFileChangedSinceItWasReadIsNotWrittenOver)
{
    const Bytes read = Pattern(5000, 1);
    const Bytes mine = Pattern(7000, 2);
    const struct {
        const char* what;
        Bytes other;  // what another program leaves there (empty: it removes the file)
        bool removed;
    } cases[] = {
        {"other bytes, same size", Pattern(5000, 3), false},
        {"one byte more", [&] { Bytes b = read; b.push_back(0); return b; }(), false},
        {"one byte less", Bytes(read.begin(), read.end() - 1), false},
        {"removed", Bytes(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Target(), read);
        // Changed while the new file is being made: after the checks that
        // come first, at its flush, so only the comparison at the move
        // can see it.
        qn::ArmIoActionOn(qn::IoCall::Flush, 1, [&] {
            if (c.removed)
                unlink(Target().c_str());
            else
                WriteBytes(Target(), c.other);
        });
        EXPECT_EQ(Replace(Target(), mine.data(), mine.size(), &read), qn::ReplaceResult::Changed);
        qn::DisarmIoFault();
        if (c.removed)
            EXPECT_FALSE(qn::PathEntryExists(Target()));
        else
            EXPECT_EQ(ReadBytes(Target()), c.other);
        EXPECT_TRUE(LeftoverTemporaries().empty());
    }
    // Unchanged, it is replaced; and the new bytes are what a second save
    // must find.
    WriteBytes(Target(), read);
    EXPECT_EQ(Replace(Target(), mine.data(), mine.size(), &read), qn::ReplaceResult::Done);
    EXPECT_EQ(ReadBytes(Target()), mine);
    EXPECT_EQ(Replace(Target(), read.data(), read.size(), &read), qn::ReplaceResult::Changed);
    EXPECT_EQ(Replace(Target(), read.data(), read.size(), &mine), qn::ReplaceResult::Done);
}

TEST_F(ReplaceFileTest, ALinkStaysALinkAndAFileWithOtherNamesIsRefused)
{
    const Bytes read = ToBytes("old"), mine = ToBytes("new");
    const std::string real = m_root.Path() + "/real.qndl";
    // A relative link to a relative link to the file.
    ASSERT_EQ(mkdir((m_root.Path() + "/sub").c_str(), 0700), 0);
    WriteBytes(real, read);
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    ASSERT_EQ(symlink("../real.qndl", (m_root.Path() + "/sub/hop.qndl").c_str()), 0);
    ASSERT_EQ(symlink("sub/hop.qndl", Target().c_str()), 0);
    uint32_t error = 0;
    EXPECT_EQ(qn::CheckReplaceable(Target(), &error), qn::ReplaceResult::Done);
    EXPECT_EQ(Replace(Target(), mine.data(), mine.size(), &read), qn::ReplaceResult::Done);
    struct stat st = {};
    ASSERT_EQ(lstat(Target().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((m_root.Path() + "/sub/hop.qndl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadBytes(real), mine);
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_TRUE(LeftoverTemporaries().empty());

    // A second name: neither checked as replaceable nor replaced.
    const std::string second = m_root.Path() + "/second.qndl";
    ASSERT_EQ(link(real.c_str(), second.c_str()), 0);
    EXPECT_EQ(qn::CheckReplaceable(Target(), &error), qn::ReplaceResult::SeveralNames);
    EXPECT_EQ(Replace(real, read.data(), read.size(), &mine), qn::ReplaceResult::SeveralNames);
    EXPECT_EQ(ReadBytes(second), mine);
    EXPECT_TRUE(LeftoverTemporaries().empty());
    // An output without a read (the library's) replaces it as before.
    EXPECT_EQ(Replace(real, read.data(), read.size()), qn::ReplaceResult::Done);
    EXPECT_EQ(ReadBytes(real), read);
}

TEST_F(ReplaceFileTest, CheckReplaceableSaysWhyNotBeforeAnyWork)
{
    const Bytes bytes = ToBytes("old");
    uint32_t error = 0;
    WriteBytes(Target(), bytes);
    ASSERT_EQ(chmod(Target().c_str(), 0444), 0);
    EXPECT_EQ(qn::CheckReplaceable(Target(), &error), qn::ReplaceResult::ReadOnly);
    EXPECT_EQ(Replace(Target(), bytes.data(), bytes.size(), &bytes), qn::ReplaceResult::ReadOnly);
    ASSERT_EQ(chmod(Target().c_str(), 0644), 0);
    // A folder that takes no new file (as root, permissions do not stop
    // it: the fault hook makes the making fail).
    qn::ArmIoFaultOn(qn::IoCall::Create, 1);
    EXPECT_EQ(qn::CheckReplaceable(Target(), &error), qn::ReplaceResult::CreateFailed);
    qn::DisarmIoFault();
    EXPECT_EQ(error, qn::IoFaultError(qn::IoCall::Create));
    EXPECT_EQ(qn::CheckReplaceable(m_root.Path() + "/none.qndl", &error), qn::ReplaceResult::ReplaceFailed);
    EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(qn::CheckReplaceable(Target(), &error), qn::ReplaceResult::Done);
    EXPECT_TRUE(LeftoverTemporaries().empty());
    EXPECT_EQ(ReadBytes(Target()), bytes);
}

}  // namespace
}  // namespace qn_engine_test
