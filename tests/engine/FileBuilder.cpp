/*
 * Builds protected files byte by byte from a recipe, with OpenSSL doing the hashing, encryption
 * and tagging, so the engine can be tried on input it did not write. LayoutOf finds the offsets of
 * the parts again.
 */
#include "tests/engine/FileBuilder.h"

#include "tests/crypto/OpenSslPeer.h"

namespace qn_engine_test {

Bytes KeyMaterialOf(const std::string& password)
{
    return EvpDigest(DIGEST_SHA256, reinterpret_cast<const uint8_t*>(password.data()), password.size());
}

std::size_t KeyLengthOf(const std::string& cipherCode)
{
    return cipherCode == "01" ? 32 : 16;
}

Bytes BuildFile(const FileRecipe& recipe)
{
    const bool embedded = recipe.version == "0200";
    Bytes key = KeyMaterialOf(embedded ? recipe.embedded : recipe.password);
    // Cuts the 32-byte SHA-256 digest to its first 16 bytes unless the cipher code is "01".
    key.resize(KeyLengthOf(recipe.cipherCode));

    Bytes file(recipe.version.begin(), recipe.version.end());
    if (embedded) {
        file.push_back(static_cast<uint8_t>(recipe.count >= 0 ? recipe.count : static_cast<int>(recipe.embedded.size())));
        for (std::size_t i = 0; i < recipe.embedded.size(); ++i) {
            file.push_back(static_cast<uint8_t>(recipe.embedded[i]));
            // Two position bytes follow each password character, wrapping at 64: i = 1 gives 3 and
            // 4, i = 21 gives 63 and 0.
            file.push_back(static_cast<uint8_t>((3 * i) & 0x3F));
            file.push_back(static_cast<uint8_t>((3 * i + 1) & 0x3F));
        }
    }
    file.insert(file.end(), recipe.cipherCode.begin(), recipe.cipherCode.end());
    file.push_back(static_cast<uint8_t>(recipe.kind));
    file.push_back(static_cast<uint8_t>(recipe.extension.size()));
    file.insert(file.end(), recipe.extension.begin(), recipe.extension.end());
    file.insert(file.end(), recipe.iv.begin(), recipe.iv.end());

    Bytes padded = recipe.plaintext;
    // 20 bytes need 12 of padding; the outer % 16 makes 32 bytes need 0 rather than 16.
    const int pad = static_cast<int>((16 - padded.size() % 16) % 16);
    padded.resize(padded.size() + static_cast<std::size_t>(pad), 0);
    Bytes body = EvpAesCbc(key, recipe.iv.data(), true, padded);

    // For kind 2 the tag covers key and salt, not the encrypted body.
    Bytes message = recipe.kind == 2 ? key : body;
    message.insert(message.end(), recipe.salt.begin(), recipe.salt.end());
    Bytes tag = OpenSslHmacSha1(key, message);

    file.insert(file.end(), recipe.salt.begin(), recipe.salt.begin() + 2);
    file.insert(file.end(), tag.begin(), tag.end());
    file.insert(file.end(), recipe.salt.begin() + 2, recipe.salt.end());
    file.push_back(static_cast<uint8_t>(recipe.padCount >= 0 ? recipe.padCount : pad));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Layout LayoutOf(const Bytes& file)
{
    Layout at;
    // With 3 embedded characters and a 3-byte extension, E = 5 + 9 = 14, T = 14 + 20 + 3 = 37 and
    // B = 62.
    at.E = (file[0] == '0' && file[1] == '2') ? 5 + 3 * std::size_t(file[4]) : 4;
    at.T = at.E + 20 + file[at.E + 3];
    at.B = at.T + 25;
    return at;
}

}  // namespace qn_engine_test
