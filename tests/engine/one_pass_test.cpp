// A decryption to a file reads its input's body once, in every version: the
// tag is checked in the same pass that decrypts, into an output that gets
// its name only when the tag matches. A decryption to a stream, which
// cannot take bytes back, checks the whole body first and reads it twice.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/CryptEngine.h"
#include "engine/StreamIo.h"
#include "platform/IoFault.h"
#include "tests/engine/EngineFixture.h"

namespace qn_engine_test {
namespace {

namespace fs = std::filesystem;

class DiscardingStream : public qn::PlainStream {
public:
    bool Write(const void*, std::size_t n) override
    {
        written += n;
        return true;
    }
    std::string Name() const override { return "stream"; }
    std::size_t written = 0;
};

struct Version {
    const char* name;
    bool strong;
    const char* password;  // empty: the file carries its own
};
const Version VERSIONS[] = {{"0100", false, "correct horse"}, {"0200", false, ""}, {"0300", true, "correct horse"}};

class OnePass : public EngineTest {
protected:
    // The bytes the job read from files, with its end state.
    int64_t CountedJob(const std::string& file, const std::string& password, qn::PlainStream* stream,
                       int32_t* state)
    {
        EXPECT_EQ(g_pSetData->CheckInputFile(file), 0);
        g_pSetData->SetOutputFolder(Out());
        g_pSetData->SetNoPassword(password.empty() ? 1 : 0);
        g_pSetData->SetPassword(password);
        CCryptEngine engine;
        if (stream) engine.SetPlainStream(stream);
        qn::ArmIoFault(0);  // counts, never fails
        engine.RunJob();
        qn::DisarmIoFault();
        *state = engine.GetState();
        return qn::CountedReadBytes();
    }
};

TEST_F(OnePass, AFileIsReadOnceAndAStreamTwice)
{
    for (const Version& v : VERSIONS) {
        SCOPED_TRACE(v.name);
        ScopedStrongKey strong(v.strong);
        const Bytes plain = Pattern(5 * qn::STEP_BYTES + 7);
        const std::string file = MakeProtected("body.bin", plain, v.password);
        const auto fileBytes = static_cast<int64_t>(ReadBytes(file).size());
        const auto body = static_cast<int64_t>(plain.size());

        int32_t state = 0;
        const int64_t toFile = CountedJob(file, v.password, nullptr, &state);
        EXPECT_EQ(state, ES_FINISHED);
        EXPECT_TRUE(ReadBytes(Out() + "/body.bin") == plain);
        // The header (read once more for the strong version's key
        // parameters at most) and one body.
        EXPECT_GE(toFile, fileBytes);
        EXPECT_LT(toFile, fileBytes + body / 2);

        DiscardingStream stream;
        const int64_t toStream = CountedJob(file, v.password, &stream, &state);
        EXPECT_EQ(state, ES_FINISHED);
        EXPECT_EQ(stream.written, plain.size());
        EXPECT_GE(toStream, fileBytes + body);
        EXPECT_TRUE(m_prompt.Codes().empty());
        std::remove((Out() + "/body.bin").c_str());
    }
}

TEST_F(OnePass, AFailedCheckLeavesNothingUnderAnyNameAndTheOldOutputAsItWas)
{
    struct Case {
        const Version* version;
        bool wrongPassword;  // else one byte of the body flipped
        int32_t code;
    };
    const Case cases[] = {
        {&VERSIONS[0], true, ERR_PASSWORD_OR_DATA},   {&VERSIONS[0], false, ERR_PASSWORD_OR_DATA},
        {&VERSIONS[1], false, ERR_PASSWORD_OR_DATA},  {&VERSIONS[2], true, ERR_WRONG_PASSWORD},
        {&VERSIONS[2], false, ERR_DATA_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version->name) + (c.wrongPassword ? ", wrong password" : ", damaged body"));
        ScopedStrongKey strong(c.version->strong);
        m_prompt.Clear();
        const Bytes plain = Pattern(3 * qn::STEP_BYTES + 100);
        std::string file = MakeProtected("body.bin", plain, c.version->password);
        if (!c.wrongPassword) {
            Bytes damaged = ReadBytes(file);
            damaged[damaged.size() - plain.size() / 2] ^= 1;
            WriteBytes(file, damaged);
        }
        // An older output is there; replacing it is agreed.
        for (const std::string& name : ListFolder(Out())) std::remove((Out() + "/" + name).c_str());
        WriteBytes(Out() + "/body.bin", ToBytes("old"));
        m_prompt.Script(qn::OverwriteAnswer::Replace);

        int32_t state = 0;
        CountedJob(file, c.wrongPassword ? "another password" : c.version->password, nullptr, &state);
        EXPECT_EQ(state, ES_STOPPED);
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{c.code});
        EXPECT_TRUE(m_prompt.Questions().empty()) << "a job that cannot succeed asks nothing";
        EXPECT_EQ(ListFolder(Out()), std::vector<std::string>{"body.bin"});
        EXPECT_TRUE(ReadBytes(Out() + "/body.bin") == ToBytes("old"));
        EXPECT_TRUE(LeftoverTemporaries().empty());
    }
}

TEST_F(OnePass, TheAnswerAfterTheTagNamesTheFileAlreadyWritten)
{
    // The question comes after the one pass; each answer takes the file
    // that pass wrote, with no second decryption, or drops it.
    const Bytes plain = Pattern(3 * qn::STEP_BYTES + 100);
    const std::string file = MakeProtected("body.bin", plain, "correct horse");
    const auto fileBytes = static_cast<int64_t>(ReadBytes(file).size());
    const std::string elsewhere = In() + "/elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* answer;
        qn::OverwriteAnswer given;
        std::string picked;  // empty: nothing picked
        bool stopAtQuestion;
        int32_t state;
        std::string written;  // where the plain file is afterwards; empty: nowhere
    };
    const Case cases[] = {
        {"replace", qn::OverwriteAnswer::Replace, "", false, ES_FINISHED, Out() + "/body.bin"},
        {"declined", qn::OverwriteAnswer::Declined, "", false, ES_STOPPED, ""},
        {"picked in the same folder", qn::OverwriteAnswer::PickedOther, Out() + "/picked.bin", false, ES_FINISHED,
         Out() + "/picked.bin"},
        {"picked in another folder", qn::OverwriteAnswer::PickedOther, elsewhere + "/picked.bin", false, ES_FINISHED,
         elsewhere + "/picked.bin"},
        {"replace, then a stop", qn::OverwriteAnswer::Replace, "", true, ES_CANCELLED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        m_prompt.Clear();
        for (const std::string& name : ListFolder(Out())) std::remove((Out() + "/" + name).c_str());
        std::remove((elsewhere + "/picked.bin").c_str());
        WriteBytes(Out() + "/body.bin", ToBytes("old"));
        CCryptEngine* running = nullptr;
        int32_t percentAtQuestion = -1;
        ASSERT_EQ(g_pSetData->CheckInputFile(file), 0);
        g_pSetData->SetOutputFolder(Out());
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword("correct horse");
        CCryptEngine engine;
        running = &engine;
        m_prompt.Script(c.given, [&] {
            percentAtQuestion = running->GetPercent();
            if (!c.picked.empty()) {
                g_pSetData->SetChosenOutputPath(c.picked);
                g_pSetData->SetUseChosenPath(1);
            }
            if (c.stopAtQuestion) running->RequestStop();
        });
        qn::ArmIoFault(0);  // counts, never fails
        engine.RunJob();
        qn::DisarmIoFault();
        const int64_t read = qn::CountedReadBytes();
        EXPECT_EQ(engine.GetState(), c.state);
        EXPECT_EQ(m_prompt.Questions(), std::vector<std::string>{Out() + "/body.bin"});
        EXPECT_EQ(percentAtQuestion, 100) << "asked once the whole body is decrypted and checked";
        EXPECT_TRUE(m_prompt.Codes().empty());
        if (c.written.empty()) {
            EXPECT_EQ(ListFolder(Out()), std::vector<std::string>{"body.bin"});
        } else {
            EXPECT_TRUE(ReadBytes(c.written) == plain);
        }
        if (c.written != Out() + "/body.bin") {
            EXPECT_TRUE(ReadBytes(Out() + "/body.bin") == ToBytes("old"));
        }
        // The input is read once; a file picked in another folder is read
        // back once from the first temporary file, which may sit on another
        // file system.
        const bool copied = c.picked.rfind(elsewhere, 0) == 0;
        EXPECT_LT(read, fileBytes + (copied ? static_cast<int64_t>(plain.size()) : 0) + fileBytes / 2);
        EXPECT_TRUE(LeftoverTemporaries().empty());
        EXPECT_TRUE(ListFolder(elsewhere).size() == (c.written.rfind(elsewhere, 0) == 0 ? 1u : 0u));
    }
}

}  // namespace
}  // namespace qn_engine_test
