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

Bytes BuildFile(const FileSpec& spec)
{
    const bool embedded = spec.version == "0200";
    Bytes key = KeyMaterialOf(embedded ? spec.embedded : spec.password);
    key.resize(KeyLengthOf(spec.cipherCode));

    Bytes file(spec.version.begin(), spec.version.end());
    if (embedded) {
        file.push_back(static_cast<uint8_t>(spec.count >= 0 ? spec.count : static_cast<int>(spec.embedded.size())));
        for (std::size_t i = 0; i < spec.embedded.size(); ++i) {
            file.push_back(static_cast<uint8_t>(spec.embedded[i]));
            file.push_back(static_cast<uint8_t>((3 * i) & 0x3F));
            file.push_back(static_cast<uint8_t>((3 * i + 1) & 0x3F));
        }
    }
    file.insert(file.end(), spec.cipherCode.begin(), spec.cipherCode.end());
    file.push_back(static_cast<uint8_t>(spec.kind));
    file.push_back(static_cast<uint8_t>(spec.extension.size()));
    file.insert(file.end(), spec.extension.begin(), spec.extension.end());
    file.insert(file.end(), spec.iv.begin(), spec.iv.end());

    Bytes padded = spec.plaintext;
    const int pad = static_cast<int>((16 - padded.size() % 16) % 16);
    padded.resize(padded.size() + static_cast<std::size_t>(pad), 0);
    Bytes body = EvpAesCbc(key, spec.iv.data(), true, padded);

    Bytes message = spec.kind == 2 ? key : body;
    message.insert(message.end(), spec.salt.begin(), spec.salt.end());
    Bytes tag = OpenSslHmacSha1(key, message);

    file.insert(file.end(), spec.salt.begin(), spec.salt.begin() + 2);
    file.insert(file.end(), tag.begin(), tag.end());
    file.insert(file.end(), spec.salt.begin() + 2, spec.salt.end());
    file.push_back(static_cast<uint8_t>(spec.padCount >= 0 ? spec.padCount : pad));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Layout LayoutOf(const Bytes& file)
{
    Layout at;
    at.E = (file[0] == '0' && file[1] == '2') ? 5 + 3 * std::size_t(file[4]) : 4;
    at.T = at.E + 20 + file[at.E + 3];
    at.B = at.T + 25;
    return at;
}

}  // namespace qn_engine_test
