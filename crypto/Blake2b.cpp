// BLAKE2b (RFC 7693, 2.7 and 3.2) and Argon2's H' (RFC 9106, 3.3).
#include "crypto/Blake2b.h"

#include <cstring>

#include "crypto/LittleEndian.h"
#include "crypto/Wipe.h"

namespace {

constexpr uint64_t kIv[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// The message schedule of the twelve rounds (rounds 10 and 11 repeat 0 and 1).
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

inline uint64_t Rotr(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

// The mixing function G of RFC 7693, 3.1.
inline void Mix(uint64_t v[16], int a, int b, int c, int d, uint64_t x, uint64_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = Rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = Rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = Rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = Rotr(v[b] ^ v[c], 63);
}

// F of RFC 7693, 3.2, over the 128 bytes at block; ctx->t already counts them.
void Compress(Blake2bContext* ctx, const uint8_t* block, bool last)
{
    uint64_t m[16], v[16];  // secret: the input and the state
    for (int i = 0; i < 16; ++i) m[i] = LoadLe64(block + 8 * i);
    for (int i = 0; i < 8; ++i) {
        v[i] = ctx->h[i];
        v[i + 8] = kIv[i];
    }
    v[12] ^= ctx->t[0];
    v[13] ^= ctx->t[1];
    if (last) v[14] = ~v[14];
    for (const uint8_t* s : kSigma) {
        Mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        Mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        Mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        Mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        Mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        Mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        Mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        Mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) ctx->h[i] ^= v[i] ^ v[i + 8];
    SecureWipe(m, sizeof m);
    SecureWipe(v, sizeof v);
}

void Count(Blake2bContext* ctx, std::size_t n)
{
    ctx->t[0] += n;
    if (ctx->t[0] < n) ++ctx->t[1];
}

}  // namespace

bool Blake2bInit(Blake2bContext* ctx, std::size_t outLength, const uint8_t* key, std::size_t keyLength)
{
    if (!ctx) return false;
    ctx->outLength = 0;
    if (outLength < 1 || outLength > BLAKE2B_MAX_BYTES || keyLength > BLAKE2B_MAX_KEY_BYTES ||
        (keyLength > 0 && !key))
        return false;
    for (int i = 0; i < 8; ++i) ctx->h[i] = kIv[i];
    // The parameter block of a sequential hash: digest and key lengths,
    // fanout 1, depth 1; no salt, no personalisation.
    ctx->h[0] ^= 0x01010000 ^ (static_cast<uint64_t>(keyLength) << 8) ^ outLength;
    ctx->t[0] = ctx->t[1] = 0;
    ctx->filled = 0;
    ctx->outLength = outLength;
    if (keyLength > 0) {
        // The key, padded with zeros, is the first block.
        std::memset(ctx->block, 0, sizeof ctx->block);
        std::memcpy(ctx->block, key, keyLength);
        ctx->filled = BLAKE2B_BLOCK_BYTES;
    }
    return true;
}

void Blake2bUpdate(Blake2bContext* ctx, const void* data, std::size_t n)
{
    // Avoid an undefined null pointer increment for empty input.
    if (!ctx || !data || n == 0) return;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // The last block is compressed differently, so a full buffer is kept
    // until more input shows that it is not the last.
    if (ctx->filled + n > BLAKE2B_BLOCK_BYTES) {
        const std::size_t fill = BLAKE2B_BLOCK_BYTES - ctx->filled;
        std::memcpy(ctx->block + ctx->filled, in, fill);
        Count(ctx, BLAKE2B_BLOCK_BYTES);
        Compress(ctx, ctx->block, false);
        ctx->filled = 0;
        in += fill;
        n -= fill;
        for (; n > BLAKE2B_BLOCK_BYTES; in += BLAKE2B_BLOCK_BYTES, n -= BLAKE2B_BLOCK_BYTES) {
            Count(ctx, BLAKE2B_BLOCK_BYTES);
            Compress(ctx, in, false);
        }
    }
    std::memcpy(ctx->block + ctx->filled, in, n);
    ctx->filled += n;
}

void Blake2bFinal(Blake2bContext* ctx, uint8_t* out)
{
    if (!ctx) return;
    if (out && ctx->outLength > 0) {
        Count(ctx, ctx->filled);
        std::memset(ctx->block + ctx->filled, 0, BLAKE2B_BLOCK_BYTES - ctx->filled);
        Compress(ctx, ctx->block, true);
        for (std::size_t i = 0; i < ctx->outLength; ++i) out[i] = static_cast<uint8_t>(ctx->h[i / 8] >> (8 * (i % 8)));
    }
    SecureWipe(ctx, sizeof *ctx);
}

bool Blake2b(uint8_t* out, std::size_t outLength, const void* in, std::size_t inLength, const uint8_t* key,
             std::size_t keyLength)
{
    Blake2bContext ctx;
    if (!out || !Blake2bInit(&ctx, outLength, key, keyLength)) return false;
    Blake2bUpdate(&ctx, in, inLength);  // copies all of in before out is written
    Blake2bFinal(&ctx, out);
    return true;
}

bool Blake2bLong(uint8_t* out, std::size_t outLength, const void* in, std::size_t inLength)
{
    if (!out || outLength < 1 || (static_cast<uint64_t>(outLength) >> 32) != 0) return false;
    uint8_t prefix[4];  // not secret
    StoreLe32(prefix, static_cast<uint32_t>(outLength));
    Blake2bContext ctx;
    if (outLength <= BLAKE2B_MAX_BYTES) {
        Blake2bInit(&ctx, outLength);
        Blake2bUpdate(&ctx, prefix, sizeof prefix);
        Blake2bUpdate(&ctx, in, inLength);
        Blake2bFinal(&ctx, out);
        return true;
    }
    // V1 = H(LE32(T) || in); V(k+1) = H(Vk); the first 32 bytes of each V
    // make the output, and the last hash gives what is left, 33..64 bytes.
    uint8_t v[BLAKE2B_MAX_BYTES];  // secret
    Blake2bInit(&ctx, BLAKE2B_MAX_BYTES);
    Blake2bUpdate(&ctx, prefix, sizeof prefix);
    Blake2bUpdate(&ctx, in, inLength);
    Blake2bFinal(&ctx, v);
    std::memcpy(out, v, 32);
    std::size_t done = 32;
    for (; outLength - done > BLAKE2B_MAX_BYTES; done += 32) {
        Blake2b(v, BLAKE2B_MAX_BYTES, v, BLAKE2B_MAX_BYTES);
        std::memcpy(out + done, v, 32);
    }
    Blake2b(out + done, outLength - done, v, BLAKE2B_MAX_BYTES);
    SecureWipe(v, sizeof v);
    return true;
}
