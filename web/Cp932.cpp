/*
 * Converts text between UTF-16 and CP932 by table lookup, all or nothing. Encoding binary-searches
 * a table ordered by UTF-16 unit; decoding turns lead and trail bytes into gapless indexes for a
 * flat table. When one character fails, either direction wipes the caller's whole output room, not
 * just the part written.
 */
#include "web/Cp932.h"

#include <algorithm>
#include <cstdint>

#include "crypto/Wipe.h"

namespace qn {
namespace cp932 {

namespace {

#include "Cp932Table.inc"

int LeadIndex(unsigned char b)
{
    if (b >= 0x81 && b <= 0x9F) return b - 0x81;
    if (b >= 0xE0 && b <= 0xFC) return b - 0xE0 + 0x1F;
    return -1;
}

int TrailIndex(unsigned char b)
{
    if (b >= 0x40 && b <= 0x7E) return b - 0x40;
    // 0x7F is no trail byte, so this range continues the first: 0x7E gives 62, 0x80 gives 63.
    if (b >= 0x80 && b <= 0xFC) return b - 0x80 + 0x3F;
    return -1;
}

}  // namespace

bool FromUtf16(const char16_t* units, std::size_t n, char* out, std::size_t* bytes)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            out[at++] = static_cast<char>(u);
            continue;
        }
        const auto* end = CP932_ENCODE + sizeof CP932_ENCODE / sizeof CP932_ENCODE[0];
        const auto* found = std::lower_bound(CP932_ENCODE, end, u,
                                             [](const uint16_t (&entry)[2], char16_t v) { return entry[0] < v; });
        // A miss leaves found at the next larger entry or at end, so both are tested.
        if (found == end || (*found)[0] != u) {
            SecureWipe(out, 2 * n);
            *bytes = 0;
            return false;
        }
        const uint16_t code = (*found)[1];
        if (code > 0xFF) out[at++] = static_cast<char>(code >> 8);
        out[at++] = static_cast<char>(code & 0xFF);
    }
    *bytes = at;
    return true;
}

bool ToUtf16(const char* bytes, std::size_t n, char16_t* out, std::size_t* units)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const int lead = LeadIndex(b);
        uint16_t u = 0;
        if (lead < 0) {
            u = CP932_SINGLE[b];
        } else if (i + 1 < n) {
            const int trail = TrailIndex(static_cast<unsigned char>(bytes[++i]));
            if (trail >= 0) u = CP932_DOUBLE[lead * CP932_TRAILS + trail];
        }
        // Zero means no character, except for byte 0 itself; a lead byte ending the input also
        // arrives with u still 0.
        if (u == 0 && b != 0) {
            SecureWipe(out, n * sizeof(char16_t));
            *units = 0;
            return false;
        }
        out[at++] = static_cast<char16_t>(u);
    }
    *units = at;
    return true;
}

}  // namespace cp932
}  // namespace qn
