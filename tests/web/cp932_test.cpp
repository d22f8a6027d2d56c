// The browser page's code page 932 tables against the bytes the Windows
// converter writes, and against the system's converter, which the Linux
// qndld makes its keys with.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Text.h"
#include "tests/web/Cp932Comparison.h"
#include "web/Cp932.h"

namespace {

bool Encode(const std::u16string& text, std::string* bytes)
{
    std::string out(2 * text.size() + 1, '\0');
    std::size_t n = 0;
    if (!qn::cp932::FromUtf16(text.data(), text.size(), &out[0], &n)) return false;
    *bytes = out.substr(0, n);
    return true;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// What the Windows converter writes (WideCharToMultiByte, code page 932, no
// best fit): a character with two codes takes the JIS one before the NEC
// row 13 one, and the IBM one before the NEC-selected one; one with none is
// refused.
TEST(Cp932Table, WritesTheWindowsBytes)
{
    struct Case {
        const char* utf8;
        const char* hex;  // null: refused
    } const cases[] = {
        {"password", "70617373776F7264"},
        {"パスワード", "83708358838F815B8368"},
        {"≒", "81E0"},       // also 8790 (NEC row 13)
        {"∵", "81E6"},       // also 879A, FA5B
        {"Ⅰ", "8754"},       // also FA4A (IBM)
        {"ⅰ", "FA40"},       // also EEEF (NEC-selected)
        {"纊", "FA5C"},      // also ED40 (NEC-selected)
        {"￢", "81CA"},      // also EEF9, FA54
        {"①", "8740"},
        {"ｱ", "B1"},         // half-width katakana: one byte
        {"\xEE\x80\x80", "F040"},  // U+E000, the first of the user area
        {"\xC2\x80", "80"},  // U+0080
        {"\xEF\xA3\xB0", "A0"},  // U+F8F0, which is written but not read back
        {"¥", nullptr},      // not 5C: no look-alike
        {"€", nullptr},
        {"😀", nullptr},     // beyond the BMP
    };
    for (const Case& c : cases) {
        std::u16string units;
        ASSERT_TRUE(qn::Utf8ToUtf16(c.utf8, &units)) << c.utf8;
        std::string bytes;
        const bool ok = Encode(units, &bytes);
        if (c.hex) {
            EXPECT_TRUE(ok) << c.utf8;
            EXPECT_EQ(Hex(bytes), c.hex) << c.utf8;
        } else {
            EXPECT_FALSE(ok) << c.utf8;
        }
    }
    // An unpaired surrogate is no character.
    const std::u16string lone = u"a\xD800";
    std::string bytes;
    EXPECT_FALSE(Encode(lone, &bytes));
}

// The characters that the Windows converter writes as single bytes, where
// the system's converter on Linux has no code: the page follows the
// Windows program. Of these bytes, it reads 80 alone back as text.
const std::map<char16_t, std::string> WINDOWS_ONLY = {
    {u'\u0080', "\x80"}, {u'\uF8F0', "\xA0"}, {u'\uF8F1', "\xFD"}, {u'\uF8F2', "\xFE"}, {u'\uF8F3', "\xFF"},
};

// Every character of the Basic Multilingual Plane: the tables and the
// system's converter write the same bytes, or both refuse it, but for the
// characters only the Windows converter has.
TEST(Cp932Table, WritesWhatTheSystemConverterWrites)
{
    std::size_t windowsOnly = 0;
    for (const auto& d : qn::test::Cp932WritingDifferences()) {
        const auto known = WINDOWS_ONLY.find(d.text[0]);
        if (known != WINDOWS_ONLY.end() && d.tableOk && !d.systemOk && d.bytes == known->second) ++windowsOnly;
        else ADD_FAILURE() << d.Describe();
    }
    EXPECT_EQ(windowsOnly, WINDOWS_ONLY.size());
}

// Every byte and byte pair: the tables and the system's converter read the
// same character, or both refuse it, but for byte 80 as a character of its
// own (U+0080), which only the Windows converter reads.
TEST(Cp932Table, ReadsWhatTheSystemConverterReads)
{
    std::size_t windowsOnly = 0;
    for (const auto& d : qn::test::Cp932ReadingDifferences()) {
        const std::size_t at = d.bytes.find('\x80');
        const bool alone = at != std::string::npos && d.tableOk && !d.systemOk && d.text.size() == d.bytes.size() &&
                           d.text[at] == u'\u0080';
        if (alone) ++windowsOnly;
        else ADD_FAILURE() << d.Describe();
    }
    // 80 alone, before each of the 255 others, and after each byte that is
    // no lead byte (of which 80 itself, counted once).
    EXPECT_GT(windowsOnly, 255u);
}

// A lead byte at the end, or with a byte that ends no pair, is no text; the
// output is wiped.
TEST(Cp932Table, RefusesACutPair)
{
    char16_t out[2] = {u'x', u'y'};
    std::size_t units = 9;
    EXPECT_FALSE(qn::cp932::ToUtf16("\x83", 1, out, &units));
    EXPECT_EQ(units, 0u);
    EXPECT_EQ(out[0], u'\0');
    EXPECT_FALSE(qn::cp932::ToUtf16("\x83\x20", 2, out, &units));
    EXPECT_TRUE(qn::cp932::ToUtf16("\x83\x70", 2, out, &units));
    EXPECT_EQ(units, 1u);
    EXPECT_EQ(out[0], u'\u30D1');
}

}  // namespace
