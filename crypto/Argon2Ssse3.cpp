// Argon2's block fill with SSSE3: G of RFC 9106, 3.5, in the 16-byte
// registers of the RFC's own description (3.6): P works on eight registers
// S0..S7 that hold the word pairs (v0, v1), (v2, v3), ..., (v14, v15) of a
// row (16 consecutive words) or of a column (the pairs 2i, 2i + 16, ...,
// 2i + 112). The column step of P works lane by lane; the diagonal step
// regroups pairs with PALIGNR. The 32-bit build has only eight such
// registers; the compiler spills the rest.
//
// Rows and columns pass through the caller's work block (unaligned loads and
// stores): G's working copy stays in memory that the caller wipes.
#include "crypto/Hardware.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

namespace {

#define QN_SSSE3 QN_HW_INLINE(QN_SSSE3_ISA)

QN_SSSE3 __m128i Load(const uint64_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QN_SSSE3 void Store(uint64_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// x + y + 2 * lo32(x) * lo32(y) in each lane.
QN_SSSE3 __m128i BlaMka(__m128i x, __m128i y)
{
    const __m128i xy = _mm_mul_epu32(x, y);
    return _mm_add_epi64(_mm_add_epi64(x, y), _mm_add_epi64(xy, xy));
}

QN_SSSE3 __m128i Rotr32(__m128i x)
{
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

QN_SSSE3 __m128i Rotr24(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
}

QN_SSSE3 __m128i Rotr16(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
}

QN_SSSE3 __m128i Rotr63(__m128i x)
{
    return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
}

// GB of RFC 9106, 3.6, on two lanes at once.
QN_SSSE3 void GB(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    a = BlaMka(a, b);
    d = Rotr32(_mm_xor_si128(d, a));
    c = BlaMka(c, d);
    b = Rotr24(_mm_xor_si128(b, c));
    a = BlaMka(a, b);
    d = Rotr16(_mm_xor_si128(d, a));
    c = BlaMka(c, d);
    b = Rotr63(_mm_xor_si128(b, c));
}

// P over S0 = (v0, v1), S1 = (v2, v3), ..., S7 = (v14, v15).
// _mm_alignr_epi8(hi, lo, 8) is (the high word of lo, the low word of hi).
QN_SSSE3 void P(__m128i& s0, __m128i& s1, __m128i& s2, __m128i& s3, __m128i& s4, __m128i& s5, __m128i& s6,
                __m128i& s7)
{
    // Columns: (v0, v4, v8, v12) and (v1, v5, v9, v13); (v2, ...) and (v3, ...).
    GB(s0, s2, s4, s6);
    GB(s1, s3, s5, s7);
    // Diagonals: (v0, v5, v10, v15) and (v1, v6, v11, v12); (v2, v7, v8, v13)
    // and (v3, v4, v9, v14).
    __m128i b0 = _mm_alignr_epi8(s3, s2, 8);  // (v5, v6)
    __m128i b1 = _mm_alignr_epi8(s2, s3, 8);  // (v7, v4)
    __m128i d0 = _mm_alignr_epi8(s6, s7, 8);  // (v15, v12)
    __m128i d1 = _mm_alignr_epi8(s7, s6, 8);  // (v13, v14)
    GB(s0, b0, s5, d0);
    GB(s1, b1, s4, d1);
    s2 = _mm_alignr_epi8(b0, b1, 8);  // (v4, v5)
    s3 = _mm_alignr_epi8(b1, b0, 8);  // (v6, v7)
    s6 = _mm_alignr_epi8(d1, d0, 8);  // (v12, v13)
    s7 = _mm_alignr_epi8(d0, d1, 8);  // (v14, v15)
}

}  // namespace

QN_HW_ENTRY(QN_SSSE3_ISA)
void Argon2FillBlockSsse3(uint64_t next[128], const uint64_t prev[128], const uint64_t ref[128],
                          uint64_t work[128], bool xorInto)
{
    // Rows (registers 8i .. 8i + 7): R = prev ^ ref goes to next (XORed into
    // it after the first pass), P(row) to work.
    for (int i = 0; i < 128; i += 16) {
        __m128i s[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            s[k] = _mm_xor_si128(Load(prev + i + 2 * k), Load(ref + i + 2 * k));
            Store(next + i + 2 * k, xorInto ? _mm_xor_si128(s[k], Load(next + i + 2 * k)) : s[k]);
        }
        P(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) Store(work + i + 2 * k, s[k]);
    }
    // Columns (registers i, i + 8, ..., i + 56): Z goes straight into next.
    for (int i = 0; i < 16; i += 2) {
        __m128i s[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) s[k] = Load(work + i + 16 * k);
        P(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) Store(next + i + 16 * k, _mm_xor_si128(s[k], Load(next + i + 16 * k)));
    }
}

#undef QN_SSSE3

#else

void Argon2FillBlockSsse3(uint64_t*, const uint64_t*, const uint64_t*, uint64_t*, bool) {}

#endif
