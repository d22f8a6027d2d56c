// The one rule of a password, as every front end and the library take it,
// and the window's refusals in the texts the user reads.
#include <gtest/gtest.h>

#include <string>

#include "settings/Password.h"

namespace {

using qn::PasswordFault;
using qn::PasswordUse;

// The faults have an order, and a password with several gets the first: not CP932, then a control
// character, then the length. "a\tb" is too short as well, but is reported for its tab.
TEST(PasswordRule, OneRuleWithTheFrontEndsMaximum)
{
    const std::size_t line = qn::MAX_COMMAND_LINE_PASSWORD_BYTES;
    const std::size_t window = qn::MAX_WINDOW_PASSWORD_BYTES;
    // Sixteen characters of two bytes each. They just fill the command line's maximum, since the
    // length is counted in bytes.
    const std::string kanji16 = "\x88\xEA\x93\xF1\x8E\x4F\x8E\x6C\x8C\xDC\x98\x5A\x8E\xB5\x94\xAA"
                                "\x8B\xE3\x8F\x5C\x88\xEA\x93\xF1\x8E\x4F\x8E\x6C\x8C\xDC\x98\x5A";  // 32 bytes
    const struct {
        const char* what;
        std::string cp932;
        // Whether the conversion to CP932 worked. When it is false the bytes do not matter:
        // neither the empty string nor the one with a line break is judged by its content.
        bool inCp932;
        // Handed in by the front end, so the same 33 bytes are too long on the command line and
        // accepted in the window.
        std::size_t maxBytes;
        // Write refuses control characters and Read lets them through; the minimum of 8 bytes
        // holds for both. DEL is 7F, above the printable characters, so a test for values below 20
        // hex alone would miss it. The NUL row gives its length of 12, as the literal would
        // otherwise end after "pass".
        PasswordUse use;
        PasswordFault fault;
    } kCases[] = {
        {"7 bytes", "seven77", true, line, PasswordUse::Write, PasswordFault::TooShort},
        {"8 bytes", "eight888", true, line, PasswordUse::Write, PasswordFault::None},
        {"32 bytes", std::string(32, 'p'), true, line, PasswordUse::Write, PasswordFault::None},
        {"33 bytes on the command line", std::string(33, 'p'), true, line, PasswordUse::Write, PasswordFault::TooLong},
        {"33 bytes in the window", std::string(33, 'p'), true, window, PasswordUse::Write, PasswordFault::None},
        {"16 kanji: 32 bytes", kanji16, true, line, PasswordUse::Write, PasswordFault::None},
        {"32 kanji: 64 bytes in the window", kanji16 + kanji16, true, window, PasswordUse::Write,
         PasswordFault::None},
        {"65 bytes in the window", std::string(65, 'p'), true, window, PasswordUse::Write, PasswordFault::TooLong},
        // Looked at first, before the bytes a failed conversion left.
        {"not CP932", "", false, line, PasswordUse::Write, PasswordFault::NotCp932},
        {"not CP932, to read", "pass\nword123", false, line, PasswordUse::Read, PasswordFault::NotCp932},
        // Control characters: before the length, in a password to write.
        {"a line break", "pass\nword123", true, line, PasswordUse::Write, PasswordFault::ControlCharacter},
        {"a tab, short", "a\tb", true, window, PasswordUse::Write, PasswordFault::ControlCharacter},
        {"DEL", "password\x7F", true, line, PasswordUse::Write, PasswordFault::ControlCharacter},
        {"NUL", std::string("pass\0word123", 12), true, line, PasswordUse::Write, PasswordFault::ControlCharacter},
        {"a line break, to read", "pass\nword123", true, line, PasswordUse::Read, PasswordFault::None},
        {"7 bytes, to read", "seven77", true, window, PasswordUse::Read, PasswordFault::TooShort},
        // A trail byte of the code page is no control character: 表 is 95 5C, ソ 83 5C.
        {"trail bytes", "\x95\x5C\x83\x5C\x95\x5C\x83\x5C", true, line, PasswordUse::Write, PasswordFault::None},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(qn::CheckPassword(c.cp932, c.inCp932, c.maxBytes, c.use), c.fault) << c.what;
    }
}

// The maximum is not passed in here: 64 bytes are taken and 65 refused. The text speaks of 32
// characters, which at two bytes each fill those 64 bytes.
TEST(PasswordRule, TheWindowsRefusalsInJapanese)
{
    const struct {
        std::string cp932;
        bool inCp932;
        PasswordUse use;
        const char* text;  // null: taken
    } kCases[] = {
        {"abc", false, PasswordUse::Write, "パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。"},
        {"seven77", true, PasswordUse::Write, "パスワードは8文字以上入力してください"},
        {"seven77", true, PasswordUse::Read, "パスワードは8文字以上入力してください"},
        {std::string(65, 'p'), true, PasswordUse::Write, "パスワードは32文字以内で入力してください"},
        {"pass\tword123", true, PasswordUse::Write,
         "パスワードに制御文字(タブや改行など)が含まれています。入力できないパスワードは使えません。"},
        {"pass\tword123", true, PasswordUse::Read, nullptr},
        {std::string(64, 'p'), true, PasswordUse::Write, nullptr},
    };
    for (const auto& c : kCases) {
        // Null means that the password is taken, and any other value is the text to show.
        const char* got = qn::TypedPasswordRefusal(c.cp932, c.inCp932, c.use);
        // Both sides become strings, because comparing the pointers would compare addresses. Null
        // is replaced first, as a std::string must not be built from it.
        EXPECT_EQ(got ? std::string(got) : "(taken)", c.text ? std::string(c.text) : "(taken)") << c.cp932;
    }
}

}  // namespace
