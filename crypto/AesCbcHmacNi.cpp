// AES-CBC with AES-NI and the SHA-1 or SHA-256 compression of the HMAC over
// the ciphertext with the SHA extensions, in one loop. CBC encryption waits
// for each AES round's result before the next round can start; the SHA
// instructions run in other execution units, so the rounds of one 64-byte
// SHA block placed between the AES rounds of four CBC blocks cost little
// more than the AES alone. Decryption needs no block's result for the
// next: four blocks go at once, and their AES rounds fill the gaps of the
// SHA rounds instead.
//
// The order is fixed when compiling: the compression's groups of four
// rounds (ShaNiRounds.h) are spread evenly over a group's AES steps.
#include "crypto/Hardware.h"
#include "crypto/ShaNiRounds.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

#include <utility>

namespace {

using qn::shani::Load;
using qn::shani::Store;

constexpr int kGroupBlocks = 4;  // 16-byte AES blocks per 64-byte SHA block

constexpr int CeilDiv(int a, int b)
{
    return (a + b - 1) / b;
}

// The SHA groups that follow AES step `step` of `steps`: group g follows
// step g * steps / kGroups.
template <class Sha, int Step, int Steps>
QN_HW_INLINE(QN_AES_SHA_ISA) void ShaGroupsAfter(Sha& sha)
{
    qn::shani::Groups<CeilDiv(Step * Sha::kGroups, Steps), CeilDiv((Step + 1) * Sha::kGroups, Steps)>(sha);
}

// Encryption: step Step of the group's kGroupBlocks * Rounds, one AES
// round of one block (the chain allows no more), and the SHA groups due.
// x enters a block already whitened (chaining value, plaintext and round
// key 0 added): the last round of a block takes as its key the last round
// key plus the next block's plaintext and round key 0, AESENCLAST adding its
// key at the very end, so that no addition waits in the chain between two
// blocks; the ciphertext is that result minus what was added. The group's
// last block does so with the next group's first block unless Last.
template <int Rounds, class Sha, bool Last, int Step>
QN_HW_INLINE(QN_AES_SHA_ISA) void EncryptStep(const __m128i (&k)[Rounds + 1], __m128i& x, Sha& sha,
                                              const uint8_t* in, uint8_t* out)
{
    constexpr int block = Step / Rounds;
    constexpr int round = Step % Rounds + 1;
    if constexpr (round < Rounds) {
        x = _mm_aesenc_si128(x, k[round]);
    } else if constexpr (Last && block == kGroupBlocks - 1) {
        x = _mm_aesenclast_si128(x, k[Rounds]);
        Store(out + 16 * block, x);
    } else {
        const __m128i next = _mm_xor_si128(Load(in + 16 * (block + 1)), k[0]);
        x = _mm_aesenclast_si128(x, _mm_xor_si128(k[Rounds], next));
        Store(out + 16 * block, _mm_xor_si128(x, next));
    }
    ShaGroupsAfter<Sha, Step, kGroupBlocks * Rounds>(sha);
}

template <int Rounds, class Sha, bool Last, int... Steps>
QN_HW_INLINE(QN_AES_SHA_ISA) void EncryptSteps(std::integer_sequence<int, Steps...>,
                                               const __m128i (&k)[Rounds + 1], __m128i& x, Sha& sha,
                                               const uint8_t* in, uint8_t* out)
{
    (EncryptStep<Rounds, Sha, Last, Steps>(k, x, sha, in, out), ...);
}

// Decryption: step Step of Rounds, one AES round of all four blocks, and
// the SHA groups due. The last step adds the chaining values and stores.
template <int Rounds, class Sha, int Step>
QN_HW_INLINE(QN_AES_SHA_ISA) void DecryptStep(const __m128i (&k)[Rounds + 1], __m128i (&x)[kGroupBlocks],
                                              const __m128i (&c)[kGroupBlocks], __m128i prev, Sha& sha, uint8_t* out)
{
    constexpr int round = Rounds - 1 - Step;
    for (int j = 0; j < kGroupBlocks; ++j) {
        if constexpr (round > 0) {
            x[j] = _mm_aesdec_si128(x[j], k[round]);
        } else {
            x[j] = _mm_xor_si128(_mm_aesdeclast_si128(x[j], k[0]), j == 0 ? prev : c[j - 1]);
            Store(out + 16 * j, x[j]);
        }
    }
    ShaGroupsAfter<Sha, Step, Rounds>(sha);
}

template <int Rounds, class Sha, int... Steps>
QN_HW_INLINE(QN_AES_SHA_ISA) void DecryptSteps(std::integer_sequence<int, Steps...>,
                                               const __m128i (&k)[Rounds + 1], __m128i (&x)[kGroupBlocks],
                                               const __m128i (&c)[kGroupBlocks], __m128i prev, Sha& sha,
                                               uint8_t* out)
{
    (DecryptStep<Rounds, Sha, Steps>(k, x, c, prev, sha, out), ...);
}

// One group of four blocks and one SHA block, between the compression's
// Begin and End. Enter gives the value carried from group to group from
// the chaining value, Run carries it on, and after the Last group it is the
// chaining value again.
struct EncryptGroup {
    template <int Rounds>
    static QN_HW_INLINE(QN_AES_SHA_ISA) __m128i Enter(const __m128i (&k)[Rounds + 1], __m128i chain,
                                                      const uint8_t* in)
    {
        return _mm_xor_si128(chain, _mm_xor_si128(Load(in), k[0]));  // the first block whitened
    }

    template <int Rounds, class Sha, bool Last>
    static QN_HW_INLINE(QN_AES_SHA_ISA) void Run(const __m128i (&k)[Rounds + 1], __m128i& carried, Sha& sha,
                                                 const uint8_t* in, uint8_t* out)
    {
        EncryptSteps<Rounds, Sha, Last>(std::make_integer_sequence<int, kGroupBlocks * Rounds>(), k, carried, sha,
                                        in, out);
    }
};

struct DecryptGroup {
    template <int Rounds>
    static QN_HW_INLINE(QN_AES_SHA_ISA) __m128i Enter(const __m128i (&)[Rounds + 1], __m128i chain, const uint8_t*)
    {
        return chain;  // the ciphertext before the group
    }

    template <int Rounds, class Sha, bool>
    static QN_HW_INLINE(QN_AES_SHA_ISA) void Run(const __m128i (&k)[Rounds + 1], __m128i& carried, Sha& sha,
                                                 const uint8_t* in, uint8_t* out)
    {
        __m128i c[kGroupBlocks], x[kGroupBlocks];
        for (int j = 0; j < kGroupBlocks; ++j) {
            c[j] = Load(in + 16 * j);
            x[j] = _mm_xor_si128(c[j], k[Rounds]);
        }
        DecryptSteps<Rounds>(std::make_integer_sequence<int, Rounds>(), k, x, c, carried, sha, out);
        carried = c[kGroupBlocks - 1];
    }
};

// One group: every byte of the SHA block is loaded by Begin, before the
// group's first store, so that decrypting in place is correct.
template <class Group, int Rounds, class Sha, bool Last>
QN_HW_INLINE(QN_AES_SHA_ISA) void StitchGroup(const __m128i (&k)[Rounds + 1], __m128i& carried, Sha& sha,
                                              const uint8_t* in, uint8_t* out, const uint8_t* hashFrom)
{
    sha.Begin(hashFrom);
    Group::template Run<Rounds, Sha, Last>(k, carried, sha, in, out);
    sha.End();
}

// The round keys are secret; they live in registers here (and in spill
// slots of this frame), as in AesNi.cpp.
template <class Group, int Rounds, class Sha, class Words>
QN_HW_INLINE(QN_AES_SHA_ISA) void Stitch(const uint8_t roundKeys[][16], uint8_t chain[16], const uint8_t* in,
                                         uint8_t* out, std::size_t groups, Words* h, const uint8_t* hashFrom)
{
    if (groups == 0) return;
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r) k[r] = Load(roundKeys[r]);
    __m128i carried = Group::template Enter<Rounds>(k, Load(chain), in);
    Sha sha(h);
    for (; groups > 1; --groups, in += 64, out += 64, hashFrom += 64)
        StitchGroup<Group, Rounds, Sha, false>(k, carried, sha, in, out, hashFrom);
    StitchGroup<Group, Rounds, Sha, true>(k, carried, sha, in, out, hashFrom);
    sha.Save(h);
    Store(chain, carried);
}

}  // namespace

// One entry per direction and digest; the round count picks the loop.
#define QN_STITCHED_ENTRY(name, Group, Sha, words)                                                                 \
    QN_HW_ENTRY(QN_AES_SHA_ISA)                                                                                    \
    void name(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in, uint8_t* out,       \
              std::size_t groups, uint32_t h[words], const uint8_t* hashFrom)                                      \
    {                                                                                                              \
        switch (rounds) {                                                                                          \
        case 10: Stitch<Group, 10, Sha>(roundKeys, chain, in, out, groups, h, hashFrom); break;                    \
        case 12: Stitch<Group, 12, Sha>(roundKeys, chain, in, out, groups, h, hashFrom); break;                    \
        case 14: Stitch<Group, 14, Sha>(roundKeys, chain, in, out, groups, h, hashFrom); break;                    \
        default: break;                                                                                            \
        }                                                                                                          \
    }

QN_STITCHED_ENTRY(AesNiCbcEncryptSha1, EncryptGroup, qn::shani::Sha1Rounds, 5)
QN_STITCHED_ENTRY(AesNiCbcEncryptSha256, EncryptGroup, qn::shani::Sha256Rounds, 8)
QN_STITCHED_ENTRY(AesNiCbcDecryptSha1, DecryptGroup, qn::shani::Sha1Rounds, 5)
QN_STITCHED_ENTRY(AesNiCbcDecryptSha256, DecryptGroup, qn::shani::Sha256Rounds, 8)
#undef QN_STITCHED_ENTRY

#else

void AesNiCbcEncryptSha1(const uint8_t (*)[16], int, uint8_t*, const uint8_t*, uint8_t*, std::size_t, uint32_t*,
                         const uint8_t*) {}
void AesNiCbcEncryptSha256(const uint8_t (*)[16], int, uint8_t*, const uint8_t*, uint8_t*, std::size_t, uint32_t*,
                           const uint8_t*) {}
void AesNiCbcDecryptSha1(const uint8_t (*)[16], int, uint8_t*, const uint8_t*, uint8_t*, std::size_t, uint32_t*,
                         const uint8_t*) {}
void AesNiCbcDecryptSha256(const uint8_t (*)[16], int, uint8_t*, const uint8_t*, uint8_t*, std::size_t, uint32_t*,
                           const uint8_t*) {}

#endif
