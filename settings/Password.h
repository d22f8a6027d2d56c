// Generated passwords: letters and digits drawn from random bytes. The one
// rule of a password the user gives, and its refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qn {

// The character for one random byte. Only its low six bits count: 0-9 give
// "0"-"9", 10-35 "A"-"Z", 36-61 "a"-"z", and 62 and 63 fold onto "0" and
// "1" (so those two come out twice as often as the others).
char PasswordCharacter(uint8_t randomByte);

using RandomSource = bool (*)(void* buffer, std::size_t n);

// *out := nLength characters from fresh bytes of random (empty for 0 or
// less). 0 on success; -1 when the source failed, and *out is then empty:
// nothing but fresh random bytes ever makes a password.
int MakeRandomPassword(int nLength, RandomSource random, std::string* out);

// The one rule of a password that makes a key, for every program and the
// library. Its bytes are those of the Japanese code page (code page 932),
// which make the key on every system: the text must be one that code page
// holds; it has at least MIN_PASSWORD_BYTES of them and at most the front
// end's maximum; and a password to write has no control character (C0 or
// DEL): none can be typed again, and a password file cannot give a line
// break back. A password to read is the file's, whatever it holds, so
// control characters are looked at only in one to write.
constexpr std::size_t MIN_PASSWORD_BYTES = 8;
// The command line's maximum, which the library follows too.
constexpr std::size_t MAX_COMMAND_LINE_PASSWORD_BYTES = 32;
// The window's: its password boxes take 32 characters, and a character of
// the Japanese code page has at most two bytes.
constexpr int WINDOW_PASSWORD_CHARS = 32;
constexpr std::size_t MAX_WINDOW_PASSWORD_BYTES = 2 * WINDOW_PASSWORD_CHARS;

enum class PasswordUse { Read, Write };
enum class PasswordFault { None, NotCp932, ControlCharacter, TooShort, TooLong };

// A control character (C0 or DEL) among the bytes: a trail byte of the
// Japanese code page is never one, so the code page's bytes and UTF-8 text
// are looked at alike.
bool HasControlCharacter(const std::string& text);

// The rule above for a password whose code page 932 bytes are cp932;
// inCp932 false when that code page cannot hold the text (looked at first,
// before the bytes).
PasswordFault CheckPassword(const std::string& cp932, bool inCp932, std::size_t maxBytes, PasswordUse use);

// The refusals of a password (source texts, shown through Tr()), the one
// set of every front end. The window and the password dialogs:
extern const char* const MSG_PASSWORD_NOT_CP932;  // also the command line's
extern const char* const MSG_PASSWORD_TOO_SHORT;
extern const char* const MSG_PASSWORD_TOO_LONG;
extern const char* const MSG_PASSWORD_CONTROL;
extern const char* const MSG_PASSWORDS_DIFFER;    // a new password typed twice, differently
extern const char* const MSG_NO_RANDOM;           // no random numbers for a generated password
// The command line's, after the option that gave the password ("-p: ...");
// WHY_PASSWORD_SHORT takes the length in bytes.
extern const char* const WHY_PASSWORD_SHORT;
// A line read from a file may have been cut short: its length is not told.
extern const char* const WHY_PASSWORD_LONG;
// A line read for a password that holds a control character (a NUL of
// UTF-16 text without its byte-order mark, an ESC of an arrow key).
extern const char* const WHY_PASSWORD_CONTROL;

// Why a password typed in a window is refused, in the user's language, or
// null when it is taken: the rule with the window's maximum.
const char* TypedPasswordRefusal(const std::string& cp932, bool inCp932, PasswordUse use);

}  // namespace qn
