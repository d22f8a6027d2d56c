// Edge behaviour of the AES-CBC layer: partial blocks, chaining, in-place
// processing, and the results of the set-up and block layers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/Aes.h"
#include "tests/crypto/CryptoChecks.h"
#include "tests/crypto/OpenSslPeer.h"

namespace {

constexpr uint8_t kUntouched = 0xee;  // what a buffer holds where nothing may be written

// Fixed, arbitrary inputs: these tests are about what is written where.
const std::vector<uint8_t> kKey128 = TestRng(128).Bytes(16);
const std::vector<uint8_t> kKey256 = TestRng(256).Bytes(32);
const std::vector<uint8_t> kIv = TestRng(16).Bytes(16);
// 304 bytes are 19 blocks, which split into 128 + 128 + 48, or 8 + 8 + 3 blocks.
const std::vector<uint8_t> kData = TestRng(304).Bytes(304);

// Points to a key without owning it, so the key must outlive the entry.
struct Config {
    const char* name;
    const std::vector<uint8_t>* key;
    int32_t direction;
};
const Config kSetups[] = {
    {"AES-128 encrypt", &kKey128, AES_ENCRYPT},
    {"AES-128 decrypt", &kKey128, AES_DECRYPT},
    {"AES-256 encrypt", &kKey256, AES_ENCRYPT},
    {"AES-256 decrypt", &kKey256, AES_DECRYPT},
};

// Returns a context ready for its first block, with the IV as its chaining value. The check is an
// EXPECT because the ASSERT macros return without a value and cannot be used in a function that
// returns one.
AesCbcContext Start(const Config& s)
{
    AesCbcContext ctx;
    const int ok = s.key->size() == 16 ? AesCbcInit128(&ctx, s.key->data(), kIv.data(), s.direction)
                                       : AesCbcInit256(&ctx, s.key->data(), kIv.data(), s.direction);
    EXPECT_EQ(ok, 1) << s.name;
    return ctx;
}

// Byte strings are compared as hex, so that a failure reads as bytes.
std::string Chain(const AesCbcContext& ctx)
{
    return HexEncode(ctx.chain.chain, 16);
}

// Hex of the half-open range [from, to), so Bytes(out, 16, 20) is the four bytes 16 to 19.
std::string Bytes(const std::vector<uint8_t>& v, std::size_t from, std::size_t to)
{
    return HexEncode(v.data() + from, to - from);
}

std::string Untouched(std::size_t n)
{
    return Hex(std::vector<uint8_t>(n, kUntouched));
}

TEST(AesCbcProcess, CountsWithoutAWholeBlockChangeNothing)
{
    // Negative counts come first, including -16, which is a multiple of the block size and would
    // pass a test of divisibility alone.
    std::vector<int32_t> counts = {INT32_MIN, -16, -1};
    for (int32_t c = 0; c <= 15; ++c) counts.push_back(c);
    // Beyond the contract (the bit count would overflow): refused unread.
    counts.push_back(int32_t(1) << 28);
    // The output has 32 bytes and the input 304, so a count this large must be refused before
    // either buffer is touched.
    counts.push_back(INT32_MAX);
    for (const Config& s : kSetups) {
        for (int32_t count : counts) {
            AesCbcContext ctx = Start(s);
            std::vector<uint8_t> out(32, kUntouched);
            EXPECT_EQ(AesCbcProcess(&ctx, out.data(), kData.data(), count), 0) << s.name << ", count " << count;
            EXPECT_EQ(Hex(out), Untouched(32)) << s.name << ", count " << count;
            // The chain must still be the IV, or the next valid call on this context would give
            // different bytes.
            EXPECT_EQ(Chain(ctx), Hex(kIv)) << s.name << ", count " << count;
        }
    }
}

TEST(AesCbcProcess, TwentyBytesProcessOneBlockAndIgnoreTheRest)
{
    for (const Config& s : kSetups) {
        // The reference is one exact block from a context of its own; the 20-byte calls below must
        // give the same 16 bytes.
        AesCbcContext one = Start(s);
        std::vector<uint8_t> block(16);
        ASSERT_EQ(AesCbcProcess(&one, block.data(), kData.data(), 16), 1);

        std::vector<uint8_t> in(kData.begin(), kData.begin() + 20);
        // Two different tails with one expected result: if the leftover input had any influence,
        // at least one of the two runs would differ.
        for (uint8_t tail : {0x00, 0xff}) {
            std::fill(in.begin() + 16, in.end(), tail);  // bytes 16..19 of the input are not read
            AesCbcContext ctx = Start(s);
            std::vector<uint8_t> out(20, kUntouched);
            EXPECT_EQ(AesCbcProcess(&ctx, out.data(), in.data(), 20), 1) << s.name;
            EXPECT_EQ(Bytes(out, 0, 16), Hex(block)) << s.name;
            EXPECT_EQ(Bytes(out, 16, 20), Untouched(4)) << s.name;
            // The chaining value is that block's ciphertext: the output
            // when encrypting, the input when decrypting.
            const uint8_t* cipher = s.direction == AES_ENCRYPT ? out.data() : in.data();
            EXPECT_EQ(Chain(ctx), HexEncode(cipher, 16)) << s.name;
        }
    }
}

TEST(AesCbcProcess, ChunksOf128And128And48EqualOneCall)
{
    for (const Config& s : kSetups) {
        AesCbcContext whole = Start(s);
        std::vector<uint8_t> once(304), chunked(304);
        ASSERT_EQ(AesCbcProcess(&whole, once.data(), kData.data(), 304), 1);
        AesCbcContext ctx = Start(s);
        int at = 0;
        // The context carries the last ciphertext block from one call to the next. Without that,
        // the first block of the second and third chunks would differ from the single call.
        for (int count : {128, 128, 48}) {
            EXPECT_EQ(AesCbcProcess(&ctx, chunked.data() + at, kData.data() + at, count), 1) << s.name;
            at += count;
        }
        EXPECT_EQ(Hex(chunked), Hex(once)) << s.name;
        // ... and what a conforming library gives (AES-CBC without padding).
        EXPECT_EQ(Hex(once), Hex(EvpAesCbc(*s.key, kIv.data(), s.direction == AES_ENCRYPT, kData))) << s.name;
        // Equal chaining values mean that more data could follow either way of calling and still
        // give the same stream.
        EXPECT_EQ(Chain(ctx), Chain(whole)) << s.name;
    }
    // And the chunks decrypt back.
    for (const std::vector<uint8_t>* key : {&kKey128, &kKey256}) {
        const std::vector<uint8_t> cipher = OurAesCbc(*key, kIv.data(), AES_ENCRYPT, kData);
        // The braces build a temporary entry, which is enough because the context is returned by
        // value and the key itself lives at file scope.
        AesCbcContext ctx = Start({"decrypt", key, AES_DECRYPT});
        std::vector<uint8_t> plain(304);
        // The offsets 0, 128 and 256 with counts 128, 128 and 48 end exactly at 304.
        for (int at : {0, 128, 256}) AesCbcProcess(&ctx, plain.data() + at, cipher.data() + at, at == 256 ? 48 : 128);
        EXPECT_EQ(Hex(plain), Hex(kData)) << key->size() * 8;
    }
}

TEST(AesCbcProcess, InPlaceEqualsOutOfPlace)
{
    for (const Config& s : kSetups) {
        AesCbcContext a = Start(s), b = Start(s);
        std::vector<uint8_t> out(304), buf = kData;
        AesCbcProcess(&a, out.data(), kData.data(), 304);
        // Decrypting in place is the delicate case: each ciphertext block is needed again to chain
        // the following block, so it must be kept before the plaintext overwrites it.
        AesCbcProcess(&b, buf.data(), buf.data(), 304);
        EXPECT_EQ(Hex(buf), Hex(out)) << s.name;
        EXPECT_EQ(Chain(b), Chain(a)) << s.name;
    }
}

TEST(AesCbcProcess, ContextsOfEveryKeyLengthWorkSideBySide)
{
    // Each context is set up first, then all are used: each must run with
    // its own key's rounds, not those of the set-up that came last.
    std::vector<AesCbcContext> contexts;
    // The AES-256 entries come last in the table, so the round count left behind by set-up is 14
    // when the AES-128 contexts are first used.
    for (const Config& s : kSetups) contexts.push_back(Start(s));
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        const Config& s = kSetups[i];
        std::vector<uint8_t> out(304);
        // Contexts of 10 and 14 rounds are used here with no set-up in between; a stale round
        // count would show as a mismatch with OpenSSL.
        AesCbcProcess(&contexts[i], out.data(), kData.data(), 304);
        EXPECT_EQ(Hex(out), Hex(EvpAesCbc(*s.key, kIv.data(), s.direction == AES_ENCRYPT, kData))) << s.name;
    }
}

TEST(AesCbcInit, RefusesADirectionOtherThan0Or1)
{
    // 256 and -255 would pass as 0 and 1 if narrowed to a byte first.
    for (int32_t direction : {2, -1, 255, 256, -255, INT32_MIN}) {
        AesCbcContext ctx;
        EXPECT_EQ(AesCbcInit128(&ctx, kKey128.data(), kIv.data(), direction), 0) << direction;
        // The context keeps even a refused direction, so the return value, not this field, tells
        // whether the set-up succeeded.
        EXPECT_EQ(ctx.direction, direction) << "stored first";
        EXPECT_EQ(AesCbcInit256(&ctx, kKey256.data(), kIv.data(), direction), 0) << direction;
    }
}

// The table fixes the order of the checks as well as their results. Entries with several faults
// show which is reported: no state with direction 2 and 100 bits gives -3, and a state with
// direction 255 and 100 bits gives -1.
TEST(AesSetKey, ResultsAndRounds)
{
    // 32 bytes serve every accepted length; shorter keys use the first 16 or 24 of them.
    const std::vector<uint8_t> key = TestRng(32).Bytes(32);
    const struct {
        bool haveState;
        uint8_t direction;
        int32_t keyBits;
        int result;
        int rounds;  // g_aesRounds afterwards when set up
    } kCases[] = {
        {false, 0, 128, -3, 0},  // no key state: checked first
        {false, 2, 100, -3, 0},
        {true, 2, 128, -1, 0},   // direction next
        {true, 255, 100, -1, 0},
        {true, 0, 100, -2, 0},   // key length last
        {true, 1, 0, -2, 0},
        {true, 1, 64, -2, 0},
        {true, 0, 512, -2, 0},
        {true, 0, 128, 1, 10},
        {true, 1, 192, 1, 12},
        {true, 0, 256, 1, 14},
        {true, 1, 128, 1, 10},
    };
    for (const auto& c : kCases) {
        AesKeyState ks;
        // The fill value is neither a valid direction nor part of any expected result, so a field
        // that set-up fails to store is noticed below.
        std::memset(&ks, kUntouched, sizeof ks);
        EXPECT_EQ(AesSetKey(c.haveState ? &ks : nullptr, c.direction, c.keyBits, key.data()), c.result)
            << "direction " << int(c.direction) << ", " << c.keyBits << " bits";
        if (c.result == -2) {
            EXPECT_EQ(ks.direction, c.direction) << "stored before the key length is checked";
        }
        if (c.result == 1) {
            // The round count is a global that each successful set-up replaces: 10, 12 or 14 for
            // 128, 192 or 256 bits.
            EXPECT_EQ(g_aesRounds, c.rounds) << c.keyBits;
            EXPECT_EQ(ks.direction, c.direction);
            EXPECT_EQ(ks.keyBits, c.keyBits);
            EXPECT_EQ(0, std::memcmp(ks.key, key.data(), static_cast<size_t>(c.keyBits / 8)));
        }
    }
    // The table ends with a 128-bit key, which leaves 10 rounds. The 256-bit set-up must raise
    // that to 14 and the next one bring it back to 10, so neither check can pass on a leftover
    // value.
    AesCbcContext ctx;
    AesCbcInit256(&ctx, kKey256.data(), kIv.data(), AES_ENCRYPT);
    EXPECT_EQ(g_aesRounds, 14);
    AesCbcInit128(&ctx, kKey128.data(), kIv.data(), AES_DECRYPT);
    EXPECT_EQ(g_aesRounds, 10);
}

TEST(AesBlockLayer, RefusesMissingStatesAndTheOtherDirection)
{
    using BlockFn = int32_t (*)(AesChainState*, const AesKeyState*, const uint8_t*, int32_t, uint8_t*);
    const struct { const char* name; BlockFn fn; uint8_t direction; } kLayers[] = {
        {"AesCbcEncryptBlocks", AesCbcEncryptBlocks, AES_ENCRYPT},
        {"AesCbcDecryptBlocks", AesCbcDecryptBlocks, AES_DECRYPT},
    };
    for (const auto& layer : kLayers) {
        AesKeyState own, other;
        ASSERT_EQ(AesSetKey(&own, layer.direction, 128, kKey128.data()), 1);
        // The XOR with 1 turns encrypt into decrypt and back, giving a valid key state that is
        // wrong only in its direction.
        ASSERT_EQ(AesSetKey(&other, layer.direction ^ 1, 128, kKey128.data()), 1);
        AesChainState cs{AES_MODE_CBC, {}};
        std::vector<uint8_t> out(304, kUntouched);
        const struct { const char* what; AesChainState* cs; const AesKeyState* ks; } kRefused[] = {
            {"no chaining state", nullptr, &own},
            {"no key state", &cs, nullptr},
            {"key state of the other direction", &cs, &other},
        };
        for (const auto& r : kRefused) {
            // All three refusals share the result -5. The length of 128 bits is one valid block,
            // so nothing but the arguments under test can cause it.
            EXPECT_EQ(layer.fn(r.cs, r.ks, kData.data(), 128, out.data()), -5) << layer.name << ", " << r.what;
            EXPECT_EQ(Hex(out), Untouched(304)) << layer.name << ", " << r.what;
        }
        // Bits processed: whole blocks x 128.
        const struct { int32_t bits, processed; } kBits[] = {
            {0, 0}, {1, 0}, {127, 0}, {128, 128}, {129, 128}, {255, 128}, {256, 256}, {2432, 2432}, {2431, 2304},
        };
        // This layer counts in bits and rounds down to whole blocks: 2432 bits are all 304 bytes,
        // while 2431 give 18 blocks, or 2304 bits. The chaining state runs on from call to call,
        // which does not matter here because only the returned counts are compared.
        for (const auto& b : kBits)
            EXPECT_EQ(layer.fn(&cs, &own, kData.data(), b.bits, out.data()), b.processed)
                << layer.name << ", " << b.bits << " bits";
    }
}

}  // namespace
