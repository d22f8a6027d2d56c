// Text helpers: searches that step over double-byte characters, and the
// conversions between UTF-8 (the program's own texts on every platform) and
// UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace qn {

constexpr unsigned CP_JAPANESE = 932;
constexpr unsigned CP_UTF8_TEXT = 65001;

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
// Windows drops a dot at the end of a name: "data." opens "data".
constexpr bool TRAILING_DOT_KEPT = false;
#else
constexpr char PATH_SEPARATOR = '/';
constexpr bool TRAILING_DOT_KEPT = true;
#endif

// The code page that texts of this process are in: UTF-8 on every platform.
// The Windows build speaks to the system through its wide (UTF-16)
// functions, whatever the system's ANSI code page is; CP932 is met only
// where bytes are stored (platform/FileText.h).
unsigned ProcessCodePage();

// True when b starts a double-byte character in the code page (CP932:
// 0x81-0x9F and 0xE0-0xFC). Never true for UTF-8, whose trail bytes are
// all 0x80 or above and so never look like '\\', '/' or '.'.
bool IsLeadByte(unsigned char b, unsigned codePage);

// Position of the last single-byte character c in text, or npos. A byte
// equal to c that is the second byte of a double-byte character is skipped.
std::size_t FindLastChar(const std::string& text, char c, unsigned codePage);

// UTF-8 text for the console with its control characters made visible: \n, \r,
// \t, and \xHH for the other C0 bytes and DEL; the UTF-8 C1 characters
// U+0080 to U+009F (some terminals obey them) as \u0080 to \u009f.
// Everything else, double-byte characters included, is left as it is.
std::string EscapeControlCharacters(const std::string& text);

// What UTF-16 to UTF-8 makes of a surrogate without its partner.
enum class UnpairedSurrogate {
    Replace,  // U+FFFD
    // Its own three bytes (ED A0 80 to ED BF BF), which are no valid UTF-8:
    // the text cannot be taken for another, valid one (a file name with
    // U+FFFD in that place may exist).
    Keep,
};

namespace detail {
// The next code point of units from *i, which moves past it.
template <typename Unit>
char32_t NextCodePoint(const Unit* units, std::size_t count, std::size_t* i, UnpairedSurrogate unpaired)
{
    const char32_t unit = static_cast<char16_t>(units[(*i)++]);
    if (unit >= 0xD800 && unit <= 0xDBFF && *i < count) {
        const char32_t low = static_cast<char16_t>(units[*i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF && unpaired == UnpairedSurrogate::Replace) return 0xFFFD;
    return unit;
}
// The bytes of cp in UTF-8 (1 to 4); PutUtf8 writes them at out.
std::size_t Utf8Size(char32_t cp);
std::size_t PutUtf8(char32_t cp, char* out);
}  // namespace detail

// count UTF-16 units (char16_t; wchar_t on Windows) as UTF-8 in *out, which
// is sized once, exactly, before it is written: the text may be a password,
// and a string that grows frees partial copies of it unwiped.
template <typename Unit>
void Utf16ToUtf8(const Unit* units, std::size_t count, UnpairedSurrogate unpaired, std::string* out)
{
    std::size_t size = 0;
    for (std::size_t i = 0; i < count;) size += detail::Utf8Size(detail::NextCodePoint(units, count, &i, unpaired));
    out->assign(size, '\0');
    std::size_t at = 0;
    for (std::size_t i = 0; i < count;) at += detail::PutUtf8(detail::NextCodePoint(units, count, &i, unpaired), &(*out)[at]);
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16. False when text is not valid UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF); *out
// then holds the text with U+FFFD for each invalid sequence, except that
// with UnpairedSurrogate::Keep the three bytes of a surrogate give it back.
bool Utf8ToUtf16(const std::string& text, std::u16string* out,
                 UnpairedSurrogate unpaired = UnpairedSurrogate::Replace);

}  // namespace qn
