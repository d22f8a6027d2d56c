// Files the engine writes: their bytes checked with OpenSSL apart from the
// engine, and turned back into the same plain file with its name.
#include <algorithm>
#include <filesystem>

#include "engine/Pipeline.h"
#include "engine/StreamIo.h"
#include "tests/crypto/OpenSslPeer.h"
#include "tests/engine/FileBuilder.h"

namespace fs = std::filesystem;

namespace qn_engine_test {
namespace {

// Reads a file the engine wrote, field by field, and checks every byte
// against what it must hold; the body and tag with OpenSSL.
void ExpectLayout(const Bytes& file, const Bytes& plain, const std::string& password, int cipher,
                  const std::string& extension, bool embedded)
{
    // 49 bytes is the shortest header: 4 version, 2 cipher, 1 kind, 1 extension length, 16 IV, 4
    // salt, 20 tag, 1 pad count. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_GE(file.size(), 49u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), embedded ? "0200" : "0100");
    std::size_t e = 4;
    if (embedded) {
        // The embedded password is one length byte (16) and 16 groups of three: a character, then
        // two filler bytes. That is 49 bytes, so the common fields start at 4 + 49 = 53. The
        // password passed in must have at least 16 characters.
        ASSERT_EQ(file[4], 0x10);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(file[5 + 3 * i], static_cast<uint8_t>(password[i])) << "password character " << i;
            EXPECT_LE(file[6 + 3 * i], 0x3F) << "filler after character " << i;
            EXPECT_LE(file[7 + 3 * i], 0x3F) << "filler after character " << i;
        }
        e = 53;
    }
    EXPECT_EQ(file[e], '0');
    EXPECT_EQ(file[e + 1], cipher == 1 ? '1' : '0');
    EXPECT_EQ(file[e + 2], 1) << "kind";
    // Every offset below is built on the extension length, so a mismatch ends the check here.
    ASSERT_EQ(file[e + 3], extension.size());
    EXPECT_EQ(std::string(file.begin() + e + 4, file.begin() + e + 4 + extension.size()), extension);
    // t is where the salt and tag start, after 4 single bytes, the extension and the 16-byte IV; b
    // is where the body starts, after salt (2), tag (20), salt (2) and pad count (1). With e = 4
    // and "txt", t = 27 and b = 52.
    const std::size_t t = e + 20 + extension.size();
    const std::size_t b = t + 25;
    const uint8_t* iv = &file[e + 4 + extension.size()];
    // The outer modulo turns 16 into 0, so a plain size that is already a multiple of 16 gets no
    // extra block: 20 gives 12, 32 gives 0.
    const std::size_t pad = (16 - plain.size() % 16) % 16;
    EXPECT_EQ(file[t + 24], pad) << "pad count";
    ASSERT_EQ(file.size(), b + plain.size() + pad);

    Bytes key = KeyMaterialOf(password);
    // The cipher decides the key length, and the same shortened key serves both AES and the HMAC
    // below.
    key.resize(cipher == 1 ? 32 : 16);
    Bytes body(file.begin() + b, file.end());
    Bytes expected = plain;
    // The padding is zero bytes, so the pad count in the header is what tells them from zeros that
    // belong to the plain file.
    expected.resize(plain.size() + pad, 0);
    EXPECT_TRUE(EvpAesCbc(key, iv, false, body) == expected) << "body";
    Bytes message = body;
    // The tag is taken over the body as stored, followed by the four salt bytes, which lie in two
    // pairs on either side of the tag.
    for (std::size_t at : {t, t + 1, t + 22, t + 23}) message.push_back(file[at]);
    EXPECT_TRUE(OpenSslHmacSha1(key, message) == Bytes(file.begin() + t + 2, file.begin() + t + 22)) << "tag";
}

// An embedded variant is encrypted with an empty password, which makes the engine generate one and
// write version "0200".
struct Variant {
    bool embedded;
    int cipher;
};

class RoundTrip : public EngineTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(RoundTrip, EverySizeComesBackUnderItsOwnName)
{
    const Variant v = GetParam();
    const std::size_t step = qn::STEP_BYTES;
    // The sizes sit on both sides of a cipher block and of a step. With the shortest header,
    // MAP_WINDOW_BYTES - 40 ends the file at least 9 bytes past one window (49 - 40), so the
    // output crosses the window's end.
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 127, 128, 129, 144, 300, step - 1, step, step + 1,
                                 qn::MAP_WINDOW_BYTES - 40, 3 * 1024 * 1024 + 5};
    // On the job's thread alone, and with the hash thread; a body of more
    // than a step through a mapping of the output, and written.
    struct AutoModes {
        // A destructor does this because a failed ASSERT returns from the middle of the loops, and
        // the settings would otherwise carry over into later tests.
        ~AutoModes()
        {
            qn::SetPassThreads(0);
            qn::AllowMappedOutput(false);
        }
    } restore;
    struct Mode {
        int threads;
        bool mapped;
    };
    // Only the mode {2, true} runs the small sizes; the other three begin at step - 1.
    for (const Mode mode : {Mode{1, true}, Mode{1, false}, Mode{2, true}, Mode{2, false}}) {
        qn::SetPassThreads(mode.threads);
        qn::AllowMappedOutput(mode.mapped);
        for (const std::string extension : {"txt", ""}) {
            for (std::size_t size : sizes) {
                // Alone, the job's thread differs only in how it hands whole
                // steps on; a body of one step is never mapped.
                if ((mode.threads == 1 || !mode.mapped) && size + 1 < step) continue;
                SCOPED_TRACE("size " + std::to_string(size) + ", extension '" + extension + "', threads "
                             + std::to_string(mode.threads) + (mode.mapped ? ", mapped" : ", written"));
                const std::string name = extension.empty() ? "plain" : "plain." + extension;
                const Bytes plain = Pattern(size, static_cast<uint32_t>(size));
                const std::string input = UseInput(name, plain);

                ASSERT_EQ(Encrypt(input, v.embedded ? "" : "pass word 8", v.cipher), ES_FINISHED);
                // For an embedded variant the record is the one place to learn the generated
                // password. It is taken before Decrypt, which works on the same record.
                const std::string key = g_pSetData->GetPassword();
                const std::string protectedPath = Out() + "/plain.qndl";
                ExpectLayout(ReadBytes(protectedPath), plain, key, v.cipher, extension, v.embedded);

                // With the input gone, the restored file can owe nothing to it.
                fs::remove(input);
                ASSERT_EQ(Decrypt(protectedPath, v.embedded ? "" : "pass word 8"), ES_FINISHED);
                EXPECT_TRUE(ReadBytes(Out() + "/" + name) == plain);
                if (v.embedded) {
                    EXPECT_EQ(g_pSetData->GetPassword(), key) << "the embedded password is handed on";
                }
                EXPECT_EQ(m_prompt.Shown(), 0u);
                std::vector<std::string> expected{name, "plain.qndl"};
                // "plain" sorts before "plain.qndl" but "plain.txt" after it. Comparing the whole
                // list also catches a temporary file left behind.
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(ListFolder(Out()), expected);
                // An output left here would make the next round ask about overwriting and break
                // the check that no prompt was shown.
                fs::remove_all(Out());
                fs::create_directories(Out());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VersionsAndCiphers, RoundTrip,
                         ::testing::Values(Variant{false, 0}, Variant{false, 1}, Variant{true, 0}, Variant{true, 1}),
                         [](const ::testing::TestParamInfo<Variant>& p) {
                             return std::string(p.param.embedded ? "V0200" : "V0100")
                                    + (p.param.cipher == 1 ? "Aes256" : "Aes128");
                         });

using Layouts = EngineTest;

TEST_F(Layouts, TheWorkedExampleIs84BytesLong)
{
    // Version "0100", AES-128, a 20-byte plain file named *.txt.
    const Bytes plain = ToBytes("0123456789abcdefghij");
    ASSERT_EQ(Encrypt(UseInput("config.txt", plain), "password"), ES_FINISHED);
    const Bytes file = ReadBytes(Out() + "/config.qndl");
    // Header 49 + 3 = 52, and 20 plain bytes padded to 32 make 84.
    ASSERT_EQ(file.size(), 84u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "010000");
    EXPECT_EQ(file[6], 0x01);                                          // kind
    EXPECT_EQ(file[7], 0x03);                                          // extension length
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 11), "txt");  // 11..26 IV, 27..50 salt and tag
    EXPECT_EQ(file[51], 0x0C);                                         // pad count 12, then 32 bytes of body
    ExpectLayout(file, plain, "password", 0, "txt", false);

    // The same plain file without a user password: everything after the
    // version moves up by 49 bytes.
    fs::remove(Out() + "/config.qndl");
    ASSERT_EQ(Encrypt(UseInput("config.txt", plain), ""), ES_FINISHED);
    const Bytes embedded = ReadBytes(Out() + "/config.qndl");
    ASSERT_EQ(embedded.size(), 84u + 49u);
    // Cipher code, kind, extension length and extension are the same seven bytes in both versions,
    // at 53 instead of 4. The IV after them is fresh for each file and can't be compared.
    EXPECT_EQ(Bytes(embedded.begin() + 53, embedded.begin() + 60), Bytes(file.begin() + 4, file.begin() + 11));
    EXPECT_EQ(embedded[51 + 49], 0x0C);
}

TEST_F(Layouts, EmptyFileWithoutExtensionEndsRightAfterThePadCount)
{
    for (const bool embedded : {false, true}) {
        ASSERT_EQ(Encrypt(UseInput("empty", {}), embedded ? "" : "password"), ES_FINISHED);
        const Bytes file = ReadBytes(Out() + "/empty.qndl");
        // Header length B = 49 + L for "0100", 98 + L for "0200"; no body.
        EXPECT_EQ(file.size(), embedded ? 98u : 49u);
        // With no body the pad count is the last byte, at offset 48 or 97.
        EXPECT_EQ(file.back(), 0) << "pad count";
        ExpectLayout(file, {}, g_pSetData->GetPassword(), 0, "", embedded);
        fs::remove(Out() + "/empty.qndl");
    }
}

TEST_F(Layouts, TwoFilesOfTheSamePlainFileDifferInIvSaltBodyAndTag)
{
    const std::string input = UseInput("same.txt", Pattern(100));
    ASSERT_EQ(Encrypt(input, "password"), ES_FINISHED);
    const Bytes first = ReadBytes(Out() + "/same.qndl");
    // The second job writes to the same name, so the overwrite question needs an answer ready.
    m_prompt.Script(qn::OverwriteAnswer::Replace);
    ASSERT_EQ(Encrypt(input, "password"), ES_FINISHED);
    const Bytes second = ReadBytes(Out() + "/same.qndl");
    ASSERT_EQ(first.size(), second.size());
    // One layout serves both files, since version, extension and size are equal.
    const Layout at = LayoutOf(first);
    auto part = [](const Bytes& f, std::size_t from, std::size_t n) {
        return Bytes(f.begin() + from, f.begin() + from + n);
    };
    auto salt = [&](const Bytes& f) { return Bytes{f[at.T], f[at.T + 1], f[at.T + 22], f[at.T + 23]}; };
    EXPECT_NE(part(first, at.T - 16, 16), part(second, at.T - 16, 16)) << "IV";
    EXPECT_NE(salt(first), salt(second));
    EXPECT_NE(part(first, at.T + 2, 20), part(second, at.T + 2, 20)) << "tag";
    // The same password gives the same key, so under CBC the first block differs only because the
    // IV does.
    EXPECT_NE(part(first, at.B, 16), part(second, at.B, 16)) << "body";
}

TEST_F(Layouts, ExtensionOf255BytesIsRecordedWholeAndOneMoreIsRefused)
{
    UseInput("long.txt", Pattern(10));
    // Set after UseInput, so that it takes the place of "txt" in the record. 255 is the most the
    // one-byte length field can hold.
    g_pSetData->SetExtension(std::string(255, 'e'));
    g_pSetData->SetNoPassword(0);
    g_pSetData->SetPassword("password");
    ASSERT_EQ(RunJob(), ES_FINISHED);
    const Bytes file = ReadBytes(Out() + "/long.qndl");
    ExpectLayout(file, Pattern(10), "password", 0, std::string(255, 'e'), false);

    // Removed so that the empty folder checked at the end speaks for the refused job alone.
    fs::remove(Out() + "/long.qndl");
    g_pSetData->SetExtension(std::string(256, 'e'));
    EXPECT_EQ(RunJob(), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_EXTENSION_TOO_LONG});
    EXPECT_TRUE(ListFolder(Out()).empty());
}

TEST_F(Layouts, AnExtensionTheReaderWouldRefuseOrChangeIsNeverWritten)
{
    // Set on the record directly, as a front end without its own checks
    // would: the writer itself refuses, before any file exists.
    const std::pair<const char*, int32_t> cases[] = {
        {".", ERR_EXTENSION_NOT_ALLOWED},      {"..", ERR_EXTENSION_NOT_ALLOWED},
        {"a:b", ERR_EXTENSION_NOT_ALLOWED},    {"a\x01", ERR_EXTENSION_NOT_ALLOWED},
        {"a\\b", ERR_EXTENSION_NOT_ALLOWED}, {"¥", ERR_EXTENSION_NOT_CP932},
        {"〜", ERR_EXTENSION_NOT_CP932},       {"\xFF", ERR_EXTENSION_NOT_CP932},
    };
    UseInput("data.txt", Pattern(10));
    g_pSetData->SetNoPassword(0);
    g_pSetData->SetPassword("password");
    for (const auto& [extension, code] : cases) {
        // The codes of the previous case would otherwise be counted with this one; the password
        // and input stay on the record throughout.
        m_prompt.Clear();
        g_pSetData->SetExtension(extension);
        EXPECT_EQ(RunJob(), ES_STOPPED) << extension;
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{code}) << extension;
        EXPECT_TRUE(ListFolder(Out()).empty()) << extension;
    }
}

}  // namespace
}  // namespace qn_engine_test
