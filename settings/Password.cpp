#include "settings/Password.h"

#include <vector>

#include "crypto/Wipe.h"

namespace qn {

char PasswordCharacter(uint8_t randomByte)
{
    const int v = randomByte & 0x3F;
    if (v < 10) return static_cast<char>(v + 48);
    if (v < 36) return static_cast<char>(v + 55);
    if (v < 62) return static_cast<char>(v + 61);
    return static_cast<char>(v - 14);
}

int MakeRandomPassword(int nLength, RandomSource random, std::string* out)
{
    WipeString(out);
    if (nLength <= 0) return 0;
    const std::size_t n = static_cast<std::size_t>(nLength);
    // Secret: the random bytes are the password in another spelling.
    std::vector<uint8_t> bytes(n);
    int result = -1;
    if (random(bytes.data(), n)) {
        out->reserve(n);
        for (uint8_t b : bytes) out->push_back(PasswordCharacter(b));
        result = 0;
    }
    SecureWipe(bytes.data(), bytes.size());
    return result;
}

}  // namespace qn
