/*
 * Encrypts the FIPS-197 AES-128 example block through the CBC calls, decrypts it back, and
 * spot-checks SHA-256 of "abc" by its first and last bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Hmac.h"

TEST(Smoke, Fips197C1)
{
    uint8_t key[16], pt[16], out[16], iv[16] = {};
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(i), pt[i] = uint8_t(i * 0x11);
    AesCbcContext c;
    // With a zero IV and a single block, CBC's XOR changes nothing, leaving plain AES.
    ASSERT_EQ(AesCbcInit128(&c, key, iv, 0), 1);
    ASSERT_EQ(AesCbcProcess(&c, out, pt, 16), 1);
    const uint8_t want[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(0, std::memcmp(out, want, 16));
    AesCbcContext d;
    ASSERT_EQ(AesCbcInit128(&d, key, iv, 1), 1);
    // Decrypts in place, input and output being one buffer.
    ASSERT_EQ(AesCbcProcess(&d, out, out, 16), 1);
    EXPECT_EQ(0, std::memcmp(out, pt, 16));
    uint8_t dg[32];
    DigestContext ctx;
    DigestInit(&ctx, DIGEST_SHA256);
    DigestUpdate(&ctx, "abc", 3);
    DigestFinal(dg, &ctx);
    EXPECT_EQ(dg[0], 0xba);
    EXPECT_EQ(dg[31], 0xad);
}
