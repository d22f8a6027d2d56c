// The editor's text model: which encoding and line ends plain bytes have,
// the text the edit control gets, and the bytes an edited text saves as.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/EditText.h"

namespace {

using qn::EditText;
using qn::LineEnd;
using qn::TextEncoding;
using qn::TextOpenResult;
using qn::TextSaveResult;

// Copies by length, so NUL bytes inside a test text survive. An empty string skips the memcpy,
// which must not be given a null pointer even for zero bytes.
qn::SecretBytes Secret(const std::string& bytes)
{
    qn::SecretBytes s;
    s.Allocate(bytes.size());
    if (!bytes.empty()) std::memcpy(s.data(), bytes.data(), bytes.size());
    return s;
}

std::string Bytes(const qn::SecretBytes& s)
{
    return s.empty() ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Takes the size the buffer reports and does not look for a terminator, so a wrong size shows up
// as a wrong text.
std::u16string Units(const qn::SecretUnits& s)
{
    return std::u16string(s.data(), s.size());
}

// What one Encode call gave. The place in where is checked only in rows whose result is
// Unencodable.
struct Saved {
    TextSaveResult result;
    std::string bytes;
    qn::Unencodable where;
};

// Encodes without telling the text that it was saved. The EditText is const here and keeps its
// idea of the unchanged text, so a test can call this several times on one object.
Saved Save(const EditText& text, const std::u16string& edited)
{
    Saved saved{TextSaveResult::Ok, {}, {}};
    qn::SecretBytes out;
    saved.result = text.Encode(edited.data(), edited.size(), &out, &saved.where);
    saved.bytes = Bytes(out);
    return saved;
}

struct ReadCase {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    // The kind that new line ends are written in. A text with no line end at all expects CrLf.
    LineEnd lineEnd;
    bool mixed;
    std::u16string text;  // as the edit control gets it
};

// The UTF-16 rows give their byte count because they hold NULs, and the literal is split after the
// BOM because \xFE followed by A would be read as one longer hex escape. In the little-endian row
// the bytes 3D D8 00 DE are the surrogates D83D DE00, which is U+1F600. For mixed line ends, two
// LF against one CRLF gives LF, and one against one gives CRLF.
const ReadCase READ_CASES[] = {
    // 日本語 / テキスト in Shift-JIS: bytes that are no valid UTF-8.
    {"Shift-JIS, CRLF", "\x93\xFA\x96\x7B\x8C\xEA\r\n\x83\x65\x83\x4C\x83\x58\x83\x67\r\n", TextEncoding::ShiftJis,
     LineEnd::CrLf, false, u"日本語\r\nテキスト\r\n"},
    // Half-width ｱｲ: single bytes that UTF-8 would take for stray
    // continuation bytes.
    {"invalid UTF-8 that is valid Shift-JIS", "\xB1\xB2\n", TextEncoding::ShiftJis, LineEnd::Lf, false, u"ｱｲ\r\n"},
    {"UTF-8 without a BOM, LF", "h\xC3\xA9llo\nw\xC3\xB6rld\n", TextEncoding::Utf8, LineEnd::Lf, false,
     u"héllo\r\nwörld\r\n"},
    {"UTF-8 with a BOM", "\xEF\xBB\xBF\xE6\x97\xA5\xF0\x9F\x98\x80\r\n", TextEncoding::Utf8Bom, LineEnd::CrLf, false,
     u"日😀\r\n"},
    {"ASCII is UTF-8", "plain", TextEncoding::Utf8, LineEnd::CrLf, false, u"plain"},
    {"UTF-16 LE with its BOM", std::string("\xFF\xFE" "A\0\r\0\n\0=\xD8\0\xDE", 12), TextEncoding::Utf16Le,
     LineEnd::CrLf, false, u"A\r\n😀"},
    {"UTF-16 BE with its BOM", std::string("\xFE\xFF\0A\0\n\x65\xE5", 8), TextEncoding::Utf16Be, LineEnd::Lf, false,
     u"A\r\n日"},
    {"CR alone", "a\rb\r", TextEncoding::Utf8, LineEnd::Cr, false, u"a\r\nb\r\n"},
    {"mixed: the most frequent wins", "a\nb\r\nc\n", TextEncoding::Utf8, LineEnd::Lf, true, u"a\r\nb\r\nc\r\n"},
    {"mixed and as frequent: CRLF", "a\nb\r\n", TextEncoding::Utf8, LineEnd::CrLf, true, u"a\r\nb\r\n"},
    {"empty", "", TextEncoding::Utf8, LineEnd::CrLf, false, u""},
    {"BOM alone", "\xEF\xBB\xBF", TextEncoding::Utf8Bom, LineEnd::CrLf, false, u""},
};

// Each row goes through Open and back through Encode on the same object. The control's text has
// CRLF everywhere, whatever the file had, so the file's own line ends have to come from what Open
// kept.
TEST(EditTextTest, ReadsEncodingLineEndsAndTextAndSavesTheSameBytesUnchanged)
{
    for (const ReadCase& c : READ_CASES) {
        EditText text;
        ASSERT_EQ(text.Open(Secret(c.bytes)), TextOpenResult::Ok) << c.what;
        EXPECT_EQ(text.Format().encoding, c.encoding) << c.what;
        EXPECT_EQ(text.Format().lineEnd, c.lineEnd) << c.what;
        EXPECT_EQ(text.Format().mixedLineEnds, c.mixed) << c.what;
        const std::u16string shown = Units(text.Text());
        EXPECT_EQ(shown, c.text) << c.what;
        // Reads one unit past the reported size on purpose: the terminator must be there but must
        // not be counted in size().
        EXPECT_EQ(text.Text().data()[text.Text().size()], u'\0') << c.what << ": terminated for the control";
        // Hands the control's text straight back. For the mixed row "a\nb\r\nc\n" the text alone
        // no longer tells which end was which, yet the first bytes must come back and not a
        // version with LF throughout.
        const Saved saved = Save(text, shown);
        EXPECT_EQ(saved.result, TextSaveResult::Ok) << c.what;
        EXPECT_EQ(saved.bytes, c.bytes) << c.what << ": unchanged, the very bytes";
    }
}

TEST(EditTextTest, RefusesWhatIsNoTextAndWhatIsTooLarge)
{
    // A BOM settles the encoding: the bytes C3 28 alone would pass as Shift-JIS, but after a UTF-8
    // BOM they are refused instead of being tried as another encoding. UTF-16 is refused for an
    // odd byte count, a NUL unit or half a surrogate pair.
    const struct {
        const char* what;
        std::string bytes;
        TextOpenResult result;
    } cases[] = {
        {"a NUL byte", std::string("text\0more", 9), TextOpenResult::NotText},
        {"a NUL byte after a UTF-8 BOM", std::string("\xEF\xBB\xBF" "a\0", 5), TextOpenResult::NotText},
        {"a lone Shift-JIS lead byte at the end", "ok\x81", TextOpenResult::NotText},
        {"neither UTF-8 nor Shift-JIS", "\x80\xFF\xFE", TextOpenResult::NotText},
        {"invalid UTF-8 after its BOM", "\xEF\xBB\xBF\xC3(", TextOpenResult::NotText},
        {"UTF-16 of an odd length", std::string("\xFF\xFE" "A\0B", 5), TextOpenResult::NotText},
        {"UTF-16 with a NUL character", std::string("\xFF\xFE" "A\0\0\0", 6), TextOpenResult::NotText},
        {"UTF-16 with an unpaired surrogate", std::string("\xFF\xFE" "A\0=\xD8", 6), TextOpenResult::NotText},
        {"one byte over the limit", std::string(qn::MAX_EDIT_TEXT_BYTES + 1, 'a'), TextOpenResult::TooLarge},
    };
    for (const auto& c : cases) {
        EditText text;
        EXPECT_EQ(text.Open(Secret(c.bytes)), c.result) << c.what;
        // A refused file must leave no part of its text behind, even where its first bytes were
        // readable, as in "ok\x81".
        EXPECT_EQ(text.Text().size(), 0u) << c.what;
    }
    EditText atLimit;
    // The limit itself is still accepted; the row above with one byte more is the first size
    // refused.
    EXPECT_EQ(atLimit.Open(Secret(std::string(qn::MAX_EDIT_TEXT_BYTES, 'a'))), TextOpenResult::Ok);
}

// Here the edited text differs from the opened one, so the bytes are built anew: every break in it
// is written in the file's one kind, and the BOM is written again only if the file had one.
TEST(EditTextTest, AnEditSavesInTheFilesEncodingAndLineEnds)
{
    // The mixed row opens with two LF and one CRLF, so all three breaks of the edited text are
    // saved as LF, the one that was CRLF included.
    const struct {
        const char* what;
        std::string bytes;
        std::u16string edited;  // as the control holds it; a pasted LF alone is a break too
        std::string saved;
    } cases[] = {
        {"Shift-JIS stays Shift-JIS", "\x93\xFA\r\n", u"日本\r\n", "\x93\xFA\x96\x7B\r\n"},
        {"LF stays LF", "a\nb\n", u"a\r\nb\r\nc\n", "a\nb\nc\n"},
        {"CR stays CR", "a\r", u"a\r\nb", "a\rb"},
        {"a mixed file is written with its most frequent", "a\nb\nc\r\n", u"a\r\nb\r\nc\r\nd", "a\nb\nc\nd"},
        {"no line end becomes CRLF", "one", u"one\r\ntwo", "one\r\ntwo"},
        {"the UTF-8 BOM is kept", "\xEF\xBB\xBFx", u"xé", "\xEF\xBB\xBFx\xC3\xA9"},
        {"UTF-8 without a BOM gets none", "x", u"日", "\xE6\x97\xA5"},
        {"UTF-16 BE keeps its BOM and order", std::string("\xFE\xFF\0A", 4), u"A😀",
         std::string("\xFE\xFF\0A\xD8\x3D\xDE\x00", 8)},
        {"UTF-16 LE with LF", std::string("\xFF\xFE" "a\0\n\0", 6), u"a\r\nb",
         std::string("\xFF\xFE" "a\0\n\0b\0", 8)},
    };
    for (const auto& c : cases) {
        EditText text;
        ASSERT_EQ(text.Open(Secret(c.bytes)), TextOpenResult::Ok) << c.what;
        const Saved saved = Save(text, c.edited);
        EXPECT_EQ(saved.result, TextSaveResult::Ok) << c.what;
        EXPECT_EQ(saved.bytes, c.saved) << c.what;
    }
}

// Encoding stops at a character that has no form in the file's encoding and never puts a similar
// one in its place: é must not become e, nor ¥ the byte 5C.
TEST(EditTextTest, ACharacterTheEncodingCannotHoldIsRefusedWithItsLine)
{
    const struct {
        const char* what;
        std::string bytes;
        std::u16string edited;
        // A whole code point: the units D83D DE00 are reported as U+1F600, while an unpaired
        // surrogate is reported as its own value, D800.
        char32_t character;
        std::size_t line;
    } cases[] = {
        {"an emoji in Shift-JIS", "\x82\xA0\r\n", u"あ\r\n\r\nok 😀 and 🔑", U'😀', 3},
        {"a letter CP932 lacks, no look-alike", "\x82\xA0", u"あ\r\ncafé", U'é', 2},
        {"the yen sign is not the backslash", "\x82\xA0", u"¥", U'¥', 1},
        {"an unpaired surrogate in UTF-8", "x", u"x\nb\xD800", 0xD800, 2},
    };
    for (const auto& c : cases) {
        EditText text;
        ASSERT_EQ(text.Open(Secret(c.bytes)), TextOpenResult::Ok) << c.what;
        const Saved saved = Save(text, c.edited);
        EXPECT_EQ(saved.result, TextSaveResult::Unencodable) << c.what;
        // Nothing is given out even when the text before the character could be encoded, so half a
        // file cannot be written by mistake.
        EXPECT_TRUE(saved.bytes.empty()) << c.what;
        EXPECT_EQ(saved.where.character, c.character) << c.what;
        EXPECT_EQ(saved.where.line, c.line) << c.what;
    }
    // The tests run with the Japanese texts.
    EXPECT_EQ(qn::UnencodableMessage({U'😀', 3}, TextEncoding::ShiftJis),
              "3 行目の文字「😀」(U+1F600) は Shift-JIS で保存できません。ファイルは保存されていません。");
    // An unpaired surrogate has no UTF-8 form, so the message shows U+FFFD (EF BF BD) in its place
    // and still names the real value, U+D800.
    EXPECT_EQ(qn::UnencodableMessage({0xD800, 2}, TextEncoding::Utf8),
              "2 行目の文字「\xEF\xBF\xBD」(U+D800) は UTF-8 で保存できません。ファイルは保存されていません。");
}

TEST(EditTextTest, WhatWasSavedIsWhatAnUnchangedTextSavesAsNext)
{
    // A mixed file: saved once with a change, its line ends are one kind.
    EditText text;
    // One LF and one CRLF are as frequent, so the one kind for later saves is CRLF.
    ASSERT_EQ(text.Open(Secret("a\nb\r\n")), TextOpenResult::Ok);
    qn::SecretBytes out;
    qn::Unencodable where;
    const std::u16string edited = u"a\r\nB\r\n";
    ASSERT_EQ(text.Encode(edited.data(), edited.size(), &out, &where), TextSaveResult::Ok);
    EXPECT_EQ(Bytes(out), "a\r\nB\r\n");
    // Makes the saved bytes the new unchanged state. The buffer is moved away here, so it has to
    // be compared before this call.
    text.Saved(std::move(out));
    EXPECT_EQ(Save(text, edited).bytes, "a\r\nB\r\n");
    // Back to the first text: written in the one kind, not as first opened.
    EXPECT_EQ(Save(text, u"a\r\nb\r\n").bytes, "a\r\nb\r\n");
}

}  // namespace
