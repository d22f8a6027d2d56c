// Fuzz target: the settings file decoder. Whatever it accepts must encode
// and decode again to the same folder and cipher; whatever folder and
// cipher are encoded must decode to themselves.
#include <cstring>
#include <string>
#include <vector>

#include "settings/SettingsCodec.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);

    // The bytes as a settings file.
    std::string folder = "unchanged";
    int32_t cipher = -7;
    if (qn::DecodeSettings(bytes, &folder, &cipher)) {
        std::string again;
        int32_t cipherAgain = 0;
        QN_FUZZ_CHECK(qn::DecodeSettings(qn::EncodeSettings(folder, cipher), &again, &cipherAgain));
        QN_FUZZ_CHECK(again == folder && cipherAgain == cipher);
    } else {
        QN_FUZZ_CHECK(folder == "unchanged" && cipher == -7);
    }

    // The bytes as a folder (all but the last four) and a cipher.
    if (size >= 4) {
        const std::string text(reinterpret_cast<const char*>(data), size - 4);
        int32_t value = 0;
        std::memcpy(&value, data + size - 4, 4);
        std::vector<uint8_t> encoded = qn::EncodeSettings(text, value);
        std::string decoded;
        int32_t decodedCipher = 0;
        QN_FUZZ_CHECK(qn::DecodeSettings(encoded, &decoded, &decodedCipher));
        QN_FUZZ_CHECK(decoded == text && decodedCipher == value);
        // A file cut short anywhere is refused, never read past its end.
        encoded.pop_back();
        QN_FUZZ_CHECK(!qn::DecodeSettings(encoded, &decoded, &decodedCipher));
    }
    return 0;
}
