#include "settings/Password.h"

#include <vector>

#include "crypto/Wipe.h"
#include "platform/Language.h"

namespace qn {

const char* const MSG_PASSWORD_NOT_CP932 = N_("The password has characters that Shift-JIS cannot hold.");
const char* const MSG_PASSWORD_TOO_SHORT = N_("The password must have at least 8 characters.");
const char* const MSG_PASSWORDS_DIFFER = N_("The passwords do not match.");
const char* const MSG_NO_RANDOM = N_("Cannot generate a password: no random numbers are available.");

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

const char* TypedPasswordRefusal(std::size_t bytes, bool inCp932)
{
    if (!inCp932) return Tr(MSG_PASSWORD_NOT_CP932);
    if (bytes < MIN_TYPED_PASSWORD_BYTES) return Tr(MSG_PASSWORD_TOO_SHORT);
    return nullptr;
}

}  // namespace qn
