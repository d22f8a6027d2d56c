// A decryption to a stream (standard output in qndld): nothing reaches the
// stream before the whole body is checked, and what reaches it is the body
// that was checked, whatever happens to the file meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/CryptEngine.h"
#include "engine/StreamIo.h"
#include "tests/engine/EngineFixture.h"

namespace qn_engine_test {
namespace {

class RecordingStream : public qn::PlainStream {
public:
    bool Write(const void* data, std::size_t n) override
    {
        if (onFirstWrite && written.empty()) onFirstWrite();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + n);
        return !failWrites;
    }
    std::string Name() const override { return "stream"; }

    Bytes written;
    bool failWrites = false;
    std::function<void()> onFirstWrite;
};

class PlainStreamTest : public EngineTest {
protected:
    int32_t DecryptTo(RecordingStream* stream, const std::string& path, const std::string& password)
    {
        EXPECT_EQ(g_pSetData->CheckInputFile(path), 0);
        g_pSetData->SetNoPassword(password.empty() ? 1 : 0);
        g_pSetData->SetPassword(password);
        CCryptEngine engine;
        engine.SetPlainStream(stream);
        engine.RunJob();
        return engine.GetState();
    }
};

TEST_F(PlainStreamTest, TheBytesDecryptedAreTheBytesChecked)
{
    // In memory (below 1 MiB) and in a scratch file, several steps each;
    // the first version, and the strong one, whose body a decryption to a
    // file reads only once.
    for (bool strong : {false, true})
    for (std::size_t size : {3 * qn::STEP_BYTES - 100, 5 * qn::STEP_BYTES + 7}) {
        ScopedStrongKey version(strong);
        const Bytes plain = Pattern(size, static_cast<uint32_t>(size));
        const std::string file = MakeProtected("body.bin", plain, "correct horse");
        RecordingStream stream;
        // Once output has begun, the file on disk is changed at its end:
        // a decryption that read the file again would write that.
        stream.onFirstWrite = [&] {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(-64, std::ios::end);
            f.write(std::string(64, '\x5a').data(), 64);
        };
        EXPECT_EQ(DecryptTo(&stream, file, "correct horse"), ES_FINISHED) << size;
        EXPECT_TRUE(stream.written == plain) << size;
        EXPECT_TRUE(m_prompt.Codes().empty());
        EXPECT_TRUE(ListFolder(Out()).empty());
    }
}

TEST_F(PlainStreamTest, NothingReachesTheStreamFromAFileThatFailsItsCheck)
{
    // The strong version tells the wrong password from the damage.
    for (bool strong : {false, true}) {
        ScopedStrongKey version(strong);
        m_prompt.Clear();
        const std::string file = MakeProtected("body.bin", Pattern(2 * qn::STEP_BYTES), "correct horse");
        RecordingStream wrong;
        EXPECT_EQ(DecryptTo(&wrong, file, "wrong password"), ES_STOPPED);
        EXPECT_TRUE(wrong.written.empty());

        Bytes damaged = ReadBytes(file);
        damaged.back() ^= 1;
        WriteBytes(file, damaged);
        RecordingStream stream;
        EXPECT_EQ(DecryptTo(&stream, file, "correct horse"), ES_STOPPED);
        EXPECT_TRUE(stream.written.empty());
        const std::vector<int32_t> codes = strong ? std::vector<int32_t>{ERR_WRONG_PASSWORD, ERR_DATA_DAMAGED}
                                                  : std::vector<int32_t>{ERR_PASSWORD_OR_DATA, ERR_PASSWORD_OR_DATA};
        EXPECT_EQ(m_prompt.Codes(), codes) << strong;
    }
}

TEST_F(PlainStreamTest, AFailedWriteStopsTheJobAndAnEncryptionIsRefused)
{
    const std::string file = MakeProtected("body.bin", Pattern(1000), "correct horse");
    RecordingStream failing;
    failing.failWrites = true;
    EXPECT_EQ(DecryptTo(&failing, file, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_WRITE_FAILED});

    m_prompt.Clear();
    const std::string plainFile = UseInput("plain.txt", Pattern(10));
    RecordingStream stream;
    EXPECT_EQ(DecryptTo(&stream, plainFile, "correct horse"), ES_STOPPED);
    EXPECT_TRUE(stream.written.empty());
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_UNEXPECTED});
    EXPECT_TRUE(ListFolder(Out()).empty());
}

}  // namespace
}  // namespace qn_engine_test
