// The digest dispatcher: buffering, padding and output for the SHA family.
#include "crypto/Digest.h"

#include <cstring>

#include "crypto/Wipe.h"

namespace {

// Starting values of the chaining state h, one word per entry: five 32-bit words for SHA-1, eight
// 32-bit or 64-bit ones for the others.
constexpr uint32_t kSha1Init[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
// SHA-224 runs through the same state type and compression as SHA-256. Its different starting
// values are why its digest is not simply the first 28 bytes of a SHA-256 digest.
constexpr uint32_t kSha224Init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t kSha384Init[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                     0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                     0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t kSha512Init[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                     0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                     0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Message length in bits: a 64-bit count, or a 128-bit one as two halves.
inline uint64_t LowBits(uint64_t bits) { return bits; }
// The low half is enough to find the position in a block: 2^64 is a multiple of the 1024 bits in a
// block, so the high half cannot change the remainder.
inline uint64_t LowBits(const uint64_t (&bits)[2]) { return bits[0]; }
inline void AddBits(uint64_t& bits, uint64_t n) { bits += n; }
inline void AddBits(uint64_t (&bits)[2], uint64_t n)
{
    bits[0] += n;
    // Unsigned addition wraps, and the sum is below n exactly when it did. A low half of 2^64 - 8
    // plus 16 gives 8, which is less than 16, so one is carried.
    if (bits[0] < n) ++bits[1];
}

// Fills from the last byte backwards while v shifts right: 0x01020304 in 4 bytes becomes 01 02 03
// 04, whatever the machine's own byte order.
inline void StoreBe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
inline void StoreLength(uint8_t* end, uint64_t bits) { StoreBe(end - 8, bits, 8); }
// end points just past the block. The high half goes first, so the 16 bytes read as one big-endian
// number although bits keeps the low half first.
inline void StoreLength(uint8_t* end, const uint64_t (&bits)[2])
{
    StoreBe(end - 16, bits[1], 8);
    StoreBe(end - 8, bits[0], 8);
}

// These overloads let the templates below reach the right compression function from the state's
// type alone.
inline void Compress(Sha1State& s, const uint8_t* d, uint32_t n) { Sha1Compress(s.h, d, n); }
inline void Compress(Sha256State& s, const uint8_t* d, uint32_t n) { Sha256Compress(s.h, d, n); }
inline void Compress(Sha512State& s, const uint8_t* d, uint32_t n) { Sha512Compress(s.h, d, n); }

// No fill count is stored: bits gives both the message length and the position in block, so it
// must advance with every byte taken. With 50 bytes pending in a 64-byte block and 100 arriving,
// 14 complete the block, 64 are compressed straight from data and 22 stay pending.
template <class State>
void Update(State& s, const uint8_t* data, uint32_t count)
{
    constexpr uint32_t kBlock = sizeof s.block;
    uint32_t have = static_cast<uint32_t>((LowBits(s.bits) / 8) % kBlock);
    if (have) {
        uint32_t take = kBlock - have;
        if (take > count) take = count;
        std::memcpy(s.block + have, data, take);
        AddBits(s.bits, uint64_t(take) * 8);
        data += take;
        count -= take;
        // The block is still short and the input used up; compressing now would hash stale bytes.
        if (have + take < kBlock) return;
        Compress(s, s.block, 1);
    }
    // Whole blocks straight from the caller's data.
    const uint32_t blocks = count / kBlock;
    if (blocks) {
        Compress(s, data, blocks);
        // Widened before multiplying, because 2^29 bytes already make 2^32 bits.
        AddBits(s.bits, uint64_t(blocks) * kBlock * 8);
        data += blocks * kBlock;
        count -= blocks * kBlock;
    }
    // Nothing is pending here, so the tail, shorter than a block, starts at offset 0.
    if (count) {
        std::memcpy(s.block, data, count);
        AddBits(s.bits, uint64_t(count) * 8);
    }
}

// Appends the 0x80 marker, zeros and the message length, then compresses. The length field takes
// the last 8 bytes of a 64-byte block or the last 16 of a 128-byte one. With 64-byte blocks, 55
// pending bytes leave pos at 56 and fit in one block; 56 leave it at 57 and need a second.
template <class State>
void Pad(State& s)
{
    constexpr uint32_t kBlock = sizeof s.block;
    constexpr uint32_t kLengthField = sizeof s.bits;
    uint32_t pos = static_cast<uint32_t>((LowBits(s.bits) / 8) % kBlock);
    // There is room for the marker, since Update never leaves a full block pending.
    s.block[pos++] = 0x80;
    if (pos > kBlock - kLengthField) {
        std::memset(s.block + pos, 0, kBlock - pos);
        Compress(s, s.block, 1);
        pos = 0;
    }
    std::memset(s.block + pos, 0, kBlock - kLengthField - pos);
    // bits was not advanced for the padding, so it still holds the length of the message alone.
    StoreLength(s.block + kBlock, s.bits);
    Compress(s, s.block, 1);
}

// Writing fewer words than the state holds is how the shorter digests are truncated.
template <class Word>
void WriteWords(uint8_t* out, const Word* h, int words)
{
    for (int i = 0; i < words; ++i) StoreBe(out + i * int(sizeof(Word)), h[i], int(sizeof(Word)));
}

}  // namespace

int DigestLength(uint32_t algorithm)
{
    switch (algorithm) {
    case DIGEST_SHA1: return 20;
    case DIGEST_SHA224: return 28;
    case DIGEST_SHA256: return 32;
    case DIGEST_SHA384: return 48;
    case DIGEST_SHA512: return 64;
    default: return 0;
    }
}

void DigestInit(DigestContext* ctx, uint32_t algorithm)
{
    if (!ctx) return;
    // Also sets the bit count to zero, which marks the block as empty. An unknown algorithm number
    // is kept, and later calls ignore it.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->algorithm = algorithm;
    switch (algorithm) {
    case DIGEST_SHA1: std::memcpy(ctx->u.sha1.h, kSha1Init, sizeof kSha1Init); break;
    case DIGEST_SHA224: std::memcpy(ctx->u.sha256.h, kSha224Init, sizeof kSha224Init); break;
    case DIGEST_SHA256: std::memcpy(ctx->u.sha256.h, kSha256Init, sizeof kSha256Init); break;
    case DIGEST_SHA384: std::memcpy(ctx->u.sha512.h, kSha384Init, sizeof kSha384Init); break;
    case DIGEST_SHA512: std::memcpy(ctx->u.sha512.h, kSha512Init, sizeof kSha512Init); break;
    default: break;
    }
}

void DigestUpdate(DigestContext* ctx, const void* data, uint32_t count)
{
    if (!ctx || !data || count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    switch (ctx->algorithm) {
    case DIGEST_SHA1: Update(ctx->u.sha1, p, count); break;
    case DIGEST_SHA224:
    case DIGEST_SHA256: Update(ctx->u.sha256, p, count); break;
    case DIGEST_SHA384:
    case DIGEST_SHA512: Update(ctx->u.sha512, p, count); break;
    default: break;
    }
}

void DigestFinal(uint8_t* out, DigestContext* ctx)
{
    if (!ctx) return;
    if (!out) {
        SecureWipe(ctx, sizeof *ctx);
        return;
    }
    switch (ctx->algorithm) {
    case DIGEST_SHA1:
        // Padding comes first because it compresses the last blocks into h, which is then written
        // out.
        Pad(ctx->u.sha1);
        WriteWords(out, ctx->u.sha1.h, 5);
        break;
    case DIGEST_SHA224:
    case DIGEST_SHA256:
        Pad(ctx->u.sha256);
        // Seven 4-byte words make SHA-224's 28 bytes; eight make 32.
        WriteWords(out, ctx->u.sha256.h, ctx->algorithm == DIGEST_SHA224 ? 7 : 8);
        break;
    case DIGEST_SHA384:
    case DIGEST_SHA512:
        Pad(ctx->u.sha512);
        WriteWords(out, ctx->u.sha512.h, ctx->algorithm == DIGEST_SHA384 ? 6 : 8);
        break;
    default:
        return;
    }
    // Spent: what it held may have been derived from a password.
    SecureWipe(ctx, sizeof *ctx);
}
