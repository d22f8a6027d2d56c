/*
 * Runs the code page 932 tables and the system's converter side by side over the same inputs and
 * collects each input on which they disagree. One sweep goes from UTF-16 to bytes, the other from
 * bytes to UTF-16. An entry keeps the tables' output but not the system's, only whether that one
 * accepted.
 */
#include "tests/web/Cp932Comparison.h"

#include "platform/FileText.h"
#include "web/Cp932.h"

namespace qn {
namespace test {

namespace {

std::string Hex(const void* data, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    // Unsigned, so that a byte such as 83 gives the indexes 8 and 3, not a negative one.
    const auto* p = static_cast<const unsigned char*>(data);
    std::string hex;
    for (std::size_t i = 0; i < n; ++i) {
        hex += digits[p[i] >> 4];
        hex += digits[p[i] & 15];
    }
    return hex;
}

}  // namespace

std::string Cp932Difference::Describe() const
{
    // The UTF-16 units print in memory order: U+30D1 shows as D130 on a little-endian machine.
    return "bytes " + Hex(bytes.data(), bytes.size()) + ", UTF-16 " + Hex(text.data(), 2 * text.size()) + ": table " +
           (tableOk ? "takes it" : "refuses it") + ", system " + (systemOk ? "takes it" : "refuses it");
}

std::vector<Cp932Difference> Cp932WritingDifferences()
{
    std::vector<Cp932Difference> differences;
    // The counter is wider than char16_t, which would wrap at FFFF and never end the loop.
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const char16_t unit = static_cast<char16_t>(c);
        char table[2] = {}, system[2] = {};
        std::size_t tableBytes = 0, systemBytes = 0;
        const bool tableOk = cp932::FromUtf16(&unit, 1, table, &tableBytes);
        const bool systemOk = Utf16ToCp932(&unit, 1, system, &systemBytes);
        // Even when both refuse, differing lengths or contents left in the outputs count as a
        // difference.
        if (tableOk != systemOk || std::string(table, tableBytes) != std::string(system, systemBytes))
            differences.push_back({std::u16string(1, unit), std::string(table, tableBytes), tableOk, systemOk});
    }
    return differences;
}

std::vector<Cp932Difference> Cp932ReadingDifferences()
{
    std::vector<Cp932Difference> differences;
    for (unsigned first = 1; first <= 0xFF; ++first) {
        for (unsigned second = 0; second <= 0xFF; ++second) {
            const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
            // A second byte of 0 stands for the first byte alone, so no pair ending in 00 is
            // tried.
            const std::size_t n = second == 0 ? 1 : 2;
            // Two units, as a pair may be two single-byte characters: B1 B1 reads as two katakana.
            char16_t table[2] = {}, system[2] = {};
            std::size_t tableUnits = 0, systemUnits = 0;
            const bool tableOk = cp932::ToUtf16(bytes, n, table, &tableUnits);
            const bool systemOk = Cp932ToUtf16(bytes, n, system, &systemUnits);
            if (tableOk != systemOk || std::u16string(table, tableUnits) != std::u16string(system, systemUnits))
                differences.push_back({std::u16string(table, tableUnits), std::string(bytes, n), tableOk, systemOk});
        }
    }
    return differences;
}

}  // namespace test
}  // namespace qn
