// HMAC-SHA1 (RFC 2104) over the SHA-1 of the digest dispatcher.
#pragma once

#include <cstdint>

#include "crypto/Digest.h"

constexpr int HMAC_SHA1_BYTES = 20;

// Writes the 20-byte tag of data under key. Either may be empty.
void HmacSha1(const uint8_t* data, int32_t dataLength, const uint8_t* key, int32_t keyLength,
              uint8_t out[HMAC_SHA1_BYTES]);

// The same tag computed over data that arrives in pieces.
// Secret: holds the key's padded blocks while in use; HmacSha1Final wipes it.
struct HmacSha1Context {
    DigestContext inner;
    uint8_t outerKeyBlock[64];
};

void HmacSha1Init(HmacSha1Context* ctx, const uint8_t* key, int32_t keyLength);
void HmacSha1Update(HmacSha1Context* ctx, const uint8_t* data, uint32_t count);
void HmacSha1Final(HmacSha1Context* ctx, uint8_t out[HMAC_SHA1_BYTES]);
