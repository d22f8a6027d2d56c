// Argon2id and BLAKE2b against independent peers on random inputs, and
// Argon2id's ends without a key:
//   - Debian's libargon2 (the reference C code, argon2_ctx with secret and
//     associated data) over random parameter sets, for every Argon2 block
//     fill this processor has;
//   - OpenSSL's BLAKE2b (EVP_blake2b512, and the BLAKE2BMAC MAC for keys and
//     other digest lengths);
//   - a stop flag raised while the memory is filled, and one raised as a
//     chosen slice ends, which must end the derivation there;
//   - NoMemory from an allocation that surely fails;
//   - the work area all zeros when it is freed, after a key, a stop in the
//     first pass and a stop later;
//   - the position of the block each block mixes in, in the largest lanes.
// The seed is printed on every run (QN_TEST_SEED=<n>); set QN_TEST_SEED to
// repeat a run. Published vectors are in rsp_vectors_test.cpp, the
// parameter refusals in properties_test.cpp.
#include <argon2.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "crypto/Argon2.h"
#include "crypto/Blake2b.h"
#include "crypto/CpuFeatures.h"
#include "tests/crypto/CryptoChecks.h"
#include "tests/support/SliceWatch.h"

#if defined(__SANITIZE_ADDRESS__)
#define QN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_ASAN 1
#endif
#endif
#ifndef QN_ASAN
#define QN_ASAN 0
#endif

// The work area is the only over-aligned array (alignas(64) blocks) in this
// program, so these replacements of the over-aligned array new and delete
// see it alone. Each allocation carries its size in front and starts out
// all zeros; each free records whether it still was all zeros, that is,
// whether every block written was wiped. Not under ASan, which keeps these
// operators for itself.
namespace {

std::atomic<int> g_areasFreed{0};
std::atomic<int> g_areasNotWiped{0};
std::atomic<bool> g_areaMade{false};  // since the test last cleared it

#if !QN_ASAN
void* NewArea(std::size_t n, std::align_val_t al) noexcept
{
    const std::size_t align = static_cast<std::size_t>(al) < 64 ? 64 : static_cast<std::size_t>(al);
    const std::size_t total = (n + align + align - 1) / align * align;
    uint8_t* base = static_cast<uint8_t*>(std::aligned_alloc(align, total));
    if (!base) return nullptr;
    std::memset(base, 0, total);
    std::memcpy(base, &n, sizeof n);
    g_areaMade.store(true);
    return base + align;
}

void FreeArea(void* p, std::align_val_t al) noexcept
{
    if (!p) return;
    const std::size_t align = static_cast<std::size_t>(al) < 64 ? 64 : static_cast<std::size_t>(al);
    uint8_t* base = static_cast<uint8_t*>(p) - align;
    std::size_t n;
    std::memcpy(&n, base, sizeof n);
    const uint8_t* area = static_cast<const uint8_t*>(p);
    ++g_areasFreed;
    if (!std::all_of(area, area + n, [](uint8_t b) { return b == 0; })) ++g_areasNotWiped;
    std::free(base);
}
#endif

}  // namespace

#if !QN_ASAN
void* operator new[](std::size_t n, std::align_val_t al)
{
    void* p = NewArea(n, al);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept { return NewArea(n, al); }
void operator delete[](void* p, std::align_val_t al) noexcept { FreeArea(p, al); }
void operator delete[](void* p, std::align_val_t al, const std::nothrow_t&) noexcept { FreeArea(p, al); }
void operator delete[](void* p, std::size_t, std::align_val_t al) noexcept { FreeArea(p, al); }
#endif

namespace {

TestRng RngFor(uint64_t salt)
{
    return TestRng(TestSeed() * 0x100000001b3ull ^ salt);
}

// Allows one Argon2 implementation for the scope, then what was active.
class Allow {
public:
    explicit Allow(uint32_t features) : saved_(CryptoActiveFeatures()) { CryptoAllowFeatures(features); }
    ~Allow() { CryptoAllowFeatures(saved_); }

private:
    uint32_t saved_;
};

struct Inputs {
    std::vector<uint8_t> password, salt, secret, ad;
    Argon2Params params;
    std::size_t outLength;

    std::string Describe() const
    {
        return "m=" + std::to_string(params.memoryKiB) + " t=" + std::to_string(params.passes) +
               " p=" + std::to_string(params.lanes) + " password " + Hex(password) + " salt " + Hex(salt) +
               " secret " + Hex(secret) + " ad " + Hex(ad) + " tag bytes " + std::to_string(outLength);
    }
};

// The reference code's result, or an empty vector when it refuses.
std::vector<uint8_t> Reference(const Inputs& in)
{
    std::vector<uint8_t> out(in.outLength);
    // argon2_ctx takes non-const pointers; it reads them only (no
    // ARGON2_FLAG_CLEAR_* flags).
    std::vector<uint8_t> password = in.password, salt = in.salt, secret = in.secret, ad = in.ad;
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = static_cast<uint32_t>(out.size());
    ctx.pwd = password.empty() ? nullptr : password.data();
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = salt.data();
    ctx.saltlen = static_cast<uint32_t>(salt.size());
    ctx.secret = secret.empty() ? nullptr : secret.data();
    ctx.secretlen = static_cast<uint32_t>(secret.size());
    ctx.ad = ad.empty() ? nullptr : ad.data();
    ctx.adlen = static_cast<uint32_t>(ad.size());
    ctx.t_cost = in.params.passes;
    ctx.m_cost = in.params.memoryKiB;
    ctx.lanes = in.params.lanes;
    ctx.threads = in.params.lanes;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    if (argon2_ctx(&ctx, Argon2_id) != ARGON2_OK) out.clear();
    return out;
}

std::vector<uint8_t> Ours(const Inputs& in, Argon2Result* result)
{
    std::vector<uint8_t> out(in.outLength);
    *result = Argon2id(in.password.data(), in.password.size(), in.salt.data(), in.salt.size(), in.secret.data(),
                       in.secret.size(), in.ad.data(), in.ad.size(), in.params, out.data(), out.size(), nullptr);
    return out;
}

// Small memory and passes (the whole test runs under ASan too); lane
// counts 1 to 8, lengths around BLAKE2b's 64-byte digest and block.
Inputs RandomInputs(TestRng& rng)
{
    Inputs in;
    const uint32_t lanes = 1 + rng.Below(8);
    in.params = Argon2Params{8 * lanes + rng.Below(24 * lanes + 40), 1 + rng.Below(3), lanes};
    in.password = rng.Bytes(rng.Below(4) == 0 ? 0 : rng.Below(140));
    in.salt = rng.Bytes(8 + rng.Below(40));
    in.secret = rng.Bytes(rng.Below(3) == 0 ? rng.Below(65) : 0);
    in.ad = rng.Bytes(rng.Below(3) == 0 ? rng.Below(65) : 0);
    static const std::size_t kOut[] = {4, 16, 32, 63, 64, 65, 96, 127, 128, 129};
    in.outLength = rng.Below(2) ? kOut[rng.Below(10)] : 4 + rng.Below(300);
    return in;
}

TEST(Argon2idPeer, RandomParametersMatchTheReferenceCode)
{
    SCOPED_TRACE("QN_TEST_SEED=" + std::to_string(TestSeed()));
    for (const uint32_t features : Argon2Implementations()) {
        Allow allow(features);
        const std::string name = Argon2ImplementationName(features);
        TestRng rng = RngFor(0xa2);
        for (int iter = 0; iter < 60; ++iter) {
            const Inputs in = RandomInputs(rng);
            const std::vector<uint8_t> want = Reference(in);
            ASSERT_EQ(want.size(), in.outLength) << "the reference code refused " << in.Describe();
            Argon2Result result;
            const std::vector<uint8_t> got = Ours(in, &result);
            EXPECT_EQ(result, Argon2Result::Ok) << name << ": " << in.Describe();
            EXPECT_EQ(Hex(got), Hex(want)) << name << ": " << in.Describe();
        }
    }
}

// More lanes than threads (16): each thread fills several lanes.
TEST(Argon2idPeer, MoreLanesThanThreads)
{
    for (const uint32_t features : Argon2Implementations()) {
        Allow allow(features);
        for (uint32_t lanes : {17u, 23u, 32u}) {
            Inputs in{{1, 2, 3}, {4, 5, 6, 7, 8, 9, 10, 11}, {}, {}, Argon2Params{8 * lanes + 5, 2, lanes}, 32};
            Argon2Result result;
            const std::vector<uint8_t> got = Ours(in, &result);
            EXPECT_EQ(result, Argon2Result::Ok);
            EXPECT_EQ(Hex(got), Hex(Reference(in))) << Argon2ImplementationName(features) << ": " << in.Describe();
        }
    }
}

// A stop raised from another thread while the memory is filled ends the
// derivation with Stopped and a wiped output. The parameters would take
// far longer than the test waits (tens of seconds here, more under ASan),
// so a Stopped result shows the flag was seen. The time from the raise to
// the return is printed, not asserted (the machine is shared).
TEST(Argon2idStop, RaisedWhileFillingEndsTheDerivation)
{
    for (const uint32_t features : Argon2Implementations()) {
        Allow allow(features);
        for (uint32_t lanes : {1u, 4u}) {
            const uint8_t password[] = {'p', 'w'};
            const uint8_t salt[16] = {};
            std::vector<uint8_t> out(32, 0xA5);
            std::atomic<int32_t> stop{0};
            std::chrono::steady_clock::time_point raised;
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                raised = std::chrono::steady_clock::now();
                stop.store(1);
            });
            const Argon2Result result = Argon2id(password, sizeof password, salt, sizeof salt, nullptr, 0, nullptr,
                                                 0, Argon2Params{1024, 100000, lanes}, out.data(), out.size(), &stop);
            const auto returned = std::chrono::steady_clock::now();
            stopper.join();
            EXPECT_EQ(result, Argon2Result::Stopped) << Argon2ImplementationName(features) << ", p=" << lanes;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }))
                << "out is not wiped";
            std::printf("%s, p=%u: Stopped %.2f ms after the flag was raised\n",
                        Argon2ImplementationName(features).c_str(), lanes,
                        std::chrono::duration<double, std::milli>(returned - raised).count());
        }
    }
}

// A stop raised as a slice ends (tests/support/SliceWatch.h) ends the
// derivation right there: Stopped, out wiped, no later slice, and every
// block written wiped. At the end of the first slice (most of the area
// never written), in the second pass, and never (every slice reported in
// turn); with one thread and with several.
TEST(Argon2idStop, RaisedAsASliceEndsEndsTheDerivationThere)
{
    for (const uint32_t features : Argon2Implementations()) {
        Allow allow(features);
        for (uint32_t lanes : {1u, 4u}) {
            for (uint64_t stopAt : {0u, 1u, 6u}) {
                const std::string what = Argon2ImplementationName(features) + ", p=" + std::to_string(lanes) +
                                         ", stop after slice " + std::to_string(stopAt);
                const uint8_t salt[8] = {};
                std::vector<uint8_t> out(32, 0xA5);
                std::atomic<int32_t> stop{0};
                const int dirtyBefore = g_areasNotWiped.load();
                Argon2Result result;
                uint64_t seen, slices;
                bool inOrder;
                {
                    qn::test::SliceWatch watch(stopAt, [&stop] { stop.store(1); });
                    result = Argon2id(nullptr, 0, salt, sizeof salt, nullptr, 0, nullptr, 0,
                                      Argon2Params{256 * lanes, 3, lanes}, out.data(), out.size(), &stop);
                    seen = watch.Seen();
                    slices = watch.Slices();
                    inOrder = watch.InOrder();
                }
                EXPECT_EQ(result, stopAt ? Argon2Result::Stopped : Argon2Result::Ok) << what;
                EXPECT_EQ(seen, stopAt ? stopAt : 12u) << what << ": the slices finished";
                EXPECT_EQ(slices, 12u) << what;
                EXPECT_TRUE(inOrder) << what;
                const bool outWiped = std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; });
                EXPECT_TRUE(stopAt == 0 || outWiped) << what << ": out is not wiped";
                EXPECT_EQ(g_areasNotWiped.load() - dirtyBefore, 0) << what << ": the work area was freed unwiped";
            }
        }
    }
}

// Every block written is wiped before the work area is freed: after a
// key, after a stop in the first pass (part of the area never written) and
// after a stop in a later pass, with one thread and with several.
TEST(Argon2idWipe, WorkAreaIsAllZerosWhenFreed)
{
    if (QN_ASAN) GTEST_SKIP() << "ASan keeps the allocation operators for itself";
    for (const uint32_t features : Argon2Implementations()) {
        Allow allow(features);
        for (uint32_t lanes : {1u, 4u}) {
            // A key; a stop 5 ms into the 20 ms or more that the first pass
            // over 64 MiB takes, within a segment; a stop 60 ms into many
            // passes over 4 MiB, a few milliseconds each.
            struct Run {
                uint32_t memoryKiB, passes;
                int stopAfterMs;  // 0: no stop
            };
            for (const Run& run : {Run{4096, 2, 0}, Run{65536, 100000, 5}, Run{4096, 100000, 60}}) {
                const std::string what =
                    Argon2ImplementationName(features) + ", m=" + std::to_string(run.memoryKiB) + ", p=" +
                    std::to_string(lanes) +
                    (run.stopAfterMs ? ", stopped after " + std::to_string(run.stopAfterMs) + " ms" : "");
                const uint8_t salt[8] = {};
                uint8_t out[16];
                std::atomic<int32_t> stop{0};
                g_areaMade.store(false);
                // Counted from when the work area exists (zeroing it here
                // takes a while).
                std::thread stopper([&] {
                    if (run.stopAfterMs == 0) return;
                    while (!g_areaMade.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
                    std::this_thread::sleep_for(std::chrono::milliseconds(run.stopAfterMs));
                    stop.store(1);
                });
                const int freedBefore = g_areasFreed.load(), dirtyBefore = g_areasNotWiped.load();
                const Argon2Result result =
                    Argon2id(nullptr, 0, salt, sizeof salt, nullptr, 0, nullptr, 0,
                             Argon2Params{run.memoryKiB, run.passes, lanes}, out, sizeof out, &stop);
                stopper.join();
                EXPECT_EQ(result, run.stopAfterMs ? Argon2Result::Stopped : Argon2Result::Ok) << what;
                EXPECT_EQ(g_areasFreed.load() - freedBefore, 1) << what << ": the work area was not seen freed";
                EXPECT_EQ(g_areasNotWiped.load() - dirtyBefore, 0) << what << ": the work area was freed unwiped";
            }
        }
    }
}

// The child of the test below: exits 0 when the derivation gives NoMemory
// and a wiped output under a 1 GiB address-space limit.
[[noreturn]] void DeriveUnderAddressSpaceLimit()
{
    const rlimit limit{1ull << 30, 1ull << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    const uint8_t salt[8] = {};
    uint8_t out[32];
    std::fill(out, out + 32, 0xA5);
    const Argon2Result result =
        Argon2id(nullptr, 0, salt, 8, nullptr, 0, nullptr, 0, Argon2Params{0xffffffff, 1, 1}, out, 32, nullptr);
    const bool wiped = std::all_of(out, out + 32, [](uint8_t b) { return b == 0; });
    std::_Exit(result == Argon2Result::NoMemory && wiped ? 0 : 1);
}

// NoMemory where the allocation surely fails: in a child process whose
// address space is limited to 1 GiB, m = 2^32 - 1 KiB (4 TiB) cannot be
// mapped whatever the system's overcommit setting. Not under ASan, whose
// own reservations do not fit such a limit and whose allocator ends the
// process on an impossible request instead of returning null.
TEST(Argon2idMemory, AllocationThatCannotSucceedGivesNoMemory)
{
    if (QN_ASAN) GTEST_SKIP() << "ASan's allocator aborts on an impossible request rather than fail it";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DeriveUnderAddressSpaceLimit(), testing::ExitedWithCode(0), "");
}

// With j1 = 0 the reference is the newest block the area holds: in the own
// lane the one before the previous block, in another lane the last block
// of the slice before (the one before it for a segment's first block),
// around the lane's end after the first pass. At every slice and pass, in
// a small lane and in the largest one (m = 2^32 - 1 KiB, p = 1), where the
// area's start plus the position in it passes 2^32 after the first pass.
TEST(Argon2idReference, TheNewestBlockAtEveryPointOfSmallAndLargestLanes)
{
    for (const uint64_t laneLength : {uint64_t{16}, uint64_t{0xfffffffc}}) {
        const uint64_t segment = laneLength / 4;
        for (uint32_t pass : {0u, 1u}) {
            for (uint32_t slice = 0; slice < 4; ++slice) {
                for (const uint64_t index : {uint64_t{0}, uint64_t{1}, uint64_t{2}, segment - 1}) {
                    const uint64_t column = slice * segment + index;
                    for (const bool sameLane : {true, false}) {
                        // The first pass's first slice sees only its own
                        // blocks, from the third on.
                        if (pass == 0 && slice == 0 && (!sameLane || index < 2)) continue;
                        const uint64_t newest = sameLane ? column - 2 : slice * segment - 1 - (index == 0 ? 1 : 0);
                        EXPECT_EQ(Argon2ReferenceColumn(static_cast<uint32_t>(laneLength), pass, slice,
                                                        static_cast<uint32_t>(index), 0, sameLane),
                                  (newest + laneLength) % laneLength)
                            << "lane of " << laneLength << " blocks, pass " << pass << ", slice " << slice
                            << ", index " << index << (sameLane ? ", own lane" : ", another lane");
                    }
                }
            }
        }
    }
}

// ---- BLAKE2b against OpenSSL ---------------------------------------------

std::vector<uint8_t> OpenSslBlake2b(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg,
                                    std::size_t outLength)
{
    std::vector<uint8_t> out(outLength);
    if (key.empty()) {
        // OpenSSL 3.0's BLAKE2b digest has the 64-byte length only.
        unsigned int len = 0;
        if (outLength != 64 || EVP_Digest(msg.data(), msg.size(), out.data(), &len, EVP_blake2b512(), nullptr) != 1)
            out.clear();
        return out;
    }
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "BLAKE2BMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    std::size_t size = outLength, len = 0;
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    const bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, msg.data(), msg.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &len, out.size()) == 1 && len == outLength;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) out.clear();
    return out;
}

TEST(Blake2bPeer, KeyedAndUnkeyedMatchOpenSsl)
{
    TestRng rng = RngFor(0xb2);
    SCOPED_TRACE("QN_TEST_SEED=" + std::to_string(TestSeed()));
    static const std::size_t kLengths[] = {0, 1, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000};
    for (int iter = 0; iter < 300; ++iter) {
        const bool keyed = iter % 2 == 1;
        const std::size_t n = iter < 24 ? kLengths[iter / 2] : rng.Below(2000);
        const std::size_t outLength = keyed ? 1 + rng.Below(64) : 64;
        const std::vector<uint8_t> key = rng.Bytes(keyed ? 1 + rng.Below(64) : 0), msg = rng.Bytes(n);
        const std::vector<uint8_t> want = OpenSslBlake2b(key, msg, outLength);
        ASSERT_EQ(want.size(), outLength) << "OpenSSL gave no BLAKE2b";
        std::vector<uint8_t> got(outLength);
        ASSERT_TRUE(Blake2b(got.data(), outLength, msg.data(), n, key.data(), key.size()));
        EXPECT_EQ(Hex(got), Hex(want)) << "key " << Hex(key) << " message length " << n << " digest bytes "
                                       << outLength;
    }
}

}  // namespace
