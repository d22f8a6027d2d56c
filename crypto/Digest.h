// The SHA family (FIPS 180-4) behind one dispatcher.
//
// The operations report nothing: each silently does nothing when given
// nothing to work on (a missing context or data, a zero count, an unknown
// algorithm number).
#pragma once

#include <cstdint>

enum : uint32_t {
    DIGEST_SHA1 = 0,
    DIGEST_SHA224 = 1,
    DIGEST_SHA256 = 2,
    DIGEST_SHA384 = 3,
    DIGEST_SHA512 = 4,
};

constexpr int DIGEST_MAX_BYTES = 64;

struct Sha1State {
    uint32_t h[5];
    uint64_t bits;
    uint8_t block[64];
};

struct Sha256State {  // also SHA-224
    uint32_t h[8];
    uint64_t bits;
    uint8_t block[64];
};

struct Sha512State {  // also SHA-384
    uint64_t h[8];
    uint64_t bits[2];  // 128-bit message length, low half first
    uint8_t block[128];
};

// May hold secret input (a password) while in use; DigestFinal wipes it.
struct DigestContext {
    uint32_t algorithm;
    union {
        Sha1State sha1;
        Sha256State sha256;
        Sha512State sha512;
    } u;
};

void DigestInit(DigestContext* ctx, uint32_t algorithm);
void DigestUpdate(DigestContext* ctx, const void* data, uint32_t count);
// Writes exactly the digest length (20, 28, 32, 48 or 64 bytes) and spends
// the context. With no output the context is cleared instead.
void DigestFinal(uint8_t* out, DigestContext* ctx);

// Digest length in bytes of an algorithm number; 0 for an unknown one.
int DigestLength(uint32_t algorithm);

// The compression functions: n whole blocks straight from data. SHA-1 and
// SHA-256 use the SHA extensions where CryptoActiveFeatures() has them.
void Sha1Compress(uint32_t h[5], const uint8_t* data, uint32_t blocks);
void Sha256Compress(uint32_t h[8], const uint8_t* data, uint32_t blocks);
void Sha512Compress(uint64_t h[8], const uint8_t* data, uint32_t blocks);
