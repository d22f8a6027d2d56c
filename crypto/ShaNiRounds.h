// The SHA-1 and SHA-256 compression functions with the SHA extensions, cut
// into groups of four rounds that a caller runs one at a time: Sha1Ni.cpp
// and Sha256Ni.cpp run them back to back, AesCbcHmacNi.cpp between the AES
// rounds of CBC. Only for files built for the SHA extensions, and only for
// functions entered when CryptoActiveFeatures() has CRYPTO_SHANI.
//
// Per 64-byte block: Begin (loads all sixteen message words, so that a
// caller may overwrite the block's bytes right after), Group<0> ..
// Group<kGroups - 1> in order, End.
#pragma once

#include "crypto/Hardware.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

namespace qn::shani {

QN_HW_INLINE(QN_SHA_ISA) __m128i Load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

QN_HW_INLINE(QN_SHA_ISA) void Store(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// SHA-1 with SHA1RNDS4: four rounds a group. Group i computes message
// words 4i .. 4i+3 into slot i % 4 (SHA1MSG1, XOR, SHA1MSG2); the three
// other slots hold the groups just before.
class Sha1Rounds {
public:
    static constexpr int kGroups = 20;

    QN_HW_INLINE(QN_SHA_ISA) explicit Sha1Rounds(const uint32_t h[5])
        // A in the top lane, the order SHA1RNDS4 wants.
        : abcd_(_mm_shuffle_epi32(Load(h), 0x1B)), e0_(_mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0))
    {
    }

    QN_HW_INLINE(QN_SHA_ISA) void Save(uint32_t h[5]) const
    {
        Store(h, _mm_shuffle_epi32(abcd_, 0x1B));
        h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0_, 3));
    }

    QN_HW_INLINE(QN_SHA_ISA) void Begin(const uint8_t* block)
    {
        // Big-endian words.
        const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
        for (int i = 0; i < 4; ++i) m_[i] = _mm_shuffle_epi8(Load(block + 16 * i), byteSwap);
        abcdSaved_ = abcd_;
    }

    template <int I>
    QN_HW_INLINE(QN_SHA_ISA) void Group()
    {
        static_assert(I >= 0 && I < kGroups, "SHA-1 has twenty groups of four rounds");
        if constexpr (I >= 4) {
            m_[I & 3] = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(m_[I & 3], m_[(I + 1) & 3]), m_[(I + 2) & 3]), m_[(I + 3) & 3]);
        }
        if constexpr (I == 0)
            e_ = _mm_add_epi32(e0_, m_[0]);
        else
            e_ = _mm_sha1nexte_epu32(abcdBefore_, m_[I & 3]);
        abcdBefore_ = abcd_;
        abcd_ = _mm_sha1rnds4_epu32(abcd_, e_, I / 5);
    }

    QN_HW_INLINE(QN_SHA_ISA) void End()
    {
        // E after round 79 is A after round 75 rotated by 30.
        e0_ = _mm_sha1nexte_epu32(abcdBefore_, e0_);
        abcd_ = _mm_add_epi32(abcd_, abcdSaved_);
    }

private:
    __m128i abcd_, e0_;                      // the chaining value between blocks
    __m128i abcdSaved_, abcdBefore_, e_;     // within a block
    __m128i m_[4];
};

// SHA-256 with SHA256RNDS2: four rounds a group, the state held as ABEF
// and CDGH. Group i computes message words 4i .. 4i+3 into slot i % 4
// (SHA256MSG1, the W[t-7] term, SHA256MSG2).
class Sha256Rounds {
public:
    static constexpr int kGroups = 16;

    QN_HW_INLINE(QN_SHA_ISA) explicit Sha256Rounds(const uint32_t h[8])
    {
        const __m128i dcba = _mm_shuffle_epi32(Load(h), 0xB1);
        const __m128i efgh = _mm_shuffle_epi32(Load(h + 4), 0x1B);
        abef_ = _mm_alignr_epi8(dcba, efgh, 8);
        cdgh_ = _mm_blend_epi16(efgh, dcba, 0xF0);
    }

    QN_HW_INLINE(QN_SHA_ISA) void Save(uint32_t h[8]) const
    {
        const __m128i feba = _mm_shuffle_epi32(abef_, 0x1B);
        const __m128i dchg = _mm_shuffle_epi32(cdgh_, 0xB1);
        Store(h, _mm_blend_epi16(feba, dchg, 0xF0));
        Store(h + 4, _mm_alignr_epi8(dchg, feba, 8));
    }

    QN_HW_INLINE(QN_SHA_ISA) void Begin(const uint8_t* block)
    {
        const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
        for (int i = 0; i < 4; ++i) m_[i] = _mm_shuffle_epi8(Load(block + 16 * i), byteSwap);
        abefSaved_ = abef_;
        cdghSaved_ = cdgh_;
    }

    template <int I>
    QN_HW_INLINE(QN_SHA_ISA) void Group()
    {
        static_assert(I >= 0 && I < kGroups, "SHA-256 has sixteen groups of four rounds");
        if constexpr (I >= 4) {
            m_[I & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m_[I & 3], m_[(I + 1) & 3]),
                                                           _mm_alignr_epi8(m_[(I + 3) & 3], m_[(I + 2) & 3], 4)),
                                             m_[(I + 3) & 3]);
        }
        const __m128i wk = _mm_add_epi32(m_[I & 3], Load(SHA256_ROUND_CONSTANTS + 4 * I));
        cdgh_ = _mm_sha256rnds2_epu32(cdgh_, abef_, wk);
        abef_ = _mm_sha256rnds2_epu32(abef_, cdgh_, _mm_shuffle_epi32(wk, 0x0E));
    }

    QN_HW_INLINE(QN_SHA_ISA) void End()
    {
        abef_ = _mm_add_epi32(abef_, abefSaved_);
        cdgh_ = _mm_add_epi32(cdgh_, cdghSaved_);
    }

private:
    __m128i abef_, cdgh_;            // the chaining value between blocks
    __m128i abefSaved_, cdghSaved_;  // within a block
    __m128i m_[4];
};

// Runs Group<From> .. Group<To - 1> of a compression in order.
template <int From, int To, class Rounds>
QN_HW_INLINE(QN_SHA_ISA) void Groups(Rounds& rounds)
{
    if constexpr (From < To) {
        rounds.template Group<From>();
        Groups<From + 1, To>(rounds);
    }
}

// Compresses whole 64-byte blocks, one group after another.
template <class Rounds, class Words>
QN_HW_INLINE(QN_SHA_ISA) void Compress(Words* h, const uint8_t* data, uint32_t blocks)
{
    Rounds rounds(h);
    for (; blocks; --blocks, data += 64) {
        rounds.Begin(data);
        Groups<0, Rounds::kGroups>(rounds);
        rounds.End();
    }
    rounds.Save(h);
}

}  // namespace qn::shani

#endif
