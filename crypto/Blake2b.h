// BLAKE2b (RFC 7693): a hash of 1 to 64 bytes, optionally keyed, over input
// given in pieces; and H', Argon2's hash of any length (RFC 9106, 3.3),
// which Argon2.cpp builds its first blocks and its tag with.
//
// Portable code only: Argon2 spends almost all of its time in its own
// compression function, not here.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t BLAKE2B_BLOCK_BYTES = 128;
constexpr std::size_t BLAKE2B_MAX_BYTES = 64;      // longest digest
constexpr std::size_t BLAKE2B_MAX_KEY_BYTES = 64;

// Secret while in use: the state and the pending block derive from the key
// and the input (a password). Blake2bFinal wipes it.
struct Blake2bContext {
    uint64_t h[8];
    uint64_t t[2];                     // bytes compressed so far, low word first
    uint8_t block[BLAKE2B_BLOCK_BYTES];  // input not yet compressed
    std::size_t filled;                // bytes of block in use, 0..128
    std::size_t outLength;             // digest bytes, 1..64
};

// Starts a digest of outLength bytes (1..64), keyed when keyLength > 0
// (0..64 bytes). False, with the context left unusable, for a length
// outside those ranges or a missing key.
bool Blake2bInit(Blake2bContext* ctx, std::size_t outLength, const uint8_t* key = nullptr,
                 std::size_t keyLength = 0);
// Any number of bytes; data may be null when n is 0.
void Blake2bUpdate(Blake2bContext* ctx, const void* data, std::size_t n);
// Writes the context's outLength bytes and wipes the context.
void Blake2bFinal(Blake2bContext* ctx, uint8_t* out);

// One call: out (outLength bytes, 1..64) = BLAKE2b of in, keyed when
// keyLength > 0. out may overlap in. False for a length out of range.
bool Blake2b(uint8_t* out, std::size_t outLength, const void* in, std::size_t inLength, const uint8_t* key = nullptr,
             std::size_t keyLength = 0);

// H' of RFC 9106, 3.3: outLength bytes (1 .. 2^32 - 1) of BLAKE2b over
// LE32(outLength) || in, chained 32 bytes at a time past 64 bytes. False
// for a length out of range. out must not overlap in.
bool Blake2bLong(uint8_t* out, std::size_t outLength, const void* in, std::size_t inLength);
