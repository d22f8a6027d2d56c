/*
 * Computes HMAC by hashing the key block XORed with 0x36 followed by the data, then hashing the
 * key block XORed with 0x5c followed by that first digest. HmacInit starts the inner hash and
 * keeps the outer key block in the context, HmacUpdate feeds the inner hash, and HmacFinal runs
 * the outer one. The SHA-1 and SHA-256 functions are thin wrappers that fix the algorithm.
 */
#include "crypto/Hmac.h"

#include <cstring>

#include "crypto/Wipe.h"

void HmacInit(HmacContext* ctx, uint32_t algorithm, const uint8_t* key, int32_t keyLength)
{
    uint8_t shortKey[DIGEST_MAX_BYTES];  // Secret: a long key's digest.
    // A 64-byte key is used as it is; one of 65 bytes is replaced by its digest, 20 bytes for
    // SHA-1 or 32 for SHA-256.
    if (keyLength > 64) {
        DigestContext d;
        DigestInit(&d, algorithm);
        DigestUpdate(&d, key, static_cast<uint32_t>(keyLength));
        DigestFinal(shortKey, &d);
        key = shortKey;
        keyLength = DigestLength(algorithm);
    }
    uint8_t innerKeyBlock[64];  // Secret.
    for (int i = 0; i < 64; ++i) {
        // Short keys are padded with zeros. With a length of 0, key is not read and may be null.
        const uint8_t k = i < keyLength ? key[i] : 0;
        innerKeyBlock[i] = static_cast<uint8_t>(k ^ 0x36);
        ctx->outerKeyBlock[i] = static_cast<uint8_t>(k ^ 0x5c);
    }
    DigestInit(&ctx->inner, algorithm);
    DigestUpdate(&ctx->inner, innerKeyBlock, 64);
    SecureWipe(innerKeyBlock, sizeof innerKeyBlock);
    SecureWipe(shortKey, sizeof shortKey);
}

void HmacUpdate(HmacContext* ctx, const uint8_t* data, uint32_t count)
{
    DigestUpdate(&ctx->inner, data, count);
}

void HmacFinal(HmacContext* ctx, uint8_t* out)
{
    // Read before DigestFinal below, which wipes the inner context and the algorithm number with
    // it.
    const uint32_t algorithm = ctx->inner.algorithm;
    const uint32_t length = static_cast<uint32_t>(DigestLength(algorithm));
    uint8_t innerDigest[DIGEST_MAX_BYTES];
    DigestFinal(innerDigest, &ctx->inner);
    DigestContext outer;
    DigestInit(&outer, algorithm);
    DigestUpdate(&outer, ctx->outerKeyBlock, 64);
    DigestUpdate(&outer, innerDigest, length);
    DigestFinal(out, &outer);
    SecureWipe(innerDigest, sizeof innerDigest);
    // The outer key block is still in the context at this point.
    SecureWipe(ctx, sizeof *ctx);
}

namespace {

void OneShot(uint32_t algorithm, const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
             uint8_t* out)
{
    HmacContext ctx;
    HmacInit(&ctx, algorithm, key, keyLength);
    // The test comes before the cast, which would turn a negative length into a huge count.
    if (dataLength > 0) HmacUpdate(&ctx, data, static_cast<uint32_t>(dataLength));
    HmacFinal(&ctx, out);
}

}  // namespace

void HmacSha1Init(HmacSha1Context* ctx, const uint8_t* key, int32_t keyLength)
{
    HmacInit(ctx, DIGEST_SHA1, key, keyLength);
}

void HmacSha1Update(HmacSha1Context* ctx, const uint8_t* data, uint32_t count)
{
    HmacUpdate(ctx, data, count);
}

void HmacSha1Final(HmacSha1Context* ctx, uint8_t out[HMAC_SHA1_BYTES])
{
    HmacFinal(ctx, out);
}

void HmacSha1(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
              uint8_t out[HMAC_SHA1_BYTES])
{
    OneShot(DIGEST_SHA1, data, dataLength, key, keyLength, out);
}

void HmacSha256Init(HmacSha256Context* ctx, const uint8_t* key, int32_t keyLength)
{
    HmacInit(ctx, DIGEST_SHA256, key, keyLength);
}

void HmacSha256(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
                uint8_t out[HMAC_SHA256_BYTES])
{
    OneShot(DIGEST_SHA256, data, dataLength, key, keyLength, out);
}
