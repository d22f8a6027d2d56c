// The portable text helpers: lead bytes of the double-byte code pages, the
// backward search that steps over double-byte characters, UTF-16 and UTF-8.
#include "platform/Text.h"

namespace qn {

unsigned ProcessCodePage()
{
    return CP_UTF8_TEXT;
}

bool IsLeadByte(unsigned char b, unsigned codePage)
{
    switch (codePage) {
    // The gap from 0xA0 to 0xDF stays out: CP932 uses 0xA1 to 0xDF for single-byte katakana.
    case CP_JAPANESE: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:  // Simplified Chinese (GBK)
    case 949:  // Korean (UHC)
    case 950:  // Traditional Chinese (Big5)
        return b >= 0x81 && b <= 0xFE;
    default: return false;
    }
}

std::size_t FindLastChar(const std::string& text, char c, unsigned codePage)
{
    // Double-byte characters can only be told apart walking forwards: a
    // trail byte may itself look like a lead byte.
    std::size_t found = std::string::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        // In CP932 the pair 0x83 0x5C is passed over whole, so its second byte is not taken for a
        // backslash. A lead byte that ends the text has no partner and is compared as a single
        // character.
        if (IsLeadByte(static_cast<unsigned char>(text[i]), codePage) && i + 1 < text.size()) {
            i += 2;
            continue;
        }
        if (text[i] == c) found = i;
        ++i;
    }
    return found;
}

std::string EscapeControlCharacters(const std::string& text)
{
    static const char hexDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += hexDigits[b >> 4];
            out += hexDigits[b & 0x0F];
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80
                   && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const unsigned char c1 = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += hexDigits[c1 >> 4];
            out += hexDigits[c1 & 0x0F];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

namespace detail {

std::size_t Utf8Size(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

std::size_t PutUtf8(char32_t cp, char* out)
{
    const std::size_t size = Utf8Size(cp);
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // Filled from the last byte back, six bits at a time, until cp holds just the bits that go
    // into the lead byte. U+20AC has size 3: out[2] is AC, out[1] is 82, and the remaining 2 makes
    // the lead E2.
    for (std::size_t k = size - 1; k > 0; --k, cp >>= 6) out[k] = static_cast<char>(0x80 | (cp & 0x3F));
    out[0] = static_cast<char>(lead[size] | cp);
    return size;
}

}  // namespace detail

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    Utf16ToUtf8(text.data(), text.size(), UnpairedSurrogate::Replace, &out);
    return out;
}

namespace {

// The length of the UTF-8 sequence that b starts, or 0 when b cannot
// start one.
int SequenceLength(unsigned char b)
{
    if (b < 0x80) return 1;
    // C0 and C1 could start only overlong forms, so they are refused here, and the later
    // shortest-form test can pass every length below 3.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

bool Utf8ToUtf16(const std::string& text, std::u16string* out, UnpairedSurrogate unpaired)
{
    out->clear();
    // No sequence gives more units than it has bytes (four bytes give two), so the string does not
    // grow while it is filled.
    out->reserve(text.size());
    bool valid = true;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = SequenceLength(lead);
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        int taken = 1;
        // Stops before the first byte that is no continuation, which then starts the next
        // sequence: E2 82 41 gives one U+FFFD and then 'A'.
        while (length > 1 && taken < length && i + taken < text.size()
               && (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
            ++taken;
        }
        // Overlong forms and surrogates are as invalid as a short sequence.
        const bool whole = length > 0 && taken == length;
        const bool shortest = length < 3 || (length == 3 && cp >= 0x800) || (length == 4 && cp >= 0x10000);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        // The upper bound is still needed after the lead byte check: F4 90 80 80 is well formed
        // but decodes to 0x110000.
        if (!whole || !shortest || surrogate || cp > 0x10FFFF) {
            valid = false;
            // A kept surrogate still makes the result false, so a caller using Keep cannot read
            // false as a sign that something was replaced.
            const bool keep = whole && surrogate && unpaired == UnpairedSurrogate::Keep;
            out->push_back(keep ? static_cast<char16_t>(cp) : u'\uFFFD');
            i += static_cast<std::size_t>(taken);
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00.
            out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(taken);
    }
    return valid;
}

}  // namespace qn
