#include <gtest/gtest.h>

#include <iconv.h>

#include <utility>

#include "platform/FileText.h"
#include "platform/Text.h"

namespace {

constexpr std::size_t NONE = std::string::npos;

TEST(TextTest, LeadBytesOfCp932AndUtf8)
{
    struct Case {
        unsigned char b;
        bool cp932;
    };
    const Case cases[] = {
        {0x5C, false}, {0x80, false}, {0x81, true}, {0x95, true}, {0x9F, true}, {0xA0, false},
        {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qn::IsLeadByte(c.b, qn::CP_JAPANESE), c.cp932) << std::hex << int(c.b);
        EXPECT_FALSE(qn::IsLeadByte(c.b, qn::CP_UTF8_TEXT)) << std::hex << int(c.b);
    }
}

TEST(TextTest, FindLastCharStepsOverDoubleByteCharacters)
{
    struct Case {
        const char* text;
        char c;
        unsigned codePage;
        std::size_t expected;
    };
    const Case cases[] = {
        {"C:\\work\\config.txt", '\\', 932, 7},
        {"C:\\work\\config.txt", '.', 932, 14},
        // 表 is 95 5C: its second byte is no backslash in CP932...
        {"\x95\x5C.txt", '\\', 932, NONE},
        {"\x95\x5C.txt", '.', 932, 2},
        {"C:\\\x95\x5C\\\x95\x5C.txt", '\\', 932, 5},
        // ...but is one in a single-byte code page.
        {"\x95\x5C.txt", '\\', 1252, 1},
        // 作業 (8D EC 8B C6) after D:\ .
        {"D:\\\x8D\xEC\x8B\xC6", '\\', 932, 2},
        // A trail byte in the lead range (81 81): only a forward walk pairs it right.
        {"\x81\x81\\x", '\\', 932, 2},
        // A lone lead byte at the end counts as one byte.
        {"ab.\x81", '.', 932, 2},
        {"", '.', 932, NONE},
        {"/data/設定.txt", '/', 65001, 5},
        {"/data/設定.txt", '.', 65001, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qn::FindLastChar(c.text, c.c, c.codePage), c.expected) << c.text;
    }
}

TEST(TextTest, Utf16ToUtf8)
{
    EXPECT_EQ(qn::Utf16ToUtf8(u"D:\\作業"), "D:\\作業");
    EXPECT_EQ(qn::Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Unpaired surrogates become U+FFFD rather than invalid UTF-8.
    EXPECT_EQ(qn::Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(qn::Utf16ToUtf8(std::u16string{0xDC00}), "\xEF\xBF\xBD");
    EXPECT_EQ(qn::Utf16ToUtf8(u""), "");
}

// Kept, an unpaired surrogate is its own three bytes, which are no valid
// UTF-8 (a name with it cannot pass for another) and come back as itself.
TEST(TextTest, UnpairedSurrogatesKeptGoBothWays)
{
    const std::pair<std::u16string, std::string> cases[] = {
        {{u'a', 0xD800, u'b'}, "a\xED\xA0\x80" "b"},
        {{0xDC00, 0xD83D}, "\xED\xB0\x80\xED\xA0\xBD"},  // low first, high last
        {u"鍵𠮷", "鍵𠮷"},                                 // pairs are pairs still
    };
    for (const auto& [utf16, utf8] : cases) {
        std::string out = "earlier, longer text";
        qn::Utf16ToUtf8(utf16.data(), utf16.size(), qn::UnpairedSurrogate::Keep, &out);
        EXPECT_EQ(out, utf8);
        std::u16string back;
        EXPECT_EQ(qn::Utf8ToUtf16(out, &back, qn::UnpairedSurrogate::Keep), utf8 == "鍵𠮷");
        EXPECT_EQ(back, utf16);
    }
    // Any other invalid sequence is still U+FFFD.
    std::u16string back;
    EXPECT_FALSE(qn::Utf8ToUtf16("\xED\xA0" "x\xC0\xAF", &back, qn::UnpairedSurrogate::Keep));
    EXPECT_EQ(back, u"\uFFFDx\uFFFD\uFFFD");
}

TEST(TextTest, Utf8ToUtf16)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
        bool valid;
    };
    const Case cases[] = {
        {"C:\\Users\\José\\résumé.txt", u"C:\\Users\\José\\résumé.txt", true},
        {"𠮷野家🔑", u"𠮷野家🔑", true},
        {"", u"", true},
        // Each invalid sequence becomes one U+FFFD, and what follows is kept.
        {"a\x80" "b", u"a\uFFFDb", false},               // a lone continuation byte
        {"\xE4\xBD", u"\uFFFD", false},                   // cut short at the end
        {"\xC0\xAF.", u"\uFFFD\uFFFD.", false},          // an overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD", false},               // an overlong '/' in three bytes
        {"\xED\xA0\x80", u"\uFFFD", false},               // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD", false},           // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_EQ(qn::Utf8ToUtf16(c.utf8, &out), c.valid) << c.utf8;
        EXPECT_EQ(out, c.utf16) << c.utf8;
        if (c.valid) {
            EXPECT_EQ(qn::Utf16ToUtf8(out), c.utf8);
        }
    }
}

}  // namespace

namespace {

TEST(EscapeControlCharactersTest, ControlCharactersBecomeVisibleAndNothingElseChanges)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain/名前.txt", "plain/名前.txt"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("\x00\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
        // C1 controls as UTF-8 (U+0085, U+009B); U+00A0 and up stay.
        {"\xC2\x85x\xC2\x9B" "1m\xC2\xA0", "\\u0085x\\u009b1m\xC2\xA0"},
        {"back\\slash ~", "back\\slash ~"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(qn::EscapeControlCharacters(text), shown);
}

}  // namespace

TEST(FileTextTest, AsciiIsTheSameBytesInBothCodePagesAsTheConverterSays)
{
    // Every ASCII byte, taken unconverted, must be what the system's
    // converter makes of it in both directions.
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    for (const auto& [to, from] : {std::pair<const char*, const char*>{"CP932", "UTF-8"}, {"UTF-8", "CP932"}}) {
        iconv_t cd = iconv_open(to, from);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string in = ascii, converted(ascii.size() * 3, '\0');
        char* src = &in[0];
        char* dst = &converted[0];
        size_t srcLeft = in.size(), dstLeft = converted.size();
        ASSERT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1));
        iconv_close(cd);
        converted.resize(converted.size() - dstLeft);
        EXPECT_EQ(converted, ascii) << from << " to " << to;
    }
    std::string out;
    ASSERT_TRUE(qn::ToFileText(ascii, &out));
    EXPECT_EQ(out, ascii);
    ASSERT_TRUE(qn::FromFileText(ascii, &out));
    EXPECT_EQ(out, ascii);
    // Beyond ASCII the converter still decides: 表 is 0x95 0x5C in CP932.
    ASSERT_TRUE(qn::ToFileText("\xE8\xA1\xA8", &out));
    EXPECT_EQ(out, "\x95\x5C");
}

// The reading of a settings file's byte form on a system whose code page is
// not CP932: "sys" is the system's, "jp" the CP932 one.
TEST(FileTextTest, StoredFolderReadingIsTheSystemsUnlessOnlyTheOneThisVersionWroteIsThere)
{
    static std::string s_present;
    const auto isFolder = [](const std::string& path) { return !path.empty() && s_present.find(path) != NONE; };
    struct Case {
        const char* what;
        qn::FolderReading system, japanese;
        const char* present;  // the folders there, '|' between them
        const char* chosen;
    };
    const Case cases[] = {
        {"the same text (ASCII)", {"C:\\out", true}, {"C:\\out", true}, "", "C:\\out"},
        {"CP932 not what this version writes", {"sys", true}, {"jp", false}, "jp", "sys"},
        {"only CP932 exact", {"sys", false}, {"jp", true}, "sys", "jp"},
        {"both exact, the system's there", {"sys", true}, {"jp", true}, "sys", "sys"},
        {"both exact, both there", {"sys", true}, {"jp", true}, "sys|jp", "sys"},
        {"both exact, only CP932's there", {"sys", true}, {"jp", true}, "jp", "jp"},
        {"both exact, neither there: the bytes kept", {"sys", true}, {"jp", true}, "", "jp"},
        {"neither exact", {"sys?", false}, {"jp?", false}, "jp?", "sys?"},
    };
    for (const Case& c : cases) {
        s_present = c.present;
        EXPECT_EQ(qn::ChooseStoredFolderReading(c.system, c.japanese, isFolder), c.chosen) << c.what;
    }
}
