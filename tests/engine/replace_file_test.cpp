// ReplaceFileWith: the file at the path is either the old one or the new
// one, never in between, and no temporary file is left, whichever I/O call
// fails; the file keeps its permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/StreamIo.h"
#include "platform/IoFault.h"
#include "tests/engine/EngineFixture.h"

namespace qn_engine_test {
namespace {

class ReplaceFileTest : public EngineTest {
protected:
    std::string Target() const { return m_root.Path() + "/notes.qndl"; }
};

TEST_F(ReplaceFileTest, EveryFailingCallLeavesTheOldFileAndNoTemporary)
{
    const Bytes before = Pattern(1000, 1);
    // Larger than the output buffer, so that the data is written in pieces.
    const Bytes after = Pattern(3 * qn::IO_BUFFER_BYTES + 17, 2);
    for (int64_t nth = 1;; ++nth) {
        WriteBytes(Target(), before);
        qn::ArmIoFault(nth);
        const qn::ReplaceResult result = qn::ReplaceFileWith(Target(), after.data(), after.size());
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
            ASSERT_EQ(qn::ReplaceFileWith(Target(), data.data(), data.size()), qn::ReplaceResult::Done);
            nth = qn::CountedIoCalls();
            WriteBytes(Target(), ToBytes("old"));
        }
        qn::ArmIoFaultOn(c.call, nth);
        EXPECT_EQ(qn::ReplaceFileWith(Target(), data.data(), data.size()), c.result) << qn::IoCallName(c.call);
        qn::DisarmIoFault();
        EXPECT_EQ(ReadBytes(Target()), ToBytes("old")) << qn::IoCallName(c.call);
    }
    // No temporary file where the folder is gone.
    EXPECT_EQ(qn::ReplaceFileWith(m_root.Path() + "/gone/notes.qndl", data.data(), data.size()),
              qn::ReplaceResult::CreateFailed);
}

TEST_F(ReplaceFileTest, KeepsTheModeAndWritesAnEmptyFile)
{
    WriteBytes(Target(), ToBytes("old"));
    ASSERT_EQ(chmod(Target().c_str(), 0640), 0);
    ASSERT_EQ(qn::ReplaceFileWith(Target(), nullptr, 0), qn::ReplaceResult::Done);
    EXPECT_TRUE(ReadBytes(Target()).empty());
    struct stat st = {};
    ASSERT_EQ(stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

}  // namespace
}  // namespace qn_engine_test
