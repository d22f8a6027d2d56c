// Our primitives against OpenSSL's libcrypto on random inputs. The seed is
// printed on every run (QN_TEST_SEED=<n>); set QN_TEST_SEED to repeat a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Hmac.h"
#include "tests/crypto/CryptoChecks.h"
#include "tests/crypto/OpenSslPeer.h"

namespace {

// A generator of the test's own, derived from the run's seed, so that one
// test's draws do not depend on which other tests ran before it.
TestRng RngFor(uint64_t salt)
{
    return TestRng(TestSeed() * 0x100000001b3ull ^ salt);
}

// Runs `in` through a fresh context in chunks of random byte counts (the
// caller moves on by the whole blocks processed), in place or not.
std::vector<uint8_t> OursInChunks(TestRng& rng, const std::vector<uint8_t>& key, const uint8_t iv[16],
                                  int32_t direction, const std::vector<uint8_t>& in, bool inPlace)
{
    AesCbcContext ctx;
    if (key.size() == 16) AesCbcInit128(&ctx, key.data(), iv, direction);
    else AesCbcInit256(&ctx, key.data(), iv, direction);
    std::vector<uint8_t> out = inPlace ? in : std::vector<uint8_t>(in.size(), 0);
    const uint8_t* src = inPlace ? out.data() : in.data();
    for (std::size_t at = 0; at < in.size();) {
        const int32_t count = static_cast<int32_t>(std::min<std::size_t>(rng.Below(300), in.size() - at));
        AesCbcProcess(&ctx, out.data() + at, src + at, count);
        at += static_cast<std::size_t>(count / 16 * 16);
    }
    AesCbcWipe(&ctx);
    return out;
}

TEST(OpenSslPeer, AesCbcBothKeySizesBothDirections)
{
    TestRng rng = RngFor(1);
    SCOPED_TRACE("QN_TEST_SEED=" + std::to_string(TestSeed()));
    for (std::size_t keyBytes : {16u, 32u}) {
        for (int iter = 0; iter < 150; ++iter) {
            const std::vector<uint8_t> key = rng.Bytes(keyBytes), iv = rng.Bytes(16);
            const std::vector<uint8_t> data = rng.Bytes(16 * rng.Below(80));
            for (int32_t direction : {AES_ENCRYPT, AES_DECRYPT}) {
                const std::vector<uint8_t> want = EvpAesCbc(key, iv.data(), direction == AES_ENCRYPT, data);
                ASSERT_EQ(want.size(), data.size());
                const std::string what = "AES-" + std::to_string(keyBytes * 8) +
                                         (direction == AES_ENCRYPT ? " encrypt" : " decrypt") + " key " +
                                         Hex(key) + " iv " + Hex(iv) + " length " + std::to_string(data.size());
                // Whole buffer, out of place and in place.
                EXPECT_EQ(Hex(OurAesCbc(key, iv.data(), direction, data)), Hex(want)) << what << ", one call";
                std::vector<uint8_t> buf = data;
                AesCbcContext ctx;
                if (keyBytes == 16) AesCbcInit128(&ctx, key.data(), iv.data(), direction);
                else AesCbcInit256(&ctx, key.data(), iv.data(), direction);
                AesCbcProcess(&ctx, buf.data(), buf.data(), static_cast<int32_t>(buf.size()));
                EXPECT_EQ(Hex(buf), Hex(want)) << what << ", one call in place";
                // The same data in random chunks, chaining across calls.
                EXPECT_EQ(Hex(OursInChunks(rng, key, iv.data(), direction, data, false)), Hex(want))
                    << what << ", random chunks";
                EXPECT_EQ(Hex(OursInChunks(rng, key, iv.data(), direction, data, true)), Hex(want))
                    << what << ", random chunks in place";
            }
        }
    }
}

TEST(OpenSslPeer, DigestsAtBlockBoundariesSplitAtRandomPoints)
{
    TestRng rng = RngFor(2);
    SCOPED_TRACE("QN_TEST_SEED=" + std::to_string(TestSeed()));
    // Where the 0x80 byte and the length field fit in the last block or
    // spill into one more, for 64-byte and 128-byte blocks.
    static const std::size_t kLengths[] = {0, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000};
    for (uint32_t algorithm = DIGEST_SHA1; algorithm <= DIGEST_SHA512; ++algorithm) {
        for (std::size_t n : kLengths) {
            const std::vector<uint8_t> msg = rng.Bytes(n);
            const std::vector<uint8_t> want = EvpDigest(algorithm, msg.data(), n);
            const std::string what = "algorithm " + std::to_string(algorithm) + " length " + std::to_string(n);
            EXPECT_EQ(Hex(OurDigest(algorithm, msg)), Hex(want)) << what << ", one call";
            for (int round = 0; round < 8; ++round) {
                // Cut at up to four random points (duplicates give empty pieces).
                std::vector<std::size_t> cuts = {0, n};
                for (uint32_t k = rng.Below(5); k > 0; --k) cuts.push_back(rng.Below(static_cast<uint32_t>(n + 1)));
                std::sort(cuts.begin(), cuts.end());
                DigestContext ctx;
                DigestInit(&ctx, algorithm);
                std::string at;
                for (std::size_t i = 1; i < cuts.size(); ++i) {
                    DigestUpdate(&ctx, msg.data() + cuts[i - 1], static_cast<uint32_t>(cuts[i] - cuts[i - 1]));
                    at += " " + std::to_string(cuts[i]);
                }
                std::vector<uint8_t> got(want.size());
                DigestFinal(got.data(), &ctx);
                EXPECT_EQ(Hex(got), Hex(want)) << what << ", pieces ending at" << at;
            }
        }
    }
}

TEST(OpenSslPeer, HmacSha1OneShotAndIncremental)
{
    TestRng rng = RngFor(3);
    SCOPED_TRACE("QN_TEST_SEED=" + std::to_string(TestSeed()));
    // 64 bytes is used as it is, 65 and 200 are hashed first.
    static const std::size_t kKeyLengths[] = {0, 16, 32, 64, 65, 200};
    for (std::size_t klen : kKeyLengths) {
        std::vector<std::size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000};
        for (int k = 0; k < 10; ++k) lengths.push_back(rng.Below(3000));
        for (std::size_t n : lengths) {
            const std::vector<uint8_t> key = rng.Bytes(klen), data = rng.Bytes(n);
            const std::vector<uint8_t> want = OpenSslHmacSha1(key, data);
            ASSERT_EQ(want.size(), static_cast<std::size_t>(HMAC_SHA1_BYTES));
            const std::string what = "key " + Hex(key) + " data length " + std::to_string(n);
            std::vector<uint8_t> got(HMAC_SHA1_BYTES);
            HmacSha1(data.data(), static_cast<int32_t>(n), key.data(), static_cast<int32_t>(klen), got.data());
            EXPECT_EQ(Hex(got), Hex(want)) << what << ", one-shot";

            HmacSha1Context ctx;
            HmacSha1Init(&ctx, key.data(), static_cast<int32_t>(klen));
            std::string at;
            for (std::size_t pos = 0; pos < n;) {
                const std::size_t piece = std::min<std::size_t>(rng.Below(200), n - pos);
                HmacSha1Update(&ctx, data.data() + pos, static_cast<uint32_t>(piece));
                pos += piece;
                at += " " + std::to_string(pos);
            }
            HmacSha1Final(&ctx, got.data());
            EXPECT_EQ(Hex(got), Hex(want)) << what << ", incremental, pieces ending at" << at;
        }
    }
}

}  // namespace
