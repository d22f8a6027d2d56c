// Generated passwords: letters and digits drawn from random bytes. The
// rules of a password the user types in a window.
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

// The refusals of a typed password (source texts, shown through Tr()): the
// same in the window and on the command line.
extern const char* const MSG_PASSWORD_NOT_CP932;  // a character the Japanese code page cannot hold
extern const char* const MSG_PASSWORD_TOO_SHORT;
extern const char* const MSG_PASSWORDS_DIFFER;    // a new password typed twice, differently
extern const char* const MSG_NO_RANDOM;           // no random numbers for a generated password

// The least a password typed in a window has: its bytes in the Japanese
// code page, which make the key.
constexpr std::size_t MIN_TYPED_PASSWORD_BYTES = 8;

// Why a password typed in a window is refused, in the user's language:
// inCp932 false when the Japanese code page cannot hold it (looked at
// first), bytes its length in that code page. Null when it is taken.
const char* TypedPasswordRefusal(std::size_t bytes, bool inCp932);

}  // namespace qn
