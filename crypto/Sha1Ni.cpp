// The SHA-1 compression function with the SHA extensions. Four rounds per
// SHA1RNDS4; the message schedule (SHA1MSG1, XOR, SHA1MSG2) is computed four
// words at a time, just before the rounds that take it.
#include "crypto/Hardware.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

QN_HW_ENTRY(QN_SHA_ISA)
void Sha1CompressNi(uint32_t h[5], const uint8_t* data, uint32_t blocks)
{
    // Big-endian words, and the word order SHA1RNDS4 wants (A in the top lane).
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i m[4];
        __m128i e = e0, abcdBefore = abcd;
        // Group i covers rounds 4i .. 4i+3. Slot i % 4 holds message words
        // 4i .. 4i+3; the three others hold the groups just before.
#define QN_SHA1_GROUP(i)                                                                                    \
    do {                                                                                                    \
        if ((i) < 4) {                                                                                      \
            m[(i) & 3] = _mm_shuffle_epi8(                                                                  \
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * ((i) & 3))), byteSwap);        \
        } else {                                                                                            \
            m[(i) & 3] = _mm_sha1msg2_epu32(                                                                \
                _mm_xor_si128(_mm_sha1msg1_epu32(m[(i) & 3], m[((i) + 1) & 3]), m[((i) + 2) & 3]),          \
                m[((i) + 3) & 3]);                                                                          \
        }                                                                                                   \
        e = (i) == 0 ? _mm_add_epi32(e0, m[0]) : _mm_sha1nexte_epu32(abcdBefore, m[(i) & 3]);               \
        abcdBefore = abcd;                                                                                  \
        abcd = _mm_sha1rnds4_epu32(abcd, e, (i) / 5);                                                       \
    } while (0)
        QN_SHA1_GROUP(0); QN_SHA1_GROUP(1); QN_SHA1_GROUP(2); QN_SHA1_GROUP(3); QN_SHA1_GROUP(4);
        QN_SHA1_GROUP(5); QN_SHA1_GROUP(6); QN_SHA1_GROUP(7); QN_SHA1_GROUP(8); QN_SHA1_GROUP(9);
        QN_SHA1_GROUP(10); QN_SHA1_GROUP(11); QN_SHA1_GROUP(12); QN_SHA1_GROUP(13); QN_SHA1_GROUP(14);
        QN_SHA1_GROUP(15); QN_SHA1_GROUP(16); QN_SHA1_GROUP(17); QN_SHA1_GROUP(18); QN_SHA1_GROUP(19);
#undef QN_SHA1_GROUP
        // E after round 79 is A after round 75 rotated by 30.
        e0 = _mm_sha1nexte_epu32(abcdBefore, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#else

void Sha1CompressNi(uint32_t*, const uint8_t*, uint32_t) {}

#endif
