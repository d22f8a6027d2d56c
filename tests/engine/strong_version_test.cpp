// The strong version ("0300"): round trips, the setting that chooses it, and
// a table of damaged and hostile files, each refused with its own error
// before anything is written. Its bytes are checked apart from the engine
// by tests/peer/strong_peer.py.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/ProtectedFormat.h"
#include "engine/ErrorText.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/SliceWatch.h"

namespace qn_engine_test {
namespace {

const char* const PASSWORD = "correct horse";

// Small parameters keep the many jobs here quick; one test uses the fixed
// ones the writer ships with.
class StrongVersion : public EngineTest {
protected:
    Bytes MakeStrong(const Bytes& plain, const std::string& name = "config.txt", int32_t cipher = 0)
    {
        return ReadBytes(MakeProtected(name, plain, PASSWORD, cipher));
    }

    ScopedStrongKey m_strong;
};

TEST_F(StrongVersion, RoundTripsInBothCiphersAndEverySize)
{
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 4099, (1u << 20) + 5};
    for (int32_t cipher : {0, 1}) {
        for (std::size_t size : sizes) {
            SCOPED_TRACE("cipher " + std::to_string(cipher) + ", " + std::to_string(size) + " bytes");
            std::filesystem::remove_all(Out());
            std::filesystem::create_directories(Out());
            const Bytes plain = Pattern(size, static_cast<uint32_t>(size + cipher));
            const std::string input = MakeProtected("表.設定", plain, PASSWORD, cipher);
            const Bytes file = ReadBytes(input);
            ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "0300");
            EXPECT_EQ(file[5], cipher == 1 ? '1' : '0');
            const std::size_t pad = (16 - size % 16) % 16;
            // Header of a 4-byte extension, its tag, the body, the trailer.
            EXPECT_EQ(file.size(), 114u + 4 + size + pad);
            EXPECT_EQ(file[file.size() - 33], pad);
            EXPECT_EQ(Decrypt(input, PASSWORD), ES_FINISHED);
            EXPECT_TRUE(ReadBytes(Out() + "/表.設定") == plain);
            EXPECT_EQ(m_prompt.Shown(), 0u);
        }
    }
}

TEST_F(StrongVersion, TheWriterUsesTheFixedParametersAndFreshSaltAndIv)
{
    qn::SetStrongKeyWriterParamsForTests(nullptr);
    const Bytes a = MakeStrong(ToBytes("same text"));
    const Bytes b = MakeStrong(ToBytes("same text"));
    // m = 65536 KiB, t = 3, p = 4, little-endian, after "0300", "00" and 0x01.
    const Bytes fixed = {'0', '3', '0', '0', '0', '0', 0x01, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04};
    EXPECT_TRUE(Bytes(a.begin(), a.begin() + 16) == fixed);
    EXPECT_FALSE(std::equal(a.begin() + 16, a.begin() + 32, b.begin() + 16)) << "salt";
    EXPECT_FALSE(std::equal(a.begin() + 36, a.begin() + 52, b.begin() + 36)) << "IV";
    const std::string input = In() + "/config.qndl";
    WriteBytes(input, a);
    EXPECT_EQ(Decrypt(input, PASSWORD), ES_FINISHED);
    EXPECT_TRUE(ReadBytes(Out() + "/config.txt") == ToBytes("same text"));
}

TEST_F(StrongVersion, WhoGetsIt)
{
    // A file without a password keeps the embedded-password version.
    const std::string plain = UseInput("a.txt", ToBytes("x"));
    ASSERT_EQ(Encrypt(plain, "", 0), ES_FINISHED);
    EXPECT_EQ(ReadBytes(g_pSetData->GetOutputPath()).at(1), '2');
    // With the setting off, a password gives the first version.
    g_pSetData->SetStrongKey(0);
    const Bytes first = MakeStrong(ToBytes("x"), "b.txt");
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "0100");
}

// One fault per file, each with the one error it must give.
struct Fault {
    const char* what;
    std::function<void(Bytes&)> apply;
    int32_t code;
};

void Flip(Bytes& f, std::size_t at) { f.at(at) ^= 0x01; }
void Put32(Bytes& f, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) f.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(StrongVersion, EachFaultGivesItsErrorWritesNothingAndKeepsAnExistingOutput)
{
    // "config.txt": L = 3, the IV at 36, the header tag at 52, the body at 84.
    const Bytes good = MakeStrong(Pattern(40));
    const std::size_t F = good.size();
    ASSERT_EQ(F, 114u + 3 + 48);
    const Fault faults[] = {
        // Refused without a key.
        {"version", [](Bytes& f) { Flip(f, 0); }, ERR_PASSWORD_OR_DATA},
        {"cipher code 10", [](Bytes& f) { Flip(f, 4); }, ERR_PASSWORD_OR_DATA},
        {"KDF byte", [](Bytes& f) { Flip(f, 6); }, ERR_PASSWORD_OR_DATA},
        {"extension length", [](Bytes& f) { Flip(f, 32); }, ERR_PASSWORD_OR_DATA},
        {"cut by 1", [](Bytes& f) { f.pop_back(); }, ERR_PASSWORD_OR_DATA},
        {"cut by 17", [](Bytes& f) { f.resize(f.size() - 17); }, ERR_PASSWORD_OR_DATA},
        {"a byte appended", [](Bytes& f) { f.push_back(0); }, ERR_PASSWORD_OR_DATA},
        {"shorter than any file", [](Bytes& f) { f.resize(113); }, ERR_PASSWORD_OR_DATA},
        {"extension with '/'", [](Bytes& f) { f.at(34) = '/'; }, ERR_PASSWORD_OR_DATA},
        {"p = 0", [](Bytes& f) { f.at(15) = 0; }, ERR_UNSUPPORTED_PARAMETERS},
        {"p = 17", [](Bytes& f) { f.at(15) = 17; Put32(f, 7, 8 * 17); }, ERR_UNSUPPORTED_PARAMETERS},
        {"m = 8p - 1", [](Bytes& f) { f.at(15) = 4; Put32(f, 7, 31); }, ERR_UNSUPPORTED_PARAMETERS},
        {"m = 256 MiB + 1 KiB", [](Bytes& f) { Put32(f, 7, 262145); }, ERR_UNSUPPORTED_PARAMETERS},
        {"m = 4 GiB - 1 KiB", [](Bytes& f) { Put32(f, 7, 0xFFFFFFFF); }, ERR_UNSUPPORTED_PARAMETERS},
        {"t = 0", [](Bytes& f) { Put32(f, 11, 0); }, ERR_UNSUPPORTED_PARAMETERS},
        {"t = 9", [](Bytes& f) { Put32(f, 11, 9); }, ERR_UNSUPPORTED_PARAMETERS},
        // The header tag proves the password and every header byte.
        {"cipher code 01", [](Bytes& f) { Flip(f, 5); }, ERR_WRONG_PASSWORD},
        {"m", [](Bytes& f) { Flip(f, 7); }, ERR_WRONG_PASSWORD},
        {"t", [](Bytes& f) { Put32(f, 11, 2); }, ERR_WRONG_PASSWORD},
        {"p", [](Bytes& f) { f.at(15) = 1; }, ERR_WRONG_PASSWORD},
        {"salt", [](Bytes& f) { Flip(f, 20); }, ERR_WRONG_PASSWORD},
        {"extension", [](Bytes& f) { Flip(f, 33); }, ERR_WRONG_PASSWORD},
        {"IV", [](Bytes& f) { Flip(f, 40); }, ERR_WRONG_PASSWORD},
        {"header tag", [](Bytes& f) { Flip(f, 60); }, ERR_WRONG_PASSWORD},
        // After the header, everything is damage.
        {"first body byte", [](Bytes& f) { Flip(f, 84); }, ERR_DATA_DAMAGED},
        {"last body byte", [F](Bytes& f) { Flip(f, F - 34); }, ERR_DATA_DAMAGED},
        {"pad count", [F](Bytes& f) { Flip(f, F - 33); }, ERR_DATA_DAMAGED},
        {"pad count 16", [F](Bytes& f) { f.at(F - 33) = 16; }, ERR_DATA_DAMAGED},
        {"tag", [F](Bytes& f) { Flip(f, F - 1); }, ERR_DATA_DAMAGED},
        {"cut by 16", [](Bytes& f) { f.resize(f.size() - 16); }, ERR_DATA_DAMAGED},
        {"cut by 33", [](Bytes& f) { f.resize(f.size() - 33); }, ERR_PASSWORD_OR_DATA},
    };
    const Bytes existing = ToBytes("the output of an earlier job");
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        Bytes file = good;
        fault.apply(file);
        const std::string input = UseInput("config.qndl", file);
        WriteBytes(Out() + "/config.txt", existing);
        m_prompt.Clear();
        m_prompt.Script(qn::OverwriteAnswer::Replace);
        EXPECT_EQ(Decrypt(input, PASSWORD), ES_STOPPED);
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{fault.code});
        EXPECT_TRUE(ReadBytes(Out() + "/config.txt") == existing);
        EXPECT_EQ(ListFolder(Out()).size(), 1u);
        EXPECT_TRUE(LeftoverTemporaries().empty());
    }
    // A wrong password is told from damage.
    const std::string input = UseInput("config.qndl", good);
    m_prompt.Clear();
    EXPECT_EQ(Decrypt(input, "correct horsE"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_WRONG_PASSWORD});
}

TEST_F(StrongVersion, TheLimitsThemselvesAreAccepted)
{
    // p = 16 with its least memory, and t = 8.
    m_strong.params = {8 * 16, 8, 16};
    const std::string input = MakeProtected("a.txt", Pattern(33), PASSWORD);
    EXPECT_EQ(Decrypt(input, PASSWORD), ES_FINISHED);
    EXPECT_TRUE(ReadBytes(Out() + "/a.txt") == Pattern(33));

    // All the largest at once, m = 256 MiB, t = 8, p = 16 (what a 32-bit
    // process must hold), in a file written apart from the engine
    // (tests/peer/make_largest_example.py).
    const Bytes file = ReadBytes(QN_VECTORS_DIR "/format_largest_0300.qndl");
    const Bytes largest = {0x00, 0x00, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10};
    ASSERT_TRUE(file.size() > 16 && std::equal(largest.begin(), largest.end(), file.begin() + 7));
    EXPECT_EQ(Decrypt(UseInput("largest.qndl", file), PASSWORD), ES_FINISHED);
    EXPECT_TRUE(ReadBytes(Out() + "/largest.txt") == ToBytes("m=262144 t=8 p=16\n"));
    EXPECT_EQ(m_prompt.Shown(), 0u);
}

TEST_F(StrongVersion, TheWriterNeverUsesParametersItsReaderRefuses)
{
    // One past each limit: the job ends before the key is made, with
    // nothing written.
    const qn::StrongKeyParams beyond[] = {{8 * 16, 1, 17}, {8 * 2 - 1, 1, 2}, {qn::STRONG_MAX_MEMORY_KIB + 1, 1, 1},
                                          {64, qn::STRONG_MAX_PASSES + 1, 1}, {64, 0, 1}};
    const std::string input = UseInput("a.txt", Pattern(33));
    for (const qn::StrongKeyParams& params : beyond) {
        SCOPED_TRACE("m=" + std::to_string(params.memoryKiB) + " t=" + std::to_string(params.passes)
                     + " p=" + std::to_string(params.lanes));
        m_strong.params = params;
        m_prompt.Clear();
        EXPECT_EQ(Encrypt(input, PASSWORD), ES_STOPPED);
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_UNEXPECTED});
        EXPECT_TRUE(ListFolder(Out()).empty());
    }
}

TEST_F(StrongVersion, TheTextsOfTheNewRefusals)
{
    EXPECT_STREQ(GetErrorText(ERR_WRONG_PASSWORD), "パスワードが間違っています。");
    EXPECT_STREQ(GetErrorText(ERR_DATA_DAMAGED), "ファイルのデータが壊れています。");
    EXPECT_STREQ(GetErrorText(ERR_UNSUPPORTED_PARAMETERS),
                 "このバージョンでは対応していない設定で作成されたファイルです。");
}

// The stop comes as the key derivation's first slice of twelve (three
// passes of four) ends: the job must end there, in an encryption and in a
// decryption, with one lane and with several, leaving nothing. Were the
// derivation to go on, the pass after it would still cancel the job; the
// watch would see the later slices.
TEST_F(StrongVersion, AStopEndsTheKeyDerivationAndLeavesNothing)
{
    for (uint32_t lanes : {1u, 4u}) {
        m_strong.params = {256 * lanes, 3, lanes};
        const std::string plain = UseInput("a.txt", ToBytes("x"));
        const std::string protectedFile = MakeProtected("b.txt", ToBytes("y"), PASSWORD);
        for (const std::string& input : {plain, protectedFile}) {
            SCOPED_TRACE(input + ", p=" + std::to_string(lanes));
            ASSERT_EQ(g_pSetData->CheckInputFile(input), 0);
            g_pSetData->SetNoPassword(0);
            g_pSetData->SetPassword(PASSWORD);
            CCryptEngine engine;
            qn::test::SliceWatch watch(1, [&engine] { engine.RequestStop(); });
            engine.RunJob();
            EXPECT_EQ(engine.GetState(), ES_CANCELLED);
            EXPECT_EQ(watch.Seen(), 1u) << "the key derivation went on after the stop";
            EXPECT_EQ(watch.Slices(), 12u);
            EXPECT_EQ(m_prompt.Shown(), 0u);
            EXPECT_TRUE(ListFolder(Out()).empty());
            EXPECT_TRUE(LeftoverTemporaries().empty());
        }
    }
}

}  // namespace
}  // namespace qn_engine_test
