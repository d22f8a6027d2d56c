// OpenSSL's libcrypto as an independent peer of our primitives. Test-only:
// linked into crypto_tests and crypto_bench, never into qn_crypto.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "crypto/Digest.h"

// AES-128/256-CBC without padding (whole blocks), as EVP does it.
inline std::vector<uint8_t> EvpAesCbc(const std::vector<uint8_t>& key, const uint8_t iv[16], bool encrypt,
                                      const std::vector<uint8_t>& in)
{
    // Only a 16-byte key selects AES-128. Any other size takes the AES-256 cipher, which reads 32
    // key bytes, so the key must hold exactly 16 or 32.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One block more than the input, the most EVP asks for beyond it; the resize below cuts the
    // result to the bytes really written.
    std::vector<uint8_t> out(in.size() + 16);
    int n = 0, tail = 0;
    // Padding has to be off before the final call, or encryption would append a block and
    // decryption would try to strip one. With padding off the final call adds no bytes and fails
    // if the input was not whole blocks, which turns ok false.
    bool ok = ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // A failure of any step gives an empty vector, so a comparison with a non-empty expectation
    // fails instead of matching partial output.
    out.resize(ok ? static_cast<std::size_t>(n + tail) : 0);
    return out;
}

inline const EVP_MD* EvpMdOf(uint32_t algorithm)
{
    switch (algorithm) {
    case DIGEST_SHA1: return EVP_sha1();
    case DIGEST_SHA224: return EVP_sha224();
    case DIGEST_SHA256: return EVP_sha256();
    case DIGEST_SHA384: return EVP_sha384();
    case DIGEST_SHA512: return EVP_sha512();
    default: return nullptr;
    }
}

inline std::vector<uint8_t> EvpDigest(uint32_t algorithm, const uint8_t* data, std::size_t n)
{
    std::vector<uint8_t> md(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    // A failed call leaves length 0 and so an empty digest, which equals no real one.
    if (EVP_Digest(data, n, md.data(), &len, EvpMdOf(algorithm), nullptr) != 1) len = 0;
    md.resize(len);
    return md;
}

inline std::vector<uint8_t> OpenSslHmac(uint32_t algorithm, const std::vector<uint8_t>& key,
                                        const std::vector<uint8_t>& data)
{
    static const uint8_t kNothing[1] = {0};  // OpenSSL wants a pointer even for empty input
    std::vector<uint8_t> mac(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (!HMAC(EvpMdOf(algorithm), key.empty() ? kNothing : key.data(), static_cast<int>(key.size()),
              data.empty() ? kNothing : data.data(), data.size(), mac.data(), &len))
        len = 0;
    mac.resize(len);
    return mac;
}

inline std::vector<uint8_t> OpenSslHmacSha1(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data)
{
    return OpenSslHmac(DIGEST_SHA1, key, data);
}
