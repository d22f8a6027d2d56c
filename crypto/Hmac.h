// HMAC (RFC 2104) over the SHA-1 and SHA-256 of the digest dispatcher:
// HMAC-SHA1 tags file versions 0100 and 0200, HMAC-SHA256 the Argon2id version 0300.
#pragma once

#include <cstdint>

#include "crypto/Digest.h"

constexpr int HMAC_SHA1_BYTES = 20;
constexpr int HMAC_SHA256_BYTES = 32;

// A tag computed over data that arrives in pieces, for a digest whose block
// is 64 bytes (DIGEST_SHA1, DIGEST_SHA256); the inner digest's context
// knows which.
// Secret: holds the key's padded blocks while in use; HmacFinal wipes it.
struct HmacContext {
    DigestContext inner;
    uint8_t outerKeyBlock[64];
};
using HmacSha1Context = HmacContext;
using HmacSha256Context = HmacContext;

void HmacInit(HmacContext* ctx, uint32_t algorithm, const uint8_t* key, int32_t keyLength);
void HmacUpdate(HmacContext* ctx, const uint8_t* data, uint32_t count);
// Writes the digest's length (20 or 32 bytes) and spends the context.
void HmacFinal(HmacContext* ctx, uint8_t* out);
// The digest length of the tag that ctx will give.
inline int HmacLength(const HmacContext* ctx) { return DigestLength(ctx->inner.algorithm); }

// Writes the 20-byte tag of data under key. Either may be empty.
void HmacSha1(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
              uint8_t out[HMAC_SHA1_BYTES]);
void HmacSha1Init(HmacSha1Context* ctx, const uint8_t* key, int32_t keyLength);
void HmacSha1Update(HmacSha1Context* ctx, const uint8_t* data, uint32_t count);
void HmacSha1Final(HmacSha1Context* ctx, uint8_t out[HMAC_SHA1_BYTES]);

// Writes the 32-byte tag of data under key. Either may be empty.
void HmacSha256(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
                uint8_t out[HMAC_SHA256_BYTES]);
void HmacSha256Init(HmacSha256Context* ctx, const uint8_t* key, int32_t keyLength);
