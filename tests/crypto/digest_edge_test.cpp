// Edge behaviour of the digest dispatcher: what it silently ignores, and
// exactly how many bytes it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/Digest.h"
#include "tests/crypto/CryptoChecks.h"

namespace {

// Nonzero, so that a byte cleared to zero shows up as well as one overwritten with digest output.
constexpr uint8_t kUntouched = 0xee;

// The lengths are written out here so that DigestLength is checked against them rather than
// against itself.
const struct { uint32_t algorithm; int length; } kAlgorithms[] = {
    {DIGEST_SHA1, 20}, {DIGEST_SHA224, 28}, {DIGEST_SHA256, 32}, {DIGEST_SHA384, 48}, {DIGEST_SHA512, 64},
};

// Byte strings are compared as hex, so that a failure reads as bytes.
std::string Bytes(const DigestContext& ctx)
{
    // Takes in the whole record, so a change to any field or buffered byte makes two results
    // differ.
    return HexEncode(reinterpret_cast<const uint8_t*>(&ctx), sizeof ctx);
}

std::string Untouched(std::size_t n)
{
    return Hex(std::vector<uint8_t>(n, kUntouched));
}

// A context partway through a message, with bytes waiting in its buffer.
DigestContext Partway(uint32_t algorithm)
{
    // Seeding with the algorithm number makes repeated calls absorb the same message. Its 200
    // bytes end inside a block: 8 are left over with 64-byte blocks (200 - 192), 72 with 128-byte
    // ones (200 - 128).
    DigestContext ctx;
    DigestInit(&ctx, algorithm);
    const std::vector<uint8_t> data = TestRng(algorithm).Bytes(200);
    DigestUpdate(&ctx, data.data(), 200);
    return ctx;
}

TEST(DigestFinal, WritesExactlyTheDigestLength)
{
    for (const auto& a : kAlgorithms) {
        EXPECT_EQ(DigestLength(a.algorithm), a.length);
        // Both contexts hold the same state, so one can finish into an exact-size buffer and the
        // other into an oversized one. The 16 extra bytes leave a tail to check even when a digest
        // fills DIGEST_MAX_BYTES.
        DigestContext ctx = Partway(a.algorithm), copy = ctx;
        std::vector<uint8_t> exact(static_cast<std::size_t>(a.length)), out(DIGEST_MAX_BYTES + 16, kUntouched);
        DigestFinal(exact.data(), &copy);
        DigestFinal(out.data(), &ctx);
        EXPECT_EQ(HexEncode(out.data(), exact.size()), Hex(exact)) << a.algorithm;
        EXPECT_EQ(HexEncode(out.data() + a.length, out.size() - exact.size()), Untouched(out.size() - exact.size()))
            << a.algorithm;
    }
}

TEST(DigestInit, UnknownNumbersSelectNothing)
{
    for (uint32_t algorithm : {5u, 7u, 0x80000000u, 0xffffffffu}) {
        DigestContext ctx;
        // Filled first, so that any byte DigestInit fails to clear still reads as 0xee.
        std::memset(&ctx, kUntouched, sizeof ctx);
        DigestInit(&ctx, algorithm);
        EXPECT_EQ(ctx.algorithm, algorithm);
        DigestContext zero;
        // The expected record is all zeros except for the algorithm number, which is kept even
        // when unknown.
        std::memset(&zero, 0, sizeof zero);
        zero.algorithm = algorithm;
        EXPECT_EQ(Bytes(ctx), Bytes(zero)) << "the whole record is cleared, nothing loaded";

        // With an unknown number, update must leave the record alone and final must write no
        // output.
        DigestUpdate(&ctx, "abc", 3);
        EXPECT_EQ(Bytes(ctx), Bytes(zero)) << algorithm;
        std::vector<uint8_t> out(DIGEST_MAX_BYTES, kUntouched);
        DigestFinal(out.data(), &ctx);
        EXPECT_EQ(Hex(out), Untouched(DIGEST_MAX_BYTES)) << algorithm;
        EXPECT_EQ(DigestLength(algorithm), 0);
    }
}

TEST(DigestFinal, WithoutOutputClearsTheContext)
{
    for (const auto& a : kAlgorithms) {
        DigestContext ctx = Partway(a.algorithm);
        DigestFinal(nullptr, &ctx);
        EXPECT_EQ(Bytes(ctx), Hex(std::vector<uint8_t>(sizeof ctx, 0))) << a.algorithm;
    }
}

TEST(DigestUpdate, NothingToAbsorbChangesNothing)
{
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The middle case pairs a null pointer with a nonzero count, so the count alone must not lead
    // to a read.
    const struct { const char* what; const void* data; uint32_t count; } kCases[] = {
        {"count 0", data, 0},
        {"no data", nullptr, 8},
        {"no data, count 0", nullptr, 0},
    };
    for (const auto& a : kAlgorithms) {
        for (const auto& c : kCases) {
            DigestContext ctx = Partway(a.algorithm);
            // Taken with bytes already buffered, so an early flush or a moved length counter would
            // show.
            const std::string before = Bytes(ctx);
            DigestUpdate(&ctx, c.data, c.count);
            EXPECT_EQ(Bytes(ctx), before) << a.algorithm << ", " << c.what;
        }
    }
}

TEST(Digest, NoContextIsIgnored)
{
    std::vector<uint8_t> out(DIGEST_MAX_BYTES, kUntouched);
    DigestInit(nullptr, DIGEST_SHA256);
    DigestUpdate(nullptr, "abc", 3);
    DigestFinal(out.data(), nullptr);
    DigestFinal(nullptr, nullptr);
    EXPECT_EQ(Hex(out), Untouched(DIGEST_MAX_BYTES));
}

TEST(Digest, InitStartsAfreshAfterFinal)
{
    for (const auto& a : kAlgorithms) {
        const std::vector<uint8_t> abc = {'a', 'b', 'c'};
        DigestContext ctx = Partway(a.algorithm);
        // This digest is not compared; finishing it only leaves a used context behind, whose
        // remains would alter the digest of "abc" if DigestInit did not reset them.
        std::vector<uint8_t> first(static_cast<std::size_t>(a.length));
        DigestFinal(first.data(), &ctx);
        DigestInit(&ctx, a.algorithm);
        DigestUpdate(&ctx, abc.data(), 3);
        std::vector<uint8_t> again(static_cast<std::size_t>(a.length));
        DigestFinal(again.data(), &ctx);
        EXPECT_EQ(Hex(again), Hex(OurDigest(a.algorithm, abc))) << a.algorithm;
    }
}

}  // namespace
