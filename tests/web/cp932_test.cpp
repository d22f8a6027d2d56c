// The browser page's code page 932 tables against the bytes the Windows
// converter writes, and against the system's converter, which the Linux
// qndld makes its keys with.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/FileText.h"
#include "platform/Text.h"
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

// The single bytes that the Windows converter reads as U+0080 and private
// characters, and writes from them, where the system's converter on Linux
// has no character: the page follows the Windows program.
const std::map<char32_t, unsigned char> WINDOWS_ONLY = {
    {0x0080, 0x80}, {0xF8F0, 0xA0}, {0xF8F1, 0xFD}, {0xF8F2, 0xFE}, {0xF8F3, 0xFF},
};

bool WindowsOnlyByte(unsigned char b)
{
    for (const auto& entry : WINDOWS_ONLY)
        if (entry.second == b) return true;
    return false;
}

// Every character of the Basic Multilingual Plane: the tables and the
// system's converter write the same bytes, or both refuse it, but for the
// characters only the Windows converter has.
TEST(Cp932Table, WritesWhatTheSystemConverterWrites)
{
    int differ = 0;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const char16_t unit = static_cast<char16_t>(c);
        char table[2] = {}, system[2] = {};
        std::size_t tableBytes = 0, systemBytes = 0;
        const bool tableOk = qn::cp932::FromUtf16(&unit, 1, table, &tableBytes);
        const bool systemOk = qn::Utf16ToCp932(&unit, 1, system, &systemBytes);
        const auto windowsOnly = WINDOWS_ONLY.find(c);
        if (windowsOnly != WINDOWS_ONLY.end()) {
            EXPECT_TRUE(tableOk && tableBytes == 1 && static_cast<unsigned char>(table[0]) == windowsOnly->second);
            EXPECT_FALSE(systemOk);
            continue;
        }
        if (tableOk != systemOk || std::string(table, tableBytes) != std::string(system, systemBytes)) {
            if (++differ <= 20)
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": table "
                              << (tableOk ? Hex(std::string(table, tableBytes)) : "refuses") << ", system "
                              << (systemOk ? Hex(std::string(system, systemBytes)) : "refuses");
        }
    }
    EXPECT_EQ(differ, 0);
}

// Every byte and byte pair: the tables and the system's converter read the
// same character, or both refuse it, but for the bytes only the Windows
// converter reads.
TEST(Cp932Table, ReadsWhatTheSystemConverterReads)
{
    int differ = 0;
    for (unsigned first = 1; first <= 0xFF; ++first) {
        for (unsigned second = 0; second <= 0xFF; ++second) {
            const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
            const std::size_t n = second == 0 ? 1 : 2;
            char16_t table[2] = {}, system[2] = {};
            std::size_t tableUnits = 0, systemUnits = 0;
            const bool tableOk = qn::cp932::ToUtf16(bytes, n, table, &tableUnits);
            const bool systemOk = qn::Cp932ToUtf16(bytes, n, system, &systemUnits);
            const bool lead = (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC);
            if (WindowsOnlyByte(static_cast<unsigned char>(first)) ||
                (n == 2 && !lead && WindowsOnlyByte(static_cast<unsigned char>(second)))) {
                // Byte by byte: the Windows reading of those bytes, the
                // system's of the other.
                std::u16string expected;
                bool expectedOk = true;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto b = static_cast<unsigned char>(bytes[i]);
                    char16_t unit = 0;
                    std::size_t units = 0;
                    for (const auto& entry : WINDOWS_ONLY) {
                        if (entry.second == b) {
                            unit = static_cast<char16_t>(entry.first);
                            units = 1;
                        }
                    }
                    if (units == 0) expectedOk = expectedOk && qn::Cp932ToUtf16(&bytes[i], 1, &unit, &units);
                    expected += unit;
                }
                EXPECT_FALSE(systemOk) << Hex(std::string(bytes, n));
                EXPECT_EQ(tableOk, expectedOk) << Hex(std::string(bytes, n));
                if (tableOk && expectedOk) {
                    EXPECT_EQ(std::u16string(table, tableUnits), expected) << Hex(std::string(bytes, n));
                }
                continue;
            }
            if (tableOk != systemOk || std::u16string(table, tableUnits) != std::u16string(system, systemUnits)) {
                if (++differ <= 20)
                    ADD_FAILURE() << "bytes " << Hex(std::string(bytes, n)) << ": table "
                                  << (tableOk ? "U+" + Hex(std::string(reinterpret_cast<char*>(table), 2 * tableUnits)) : "refuses")
                                  << ", system "
                                  << (systemOk ? "U+" + Hex(std::string(reinterpret_cast<char*>(system), 2 * systemUnits)) : "refuses");
            }
        }
    }
    EXPECT_EQ(differ, 0);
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
