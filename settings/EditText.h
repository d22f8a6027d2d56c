// The text of a protected file as the editor shows it, and back: which
// encoding and which line ends the plain bytes have, their UTF-16 text with
// CRLF line ends (what a Windows edit control holds), and the bytes of an
// edited text in the file's own encoding and line ends. Portable, so that
// every rule is tested on every platform; Shift-JIS goes through the
// platform's converter (platform/FileText.h).
//
// Everything here is plaintext: every buffer is wiped when it dies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "crypto/Wipe.h"
#include "crypto/Secret.h"

namespace qn {

// The largest plain text the editor opens. Larger files are decrypted to a
// file instead.
constexpr std::size_t MAX_EDIT_TEXT_BYTES = 8 * 1024 * 1024;

enum class TextEncoding {
    Utf8,        // no byte-order mark (text of ASCII alone included)
    Utf8Bom,
    Utf16Le,     // with its byte-order mark
    Utf16Be,     // with its byte-order mark
    ShiftJis,    // CP932: bytes that are no valid UTF-8 but valid CP932
};

enum class LineEnd { CrLf, Lf, Cr };

struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    // What a line break is written as: the most frequent line end of the
    // file (CRLF before LF before CR when they are as frequent), CRLF for a
    // file without one.
    LineEnd lineEnd = LineEnd::CrLf;
    // The file has more than one kind; a saved change writes them all as
    // lineEnd.
    bool mixedLineEnds = false;
};

// The names the status line shows ("UTF-8", "Shift-JIS", "CRLF").
const char* EncodingName(TextEncoding encoding);
const char* LineEndName(LineEnd lineEnd);

// UTF-16 units holding plaintext, wiped when they die or are allocated
// again; never grown in place.
class SecretUnits {
public:
    SecretUnits() = default;
    ~SecretUnits() { Clear(); }
    SecretUnits(const SecretUnits&) = delete;
    SecretUnits& operator=(const SecretUnits&) = delete;

    // n zero units (and room for one more, a terminating zero); false, and
    // empty, without the memory.
    bool Allocate(std::size_t n)
    {
        Clear();
        m_units.reset(new (std::nothrow) char16_t[n + 1]());
        if (!m_units) return false;
        m_size = m_capacity = n;
        return true;
    }
    // Keeps the first n units (n <= size()); the rest is wiped.
    void Shrink(std::size_t n)
    {
        if (n >= m_size) return;
        SecureWipe(m_units.get() + n, (m_size - n) * sizeof(char16_t));
        m_size = n;
    }
    void Clear()
    {
        if (m_units) SecureWipe(m_units.get(), (m_capacity + 1) * sizeof(char16_t));
        m_units.reset();
        m_size = m_capacity = 0;
    }
    char16_t* data() { return m_units.get(); }
    const char16_t* data() const { return m_units.get(); }
    std::size_t size() const { return m_size; }

private:
    std::unique_ptr<char16_t[]> m_units;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

enum class TextOpenResult {
    Ok,
    TooLarge,  // more than MAX_EDIT_TEXT_BYTES
    NotText,   // a NUL character, or bytes that are text in none of the encodings
    NoMemory,
};

// Where an edited text cannot be written in the file's encoding.
struct Unencodable {
    char32_t character = 0;  // an unpaired surrogate is itself
    std::size_t line = 0;    // from 1
};

enum class TextSaveResult { Ok, Unencodable, NoMemory };

// The refusal of a save: the line, the character (and its code) and the
// encoding, in the user's language.
std::string UnencodableMessage(const Unencodable& where, TextEncoding encoding);

// One opened text: the plain bytes it was opened from and what they are.
class EditText {
public:
    // Reads the plain bytes (which it keeps: they are what an unchanged
    // text saves as). On any result but Ok nothing is kept.
    TextOpenResult Open(SecretBytes plain);

    const TextFormat& Format() const { return m_format; }
    // The text for the edit control: UTF-16, CRLF line ends, no byte-order
    // mark, terminated by a zero unit (not counted).
    const SecretUnits& Text() const { return m_text; }
    // The edit control holds the text now: the copy here goes.
    void ReleaseText() { m_text.Clear(); }

    // The bytes to save for text[0, n) (UTF-16 as an edit control holds it;
    // CRLF, a lone CR and a lone LF are each a line break): in the file's
    // encoding, with its byte-order mark, every line break as the format's
    // line end. A text that is what Open gave gives back the very bytes
    // opened. On Unencodable, *where says the first character that the
    // encoding cannot hold, and *out is empty.
    TextSaveResult Encode(const char16_t* text, std::size_t n, SecretBytes* out, Unencodable* where) const;
    // The file now holds bytes (as Encode made them): they are what an
    // unchanged text saves as from now on.
    void Saved(SecretBytes bytes) { m_plain = std::move(bytes); }

private:
    SecretBytes m_plain;
    SecretUnits m_text;
    TextFormat m_format;
};

// What plain[0, n) is, and its text for the edit control (UTF-16, CRLF
// line ends, no byte-order mark). On any result but Ok *text is empty.
TextOpenResult ReadText(const uint8_t* plain, std::size_t n, TextFormat* format, SecretUnits* text);

}  // namespace qn
