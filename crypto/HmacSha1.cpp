/*
 * Computes HMAC-SHA1 in one call or piece by piece. Init hashes the inner key block and stores the
 * outer one, Update adds data to the inner hash, and Final hashes the outer key block with the
 * inner digest, then wipes the context, so Init must run again before reuse.
 */
#include "crypto/Hmac.h"

#include <cstring>

#include "crypto/Wipe.h"

void HmacSha1Init(HmacSha1Context* ctx, const uint8_t* key, int32_t keyLength)
{
    uint8_t shortKey[20];  // Secret: a long key's digest.
    // The key must fit SHA-1's 64-byte block, so a 65-byte key shrinks to 20 bytes.
    if (keyLength > 64) {
        DigestContext d;
        DigestInit(&d, DIGEST_SHA1);
        DigestUpdate(&d, key, static_cast<uint32_t>(keyLength));
        DigestFinal(shortKey, &d);
        key = shortKey;
        keyLength = 20;
    }
    uint8_t innerKeyBlock[64];  // Secret.
    for (int i = 0; i < 64; ++i) {
        // Positions past the key count as zero, leaving plain 0x36 and 0x5c bytes in the two
        // blocks.
        const uint8_t k = i < keyLength ? key[i] : 0;
        innerKeyBlock[i] = static_cast<uint8_t>(k ^ 0x36);
        ctx->outerKeyBlock[i] = static_cast<uint8_t>(k ^ 0x5c);
    }
    DigestInit(&ctx->inner, DIGEST_SHA1);
    DigestUpdate(&ctx->inner, innerKeyBlock, 64);
    SecureWipe(innerKeyBlock, sizeof innerKeyBlock);
    SecureWipe(shortKey, sizeof shortKey);
}

void HmacSha1Update(HmacSha1Context* ctx, const uint8_t* data, uint32_t count)
{
    DigestUpdate(&ctx->inner, data, count);
}

void HmacSha1Final(HmacSha1Context* ctx, uint8_t out[HMAC_SHA1_BYTES])
{
    uint8_t innerDigest[20];
    DigestFinal(innerDigest, &ctx->inner);
    DigestContext outer;
    DigestInit(&outer, DIGEST_SHA1);
    DigestUpdate(&outer, ctx->outerKeyBlock, 64);
    DigestUpdate(&outer, innerDigest, 20);
    DigestFinal(out, &outer);
    SecureWipe(innerDigest, sizeof innerDigest);
    SecureWipe(ctx, sizeof *ctx);
}

void HmacSha1(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
              uint8_t out[HMAC_SHA1_BYTES])
{
    HmacSha1Context ctx;
    HmacSha1Init(&ctx, key, keyLength);
    // With no data the tag covers an empty message.
    if (dataLength > 0) HmacSha1Update(&ctx, data, static_cast<uint32_t>(dataLength));
    HmacSha1Final(&ctx, out);
}
