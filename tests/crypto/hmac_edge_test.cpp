// Edge behaviour of HMAC-SHA1, with OpenSSL as the independent
// HMAC-SHA1 to compare against.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/Hmac.h"
#include "tests/crypto/CryptoChecks.h"
#include "tests/crypto/OpenSslPeer.h"

namespace {

// HmacSha1 writes the tag through a bare pointer, so the vector must already hold HMAC_SHA1_BYTES
// before the call.
std::vector<uint8_t> Ours(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> tag(HMAC_SHA1_BYTES);
    HmacSha1(data.data(), static_cast<int32_t>(data.size()), key.data(), static_cast<int32_t>(key.size()),
             tag.data());
    return tag;
}

TEST(HmacSha1, A64ByteKeyIsUsedAsItIsA65ByteKeyIsHashed)
{
    const std::vector<uint8_t> data = TestRng(1).Bytes(100);
    // SHA-1 works on 64-byte blocks, so these lengths sit just below, on and just above the point
    // where key handling changes.
    for (std::size_t klen : {63u, 64u, 65u}) {
        const std::vector<uint8_t> key = TestRng(klen).Bytes(klen);
        const std::vector<uint8_t> tag = Ours(key, data);
        EXPECT_EQ(Hex(tag), Hex(OpenSslHmacSha1(key, data))) << klen;
        // RFC 2104: a key longer than the block is replaced by its digest.
        const bool hashed = Ours(OurDigest(DIGEST_SHA1, key), data) == tag;
        // Equal tags are expected for 65 only. At 63 and 64 the key's digest is simply a different
        // key, so a match there would mean the key had been hashed too early.
        EXPECT_EQ(hashed, klen > 64) << klen;
    }
}

TEST(HmacSha1, EmptyKeyAndEmptyData)
{
    // HMAC-SHA1("", ""), as any conforming implementation gives it.
    const std::vector<uint8_t> want = {0xfb, 0xdb, 0x1d, 0x1b, 0x18, 0xaa, 0x6c, 0x08, 0x32, 0x4b,
                                       0x7d, 0x64, 0xb7, 0x1f, 0xb7, 0x63, 0x70, 0x69, 0x0e, 0x1d};
    EXPECT_EQ(Hex(OpenSslHmacSha1({}, {})), Hex(want));
    const uint8_t empty[1] = {0};
    std::vector<uint8_t> tag(HMAC_SHA1_BYTES);
    // Zero lengths with a valid pointer here and with null below: the result must not depend on
    // what the pointers refer to.
    HmacSha1(empty, 0, empty, 0, tag.data());
    EXPECT_EQ(Hex(tag), Hex(want)) << "empty buffers";
    HmacSha1(nullptr, 0, nullptr, 0, tag.data());
    EXPECT_EQ(Hex(tag), Hex(want)) << "no buffers at all";

    HmacSha1Context ctx;
    HmacSha1Init(&ctx, nullptr, 0);
    HmacSha1Update(&ctx, nullptr, 0);
    HmacSha1Final(&ctx, tag.data());
    EXPECT_EQ(Hex(tag), Hex(want)) << "incremental";
}

}  // namespace
