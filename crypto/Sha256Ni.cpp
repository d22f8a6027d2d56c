// The SHA-256 compression function with the SHA extensions. The state is
// held as ABEF and CDGH, the layout SHA256RNDS2 works on; each group of
// four rounds computes its message words (SHA256MSG1, the W[t-7] term,
// SHA256MSG2) just before it.
#include "crypto/Hardware.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

QN_HW_ENTRY(QN_SHA_ISA)
void Sha256CompressNi(uint32_t h[8], const uint8_t* data, uint32_t blocks)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);

    for (; blocks; --blocks, data += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i m[4];
        // Group i covers rounds 4i .. 4i+3 and message words 4i .. 4i+3
        // (slot i % 4); the three other slots hold the groups just before.
#define QN_SHA256_GROUP(i)                                                                                   \
    do {                                                                                                     \
        if ((i) < 4) {                                                                                       \
            m[(i) & 3] = _mm_shuffle_epi8(                                                                   \
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * ((i) & 3))), byteSwap);         \
        } else {                                                                                             \
            m[(i) & 3] = _mm_sha256msg2_epu32(                                                               \
                _mm_add_epi32(_mm_sha256msg1_epu32(m[(i) & 3], m[((i) + 1) & 3]),                            \
                              _mm_alignr_epi8(m[((i) + 3) & 3], m[((i) + 2) & 3], 4)),                       \
                m[((i) + 3) & 3]);                                                                           \
        }                                                                                                    \
        __m128i wk = _mm_add_epi32(m[(i) & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHA256_ROUND_CONSTANTS + 4 * (i)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                                                        \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));                               \
    } while (0)
        QN_SHA256_GROUP(0); QN_SHA256_GROUP(1); QN_SHA256_GROUP(2); QN_SHA256_GROUP(3);
        QN_SHA256_GROUP(4); QN_SHA256_GROUP(5); QN_SHA256_GROUP(6); QN_SHA256_GROUP(7);
        QN_SHA256_GROUP(8); QN_SHA256_GROUP(9); QN_SHA256_GROUP(10); QN_SHA256_GROUP(11);
        QN_SHA256_GROUP(12); QN_SHA256_GROUP(13); QN_SHA256_GROUP(14); QN_SHA256_GROUP(15);
#undef QN_SHA256_GROUP
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

void Sha256CompressNi(uint32_t*, const uint8_t*, uint32_t) {}

#endif
