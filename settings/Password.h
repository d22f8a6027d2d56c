// Generated passwords: letters and digits drawn from random bytes.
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

}  // namespace qn
