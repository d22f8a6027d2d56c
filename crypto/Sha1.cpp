// SHA-1 compression function (FIPS 180-4, 6.1.2).
#include "crypto/CpuFeatures.h"
#include "crypto/Digest.h"
#include "crypto/Hardware.h"

namespace {

// n must be 1 to 31, since a shift by 32 is undefined; the calls here pass 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

void Sha1CompressPortable(uint32_t h[5], const uint8_t* data, uint32_t blocks)
{
    for (; blocks; --blocks, data += 64) {
        // Sixteen words suffice, because the schedule never looks back further than that.
        uint32_t w[16];
        for (int t = 0; t < 16; ++t) w[t] = LoadBe32(data + 4 * t);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t wt;
            if (t < 16) {
                wt = w[t];
            } else {
                // Slot t & 15 still holds word t - 16 until the next line overwrites it. For t =
                // 16 the slots read are 13, 8, 2 and 0.
                wt = Rol(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
                w[t & 15] = wt;
            }
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5a827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8f1bbcdc;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6;
            }
            // Takes a and e before the shifts below replace them; those run from e up to a, so
            // each copies an old value.
            uint32_t tmp = Rol(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = tmp;
        }
        // The sums wrap modulo 2^32 and are the state the next block starts from.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

void Sha1Compress(uint32_t h[5], const uint8_t* data, uint32_t blocks)
{
    if (CryptoActiveFeatures() & CRYPTO_SHANI)
        Sha1CompressNi(h, data, blocks);
    else
        Sha1CompressPortable(h, data, blocks);
}
