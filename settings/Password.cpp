/*
 * Makes random passwords and checks given ones. CheckPassword reports the first fault it meets,
 * and TypedPasswordRefusal turns that into a translated message. MakeRandomPassword does not go
 * through the check, so a length below 8 yields a password that CheckPassword refuses.
 */
#include "settings/Password.h"

#include <vector>

#include "crypto/Wipe.h"
#include "platform/Language.h"

namespace qn {

const char* const MSG_PASSWORD_NOT_CP932 = N_("The password has characters that Shift-JIS cannot hold.");
const char* const MSG_PASSWORD_TOO_SHORT = N_("The password must have at least 8 characters.");
const char* const MSG_PASSWORD_TOO_LONG = N_("The password must have at most 32 characters.");
const char* const MSG_PASSWORD_CONTROL =
    N_("The password has a control character (a tab or a line break, say), which cannot be typed again.");
const char* const MSG_PASSWORDS_DIFFER = N_("The passwords do not match.");
const char* const MSG_NO_RANDOM = N_("Cannot generate a password: no random numbers are available.");
const char* const WHY_PASSWORD_SHORT = N_("the password must be 8 to 32 bytes long, not %s");
const char* const WHY_PASSWORD_LONG = N_("the password is longer than 32 bytes");
const char* const WHY_PASSWORD_CONTROL = N_("the password has a control character, which cannot be typed");

char PasswordCharacter(uint8_t randomByte)
{
    // The offsets below lead to ASCII codes: byte 0xCA masks to 10, and 10 + 55 is 65, "A".
    const int v = randomByte & 0x3F;
    if (v < 10) return static_cast<char>(v + 48);
    if (v < 36) return static_cast<char>(v + 55);
    if (v < 62) return static_cast<char>(v + 61);
    return static_cast<char>(v - 14);
}

int MakeRandomPassword(int nLength, RandomSource random, std::string* out)
{
    // Comes before the length test, so that a zero length also clears the old password.
    WipeString(out);
    if (nLength <= 0) return 0;
    const std::size_t n = static_cast<std::size_t>(nLength);
    // Secret: the random bytes are the password in another spelling.
    std::vector<uint8_t> bytes(n);
    int result = -1;
    if (random(bytes.data(), n)) {
        // Room for all characters at once: a reallocation while appending would leave part of the
        // password in freed memory.
        out->reserve(n);
        for (uint8_t b : bytes) out->push_back(PasswordCharacter(b));
        result = 0;
    }
    SecureWipe(bytes.data(), bytes.size());
    return result;
}

bool HasControlCharacter(const std::string& text)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and count as
    // control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

PasswordFault CheckPassword(const std::string& cp932, bool inCp932, std::size_t maxBytes, PasswordUse use)
{
    if (!inCp932) return PasswordFault::NotCp932;
    // Ahead of the length tests, so a three-byte password with a tab is refused for the tab.
    if (use == PasswordUse::Write && HasControlCharacter(cp932)) return PasswordFault::ControlCharacter;
    if (cp932.size() < MIN_PASSWORD_BYTES) return PasswordFault::TooShort;
    if (cp932.size() > maxBytes) return PasswordFault::TooLong;
    return PasswordFault::None;
}

const char* TypedPasswordRefusal(const std::string& cp932, bool inCp932, PasswordUse use)
{
    switch (CheckPassword(cp932, inCp932, MAX_WINDOW_PASSWORD_BYTES, use)) {
    case PasswordFault::None: return nullptr;
    case PasswordFault::NotCp932: return Tr(MSG_PASSWORD_NOT_CP932);
    case PasswordFault::ControlCharacter: return Tr(MSG_PASSWORD_CONTROL);
    case PasswordFault::TooShort: return Tr(MSG_PASSWORD_TOO_SHORT);
    case PasswordFault::TooLong: return Tr(MSG_PASSWORD_TOO_LONG);
    }
    // Reached only by a value outside the enumerators; null here would mean the password is taken.
    return Tr(MSG_PASSWORD_TOO_SHORT);
}

}  // namespace qn
