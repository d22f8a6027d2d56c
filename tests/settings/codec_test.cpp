/*
 * Pins the byte form of the settings file: a length prefix, the folder's text, a 32-bit cipher
 * with its low byte first, then an optional strong-key field. A table of examples is run both
 * ways, so encoder and decoder must agree with fixed bytes and not just with each other. Further
 * tables feed the decoder alone, with forms the encoder is not asked to produce and with broken
 * input that must be refused. The small byte builders at the top assemble the inputs.
 */
#include <gtest/gtest.h>

#include "settings/SettingsCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Each unit goes out low byte first whatever the host's byte order: U+4F5C becomes 5C 4F. No
// length or marker is added, so callers supply the FF FE FF prefix and a count of units.
Bytes Utf16(const std::u16string& s)
{
    Bytes out;
    for (char16_t u : s) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

const Bytes CIPHER_0 = {0x00, 0x00, 0x00, 0x00};
const Bytes CIPHER_1 = {0x01, 0x00, 0x00, 0x00};

struct Example {
    const char* name;
    // Raw bytes, not necessarily UTF-8: the Shift-JIS example must come back from decoding
    // unconverted.
    std::string folder;
    int32_t cipher;
    Bytes file;
};

// The lengths sit on the edges of the prefix forms. Up to 254 one byte is enough; 255 takes FF and
// a 16-bit length. 65534 already needs the 32-bit form, since FF with a 16-bit FFFE would be FF FE
// FF, the UTF-16 marker. The refusal test picks entries 0 and 4 by index, so add new ones at the
// end.
std::vector<Example> Examples()
{
    const std::string s254(254, 'a'), s255(255, 'b'), s300(300, 'c'), s65533(65533, 'd'), s65534(65534, 'e');
    return {
        {"C:\\Data\\Out", "C:\\Data\\Out", 1,
         {0x0B, 0x43, 0x3A, 0x5C, 0x44, 0x61, 0x74, 0x61, 0x5C, 0x4F, 0x75, 0x74, 0x01, 0x00, 0x00, 0x00}},
        {"D:\\作業 in Shift-JIS", "D:\\\x8D\xEC\x8B\xC6", 0,
         {0x07, 0x44, 0x3A, 0x5C, 0x8D, 0xEC, 0x8B, 0xC6, 0x00, 0x00, 0x00, 0x00}},
        {"empty", "", 0, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"254 bytes", s254, 0, Cat({{0xFE}, Text(s254), CIPHER_0})},
        {"255 bytes", s255, 0, Cat({{0xFF, 0xFF, 0x00}, Text(s255), CIPHER_0})},
        {"300 bytes", s300, 0, Cat({{0xFF, 0x2C, 0x01}, Text(s300), CIPHER_0})},
        {"65533 bytes", s65533, 1, Cat({{0xFF, 0xFD, 0xFF}, Text(s65533), CIPHER_1})},
        {"65534 bytes", s65534, 1, Cat({{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}, Text(s65534), CIPHER_1})},
        {"negative cipher", "x", -1, {0x01, 'x', 0xFF, 0xFF, 0xFF, 0xFF}},
        {"smallest cipher", "x", INT32_MIN, {0x01, 'x', 0x00, 0x00, 0x00, 0x80}},
        {"cipher 2", "x", 2, {0x01, 'x', 0x02, 0x00, 0x00, 0x00}},
    };
}

TEST(SettingsCodecTest, ExamplesEncodeAndDecodeExactly)
{
    for (const Example& e : Examples()) {
        EXPECT_EQ(qn::EncodeSettings(e.folder, e.cipher), e.file) << e.name;
        std::string folder;
        // No example uses 99, so a decoder that succeeds without setting the cipher is caught.
        int32_t cipher = 99;
        ASSERT_TRUE(qn::DecodeSettings(e.file, &folder, &cipher)) << e.name;
        EXPECT_EQ(folder, e.folder) << e.name;
        EXPECT_EQ(cipher, e.cipher) << e.name;
    }
}

TEST(SettingsCodecTest, TheStrongKeyChoiceIsOneFieldAfterTheCipher)
{
    const Bytes plain = {0x01, 'x', 0x01, 0x00, 0x00, 0x00};
    const Bytes strong = Cat({plain, {0x01, 0x00, 0x00, 0x00}});
    // Written only while chosen: everyone else's file stays as it was.
    EXPECT_EQ(qn::EncodeSettings("x", 1, 0), plain);
    EXPECT_EQ(qn::EncodeSettings("x", 1, 1), strong);
    struct Case {
        const char* name;
        Bytes file;
        int32_t strongKey;
    };
    // The field is optional, so a missing, cut or unknown value still decodes and gives 0.
    // Starting from 99 below proves that the 0 was really written.
    const Case cases[] = {
        {"no field", plain, 0},
        {"1", strong, 1},
        {"0", Cat({plain, {0x00, 0x00, 0x00, 0x00}}), 0},
        {"another value", Cat({plain, {0x02, 0x00, 0x00, 0x00}}), 0},
        {"a field cut short", Cat({plain, {0x01, 0x00}}), 0},
        {"bytes after the field", Cat({strong, Text("junk")}), 1},
    };
    for (const Case& c : cases) {
        std::string folder;
        int32_t cipher = 99, strongKey = 99;
        ASSERT_TRUE(qn::DecodeSettings(c.file, &folder, &cipher, &strongKey)) << c.name;
        EXPECT_EQ(folder, "x") << c.name;
        EXPECT_EQ(cipher, 1) << c.name;
        EXPECT_EQ(strongKey, c.strongKey) << c.name;
    }
}

TEST(SettingsCodecTest, ReadsTheFormsOnlyReadingAccepts)
{
    const std::string s300(300, 'c');
    struct Case {
        const char* name;
        Bytes file;
        std::string folder;
    };
    // Long prefixes are accepted even for short text: a length of 3 may come in 32 or 64 bits.
    // UTF-16 folders come out as UTF-8, so 5 units of D:\作業 become 9 bytes.
    const Case cases[] = {
        // UTF-16: FF FE FF, then a prefix counting 16-bit units (Linux text is UTF-8).
        {"UTF-16, one-byte length", Cat({{0xFF, 0xFE, 0xFF, 0x05}, Utf16(u"D:\\作業"), CIPHER_1}), "D:\\作業"},
        {"UTF-16, 16-bit length", Cat({{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}, Utf16(std::u16string(300, u'c')), CIPHER_1}),
         s300},
        {"UTF-16, empty", Cat({{0xFF, 0xFE, 0xFF, 0x00}, CIPHER_1}), ""},
        {"32-bit length", Cat({{0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00}, Text("abc"), CIPHER_1}), "abc"},
        {"64-bit length", Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0}, Text("abc"), CIPHER_1}),
         "abc"},
        {"extra bytes after the cipher", Cat({{0x03}, Text("abc"), CIPHER_1, Text("trailing junk")}), "abc"},
    };
    for (const Case& c : cases) {
        std::string folder;
        int32_t cipher = 99;
        ASSERT_TRUE(qn::DecodeSettings(c.file, &folder, &cipher)) << c.name;
        EXPECT_EQ(folder, c.folder) << c.name;
        EXPECT_EQ(cipher, 1) << c.name;
    }
}

TEST(SettingsCodecTest, RefusesTruncatedAndMalformedFilesWithoutTouchingTheOutputs)
{
    std::vector<std::pair<std::string, Bytes>> bad;
    // Every proper prefix of well-formed files, in each prefix form.
    const Bytes whole[] = {
        Examples()[0].file,
        Examples()[4].file,
        Cat({{0xFF, 0xFE, 0xFF, 0x02}, Utf16(u"ab"), CIPHER_1}),
        Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0}, Text("a"), CIPHER_1}),
    };
    for (const Bytes& w : whole) {
        // Starts at 0 to include the empty file and stops before the full size, which would
        // decode.
        for (std::size_t n = 0; n < w.size(); ++n) {
            bad.emplace_back("prefix of " + std::to_string(n) + " bytes", Bytes(w.begin(), w.begin() + n));
        }
    }
    // The length is 0x80000000, one past the limit.
    bad.emplace_back("64-bit length above 0x7FFFFFFF",
                     Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}, Text("a"), CIPHER_1}));
    bad.emplace_back("32-bit length far past the end", Cat({{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, CIPHER_1}));
    // Four units take 8 bytes, which swallows the text and the cipher and leaves nothing for the
    // cipher field. Counted as bytes, the same input would pass.
    bad.emplace_back("UTF-16 length counts units, not bytes", Cat({{0xFF, 0xFE, 0xFF, 0x04}, Text("abcd"), CIPHER_1}));
    bad.emplace_back("garbage", Bytes(64, 0xFF));

    for (const auto& [name, bytes] : bad) {
        // Preset values show that a refusal leaves both outputs alone, even where the folder was
        // readable and just the cipher was cut.
        std::string folder = "unchanged";
        int32_t cipher = 7;
        EXPECT_FALSE(qn::DecodeSettings(bytes, &folder, &cipher)) << name;
        EXPECT_EQ(folder, "unchanged") << name;
        EXPECT_EQ(cipher, 7) << name;
    }
}

}  // namespace
