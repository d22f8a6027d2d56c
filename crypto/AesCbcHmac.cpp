// The plain order (AesCbcProcess, HmacUpdate) and the dispatch to the
// stitched loop, which gets the digest's state and the HMAC's buffered
// bytes from here.
//
// The stitched loop hashes whole 64-byte SHA blocks straight from the data.
// A header fed before may have left the digest holding part of a block, so
// the first bytes of a call complete that block through HmacUpdate, and the
// loop's SHA blocks start after them: not where an AES group starts. What
// the loop leaves over at the end goes through AesCbcProcess and
// HmacUpdate, which buffer it as they always do.
#include "crypto/AesCbcHmac.h"

#include "crypto/CpuFeatures.h"
#include "crypto/Hardware.h"

namespace {

constexpr uint32_t kShaBlock = 64;
constexpr uint32_t kGroupBytes = 64;  // the AES blocks of one stitched group

// What AesCbcProcess accepts, for the direction the function is named for.
bool Accepted(const AesCbcContext* aes, int32_t direction, int32_t byteCount)
{
    return aes->direction == direction && aes->key.direction == direction && byteCount >= AES_BLOCK_BYTES &&
           byteCount < (int32_t(1) << 28);
}

// The digest state that the stitched loop carries on, or none (then the
// plain order runs).
struct ShaState {
    bool sha256 = false;
    uint32_t* h = nullptr;
    uint64_t* bits = nullptr;  // message bits so far
};

ShaState StitchedState(HmacContext* mac)
{
    ShaState s;
    const uint32_t both = CRYPTO_AESNI | CRYPTO_SHANI;
    if ((CryptoActiveFeatures() & both) != both) return s;
    if (mac->inner.algorithm == DIGEST_SHA1) {
        s.h = mac->inner.u.sha1.h;
        s.bits = &mac->inner.u.sha1.bits;
    } else if (mac->inner.algorithm == DIGEST_SHA256) {
        s.sha256 = true;
        s.h = mac->inner.u.sha256.h;
        s.bits = &mac->inner.u.sha256.bits;
    }
    return s;
}

// The bytes that complete the block the digest holds part of (0 when it
// holds none).
uint32_t ToBlockBoundary(const ShaState& s)
{
    return static_cast<uint32_t>((kShaBlock - (*s.bits / 8) % kShaBlock) % kShaBlock);
}

void Process(AesCbcContext* aes, uint8_t* out, const uint8_t* in, uint32_t n)
{
    if (n >= AES_BLOCK_BYTES) AesCbcProcess(aes, out, in, static_cast<int32_t>(n));
}

}  // namespace

int AesCbcEncryptHmac(AesCbcContext* aes, HmacContext* mac, uint8_t* out, const uint8_t* in, int32_t byteCount)
{
    if (!Accepted(aes, AES_ENCRYPT, byteCount)) return 0;
    const uint32_t n = static_cast<uint32_t>(byteCount) / AES_BLOCK_BYTES * AES_BLOCK_BYTES;
    const ShaState s = StitchedState(mac);
    // A SHA block in the loop hashes ciphertext of groups done before: the
    // first one or two groups are encrypted ahead of the loop.
    const uint32_t head = s.h ? ToBlockBoundary(s) : 0;
    const uint32_t lead = head == 0 ? kGroupBytes : 2 * kGroupBytes;
    const uint32_t groups = s.h && n > lead ? (n - lead) / kGroupBytes : 0;
    if (groups == 0) {
        Process(aes, out, in, n);
        HmacUpdate(mac, out, n);
        return 1;
    }
    Process(aes, out, in, lead);
    HmacUpdate(mac, out, head);
    (s.sha256 ? AesNiCbcEncryptSha256 : AesNiCbcEncryptSha1)(aes->key.roundKeys, AesRounds(&aes->key), aes->chain.chain,
                                                             in + lead, out + lead, groups, s.h, out + head);
    *s.bits += uint64_t(groups) * kShaBlock * 8;
    const uint32_t encrypted = lead + groups * kGroupBytes, hashed = head + groups * kShaBlock;
    Process(aes, out + encrypted, in + encrypted, n - encrypted);
    HmacUpdate(mac, out + hashed, n - hashed);
    return 1;
}

int AesCbcDecryptHmac(AesCbcContext* aes, HmacContext* mac, uint8_t* out, const uint8_t* in, int32_t byteCount)
{
    if (!Accepted(aes, AES_DECRYPT, byteCount)) return 0;
    const uint32_t n = static_cast<uint32_t>(byteCount) / AES_BLOCK_BYTES * AES_BLOCK_BYTES;
    const ShaState s = StitchedState(mac);
    // A SHA block in the loop starts at most 63 bytes after the AES group
    // beside it: every byte is hashed before its plaintext is stored.
    const uint32_t head = s.h ? ToBlockBoundary(s) : 0;
    const uint32_t groups = s.h && n >= head + kShaBlock ? (n - head) / kShaBlock : 0;
    HmacUpdate(mac, in, groups ? head : n);
    if (groups) {
        (s.sha256 ? AesNiCbcDecryptSha256 : AesNiCbcDecryptSha1)(aes->key.roundKeys, AesRounds(&aes->key), aes->chain.chain,
                                                                 in, out, groups, s.h, in + head);
        *s.bits += uint64_t(groups) * kShaBlock * 8;
        const uint32_t hashed = head + groups * kShaBlock;
        HmacUpdate(mac, in + hashed, n - hashed);
    }
    const uint32_t decrypted = groups * kGroupBytes;
    Process(aes, out + decrypted, in + decrypted, n - decrypted);
    return 1;
}

bool AesCbcHmacIsStitched()
{
    const uint32_t both = CRYPTO_AESNI | CRYPTO_SHANI;
    return (CryptoActiveFeatures() & both) == both;
}
