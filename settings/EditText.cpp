#include "settings/EditText.h"

#include <cstdio>
#include <cstring>

#include "platform/FileText.h"
#include "platform/Language.h"
#include "platform/Text.h"

namespace qn {

namespace {

const uint8_t UTF8_BOM[] = {0xEF, 0xBB, 0xBF};
const uint8_t UTF16LE_BOM[] = {0xFF, 0xFE};
const uint8_t UTF16BE_BOM[] = {0xFE, 0xFF};

bool StartsWith(const uint8_t* data, std::size_t n, const uint8_t* prefix, std::size_t length)
{
    return n >= length && std::memcmp(data, prefix, length) == 0;
}

bool IsHighSurrogate(char32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The next character of valid UTF-8 at data[*i, n), *i moved past it; false
// for an invalid sequence (stray or missing continuation bytes, overlong
// forms, surrogates, beyond U+10FFFF).
bool NextUtf8(const uint8_t* data, std::size_t n, std::size_t* i, char32_t* cp)
{
    const uint8_t b = data[*i];
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80) {
        *cp = b;
        ++*i;
        return true;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        return false;
    }
    if (n - *i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        const uint8_t t = data[*i + k];
        if ((t & 0xC0) != 0x80) return false;
        c = (c << 6) | (t & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    *cp = c;
    *i += length;
    return true;
}

bool IsValidUtf8(const uint8_t* data, std::size_t n)
{
    char32_t cp = 0;
    for (std::size_t i = 0; i < n;)
        if (!NextUtf8(data, n, &i, &cp)) return false;
    return true;
}

// Valid UTF-8 (checked) to UTF-16 units.
bool DecodeUtf8(const uint8_t* data, std::size_t n, SecretUnits* units)
{
    // Never more units than bytes.
    if (!units->Allocate(n)) return false;
    std::size_t at = 0;
    char32_t cp = 0;
    for (std::size_t i = 0; i < n;) {
        NextUtf8(data, n, &i, &cp);
        if (cp >= 0x10000) {
            units->data()[at++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units->data()[at++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units->data()[at++] = static_cast<char16_t>(cp);
        }
    }
    units->Shrink(at);
    return true;
}

// UTF-16 of either byte order to units; false for an odd length.
TextOpenResult DecodeUtf16(const uint8_t* data, std::size_t n, bool bigEndian, SecretUnits* units)
{
    if (n % 2 != 0) return TextOpenResult::NotText;
    if (!units->Allocate(n / 2)) return TextOpenResult::NoMemory;
    for (std::size_t k = 0; k < n / 2; ++k) {
        const unsigned first = data[2 * k];
        const unsigned second = data[2 * k + 1];
        units->data()[k] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return TextOpenResult::Ok;
}

// Every surrogate in its pair.
bool SurrogatesPaired(const char16_t* u, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (IsHighSurrogate(u[i]) && i + 1 < n && IsLowSurrogate(u[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(u[i]) || IsLowSurrogate(u[i])) {
            return false;
        }
    }
    return true;
}

// The line break at u[i] (CRLF, CR or LF): its length in units, or 0.
std::size_t BreakAt(const char16_t* u, std::size_t n, std::size_t i)
{
    if (u[i] == u'\r') return i + 1 < n && u[i + 1] == u'\n' ? 2 : 1;
    return u[i] == u'\n' ? 1 : 0;
}

// text[0, n) with every line break as lineEnd.
bool WithLineEnds(const char16_t* text, std::size_t n, LineEnd lineEnd, SecretUnits* out)
{
    const std::size_t breakUnits = lineEnd == LineEnd::CrLf ? 2 : 1;
    std::size_t size = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t b = BreakAt(text, n, i);
        size += b != 0 ? breakUnits : 1;
        i += b != 0 ? b : 1;
    }
    if (!out->Allocate(size)) return false;
    char16_t* p = out->data();
    for (std::size_t i = 0; i < n;) {
        const std::size_t b = BreakAt(text, n, i);
        if (b == 0) {
            *p++ = text[i++];
            continue;
        }
        if (lineEnd != LineEnd::Lf) *p++ = u'\r';
        if (lineEnd != LineEnd::Cr) *p++ = u'\n';
        i += b;
    }
    return true;
}

TextFormat LineEndsOf(const char16_t* u, std::size_t n, TextEncoding encoding)
{
    std::size_t counts[3] = {0, 0, 0};  // CRLF, LF, CR
    for (std::size_t i = 0; i < n;) {
        const std::size_t b = BreakAt(u, n, i);
        if (b == 2) ++counts[0];
        else if (b == 1) ++counts[u[i] == u'\n' ? 1 : 2];
        i += b != 0 ? b : 1;
    }
    TextFormat format;
    format.encoding = encoding;
    int best = 0;
    for (int k = 1; k < 3; ++k)
        if (counts[k] > counts[best]) best = k;
    format.lineEnd = best == 0 ? LineEnd::CrLf : best == 1 ? LineEnd::Lf : LineEnd::Cr;
    format.mixedLineEnds = (counts[0] != 0) + (counts[1] != 0) + (counts[2] != 0) > 1;
    return format;
}

std::size_t LineOf(const char16_t* text, std::size_t at)
{
    std::size_t line = 1;
    for (std::size_t i = 0; i < at;) {
        const std::size_t b = BreakAt(text, at, i);
        // A CR just before at, with its LF at at, is still one break.
        if (b != 0) ++line;
        i += b != 0 ? b : 1;
    }
    return line;
}

// The first character of text[0, n) that CP932 cannot hold; false when
// there is none.
bool FindUncodable932(const char16_t* text, std::size_t n, Unencodable* where)
{
    char bytes[4];
    std::size_t written = 0;
    std::size_t line = 1;
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start;
        while (end < n && BreakAt(text, n, end) == 0) ++end;
        // Whole lines first: the characters of a line only when it fails.
        SecretBytes lineBytes;
        const bool whole = end == start || (lineBytes.Allocate(2 * (end - start)) &&
                                            Utf16ToCp932(text + start, end - start,
                                                         reinterpret_cast<char*>(lineBytes.data()), &written));
        if (!whole) {
            for (std::size_t i = start; i < end;) {
                const std::size_t at = i;
                const char32_t cp = detail::NextCodePoint(text, end, &i, UnpairedSurrogate::Keep);
                // CP932 has no character beyond the first plane.
                if (i - at == 2 || !Utf16ToCp932(text + at, 1, bytes, &written)) {
                    SecureWipe(bytes, sizeof bytes);
                    where->character = cp;
                    where->line = line;
                    return true;
                }
            }
        }
        SecureWipe(bytes, sizeof bytes);
        if (end == n) break;
        start = end + BreakAt(text, n, end);
        ++line;
    }
    return false;
}

// The first unpaired surrogate, which no Unicode encoding holds.
bool FindUnpairedSurrogate(const char16_t* text, std::size_t n, Unencodable* where)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            where->character = text[i];
            where->line = LineOf(text, i);
            return true;
        }
    }
    return false;
}

TextSaveResult EncodeUnicode(const SecretUnits& units, TextEncoding encoding, SecretBytes* out)
{
    const char16_t* u = units.data();
    const std::size_t n = units.size();
    if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
        if (!out->Allocate(2 + 2 * n)) return TextSaveResult::NoMemory;
        const bool big = encoding == TextEncoding::Utf16Be;
        uint8_t* p = out->data();
        std::memcpy(p, big ? UTF16BE_BOM : UTF16LE_BOM, 2);
        for (std::size_t k = 0; k < n; ++k) {
            p[2 + 2 * k + (big ? 1 : 0)] = static_cast<uint8_t>(u[k] & 0xFF);
            p[2 + 2 * k + (big ? 0 : 1)] = static_cast<uint8_t>(u[k] >> 8);
        }
        return TextSaveResult::Ok;
    }
    const std::size_t bom = encoding == TextEncoding::Utf8Bom ? sizeof UTF8_BOM : 0;
    std::size_t size = bom;
    for (std::size_t i = 0; i < n;) size += detail::Utf8Size(detail::NextCodePoint(u, n, &i, UnpairedSurrogate::Keep));
    if (!out->Allocate(size)) return TextSaveResult::NoMemory;
    if (bom != 0) std::memcpy(out->data(), UTF8_BOM, bom);
    char* p = reinterpret_cast<char*>(out->data()) + bom;
    for (std::size_t i = 0; i < n;) p += detail::PutUtf8(detail::NextCodePoint(u, n, &i, UnpairedSurrogate::Keep), p);
    return TextSaveResult::Ok;
}

}  // namespace

const char* EncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return "UTF-8 BOM";
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
    case TextEncoding::ShiftJis: return "Shift-JIS";
    }
    return "";
}

const char* LineEndName(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf: return "CRLF";
    case LineEnd::Lf: return "LF";
    case LineEnd::Cr: return "CR";
    }
    return "";
}

std::string UnencodableMessage(const Unencodable& where, TextEncoding encoding)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(where.character));
    // An unpaired surrogate has no glyph of its own.
    const bool surrogate = where.character >= 0xD800 && where.character <= 0xDFFF;
    std::string glyph(4, '\0');
    glyph.resize(detail::PutUtf8(surrogate ? 0xFFFD : where.character, &glyph[0]));
    std::string text = Tr("Line %s has the character \"%s\" (%s), which %s cannot hold. The file was not saved.");
    std::size_t from = 0;
    for (const std::string& value : {std::to_string(where.line), glyph, std::string(code),
                                     std::string(EncodingName(encoding))}) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

TextOpenResult ReadText(const uint8_t* plain, std::size_t n, TextFormat* format, SecretUnits* text)
{
    text->Clear();
    if (n > MAX_EDIT_TEXT_BYTES) return TextOpenResult::TooLarge;
    if (n > 0 && plain == nullptr) return TextOpenResult::NotText;
    SecretUnits units;
    TextEncoding encoding = TextEncoding::Utf8;
    TextOpenResult result = TextOpenResult::Ok;
    const bool utf16le = StartsWith(plain, n, UTF16LE_BOM, 2);
    if (utf16le || StartsWith(plain, n, UTF16BE_BOM, 2)) {
        encoding = utf16le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
        result = DecodeUtf16(plain + 2, n - 2, !utf16le, &units);
        if (result == TextOpenResult::Ok && !SurrogatesPaired(units.data(), units.size())) result = TextOpenResult::NotText;
    } else if (n > 0 && std::memchr(plain, 0, n) != nullptr) {
        // A NUL byte is binary data outside UTF-16.
        result = TextOpenResult::NotText;
    } else if (StartsWith(plain, n, UTF8_BOM, sizeof UTF8_BOM)) {
        encoding = TextEncoding::Utf8Bom;
        if (!IsValidUtf8(plain + 3, n - 3)) result = TextOpenResult::NotText;
        else if (!DecodeUtf8(plain + 3, n - 3, &units)) result = TextOpenResult::NoMemory;
    } else if (IsValidUtf8(plain, n)) {
        if (!DecodeUtf8(plain, n, &units)) result = TextOpenResult::NoMemory;
    } else {
        encoding = TextEncoding::ShiftJis;
        std::size_t got = 0;
        if (!units.Allocate(n)) result = TextOpenResult::NoMemory;
        else if (!Cp932ToUtf16(reinterpret_cast<const char*>(plain), n, units.data(), &got)) result = TextOpenResult::NotText;
        else units.Shrink(got);
    }
    if (result != TextOpenResult::Ok) return result;
    for (std::size_t k = 0; k < units.size(); ++k)
        if (units.data()[k] == 0) return TextOpenResult::NotText;
    *format = LineEndsOf(units.data(), units.size(), encoding);
    return WithLineEnds(units.data(), units.size(), LineEnd::CrLf, text) ? TextOpenResult::Ok : TextOpenResult::NoMemory;
}

TextOpenResult EditText::Open(SecretBytes plain)
{
    m_plain.Clear();
    const TextOpenResult result = ReadText(plain.data(), plain.size(), &m_format, &m_text);
    if (result == TextOpenResult::Ok) m_plain = std::move(plain);
    return result;
}

TextSaveResult EditText::Encode(const char16_t* text, std::size_t n, SecretBytes* out, Unencodable* where) const
{
    out->Clear();
    {
        // The text as opened, when it is still that, saves as the very bytes
        // it was opened from (whatever mix of line ends, or which of two
        // Shift-JIS forms of one character, they have).
        TextFormat format;
        SecretUnits opened;
        if (ReadText(m_plain.data(), m_plain.size(), &format, &opened) == TextOpenResult::Ok && opened.size() == n &&
            (n == 0 || std::memcmp(opened.data(), text, n * sizeof(char16_t)) == 0)) {
            if (!out->Allocate(m_plain.size())) return TextSaveResult::NoMemory;
            if (!m_plain.empty()) std::memcpy(out->data(), m_plain.data(), m_plain.size());
            return TextSaveResult::Ok;
        }
    }
    if (FindUnpairedSurrogate(text, n, where)) return TextSaveResult::Unencodable;
    if (m_format.encoding == TextEncoding::ShiftJis && FindUncodable932(text, n, where))
        return TextSaveResult::Unencodable;
    SecretUnits units;
    if (!WithLineEnds(text, n, m_format.lineEnd, &units)) return TextSaveResult::NoMemory;
    if (m_format.encoding != TextEncoding::ShiftJis) return EncodeUnicode(units, m_format.encoding, out);
    std::size_t written = 0;
    if (!out->Allocate(2 * units.size())) return TextSaveResult::NoMemory;
    if (!Utf16ToCp932(units.data(), units.size(), reinterpret_cast<char*>(out->data()), &written)) {
        // Found above; only a converter that disagrees with itself lands here.
        out->Clear();
        where->character = 0;
        where->line = 1;
        return TextSaveResult::Unencodable;
    }
    out->Shrink(written);
    return TextSaveResult::Ok;
}

}  // namespace qn
