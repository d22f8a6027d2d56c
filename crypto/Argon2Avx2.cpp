// Argon2's block fill with AVX2: G of RFC 9106, 3.5, four 64-bit words per
// register. A row of the block (16 words) is four registers that hold
// v0..v3, v4..v7, v8..v11, v12..v15, so the column step of P works lane by
// lane and the diagonal step rotates b, c and d by one, two and three words.
// Two columns of the block (two times 16 words) are eight registers, each
// holding a word pair of the one column in its low half and of the other in
// its high half; there the diagonal step regroups the pairs within halves.
//
// Rows and columns pass through the caller's work block (unaligned loads and
// stores), not the stack: G's working copy stays in memory that the caller
// wipes.
#include "crypto/Hardware.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

namespace {

#define QN_AVX2 QN_HW_INLINE(QN_AVX2_ISA)

QN_AVX2 __m256i Load(const uint64_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QN_AVX2 void Store(uint64_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// x + y + 2 * lo32(x) * lo32(y) in each lane.
QN_AVX2 __m256i BlaMka(__m256i x, __m256i y)
{
    const __m256i xy = _mm256_mul_epu32(x, y);
    return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(xy, xy));
}

QN_AVX2 __m256i Rotr32(__m256i x)
{
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

QN_AVX2 __m256i Rotr24(__m256i x)
{
    const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
                                           3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, bytes);
}

QN_AVX2 __m256i Rotr16(__m256i x)
{
    const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                           2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, bytes);
}

QN_AVX2 __m256i Rotr63(__m256i x)
{
    return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// GB of RFC 9106, 3.6, on four lanes at once.
QN_AVX2 void GB(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    a = BlaMka(a, b);
    d = Rotr32(_mm256_xor_si256(d, a));
    c = BlaMka(c, d);
    b = Rotr24(_mm256_xor_si256(b, c));
    a = BlaMka(a, b);
    d = Rotr16(_mm256_xor_si256(d, a));
    c = BlaMka(c, d);
    b = Rotr63(_mm256_xor_si256(b, c));
}

// P over one row: a = v0..v3, b = v4..v7, c = v8..v11, d = v12..v15.
QN_AVX2 void RowP(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    GB(a, b, c, d);
    // (v0, v5, v10, v15), (v1, v6, v11, v12), ...: b, c, d turned by 1, 2, 3 words.
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
    GB(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// Exchanges the two words of each 128-bit half.
QN_AVX2 __m256i SwapWords(__m256i x)
{
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
}

// P over two columns at once. Per 128-bit half (one column): a0 = (v0, v1),
// a1 = (v2, v3), b0 = (v4, v5), b1 = (v6, v7), c0 = (v8, v9),
// c1 = (v10, v11), d0 = (v12, v13), d1 = (v14, v15).
QN_AVX2 void ColumnP(__m256i& a0, __m256i& a1, __m256i& b0, __m256i& b1, __m256i& c0, __m256i& c1,
                     __m256i& d0, __m256i& d1)
{
    GB(a0, b0, c0, d0);
    GB(a1, b1, c1, d1);
    // The diagonals want b0 = (v5, v6), b1 = (v7, v4), c0 = (v10, v11),
    // c1 = (v8, v9), d0 = (v15, v12), d1 = (v13, v14). Blend mask 0xCC
    // takes the high word of each half from the second operand, 0x33 the low.
    __m256i t0 = _mm256_blend_epi32(b0, b1, 0xCC);  // (v4, v7)
    __m256i t1 = _mm256_blend_epi32(b0, b1, 0x33);  // (v6, v5)
    b0 = SwapWords(t1);
    b1 = SwapWords(t0);
    __m256i t = c0;
    c0 = c1;
    c1 = t;
    t0 = _mm256_blend_epi32(d0, d1, 0xCC);  // (v12, v15)
    t1 = _mm256_blend_epi32(d0, d1, 0x33);  // (v14, v13)
    d0 = SwapWords(t0);
    d1 = SwapWords(t1);
    GB(a0, b0, c0, d0);
    GB(a1, b1, c1, d1);
    // And back.
    t0 = _mm256_blend_epi32(b0, b1, 0xCC);  // (v5, v4)
    t1 = _mm256_blend_epi32(b0, b1, 0x33);  // (v7, v6)
    b0 = SwapWords(t0);
    b1 = SwapWords(t1);
    t = c0;
    c0 = c1;
    c1 = t;
    t0 = _mm256_blend_epi32(d0, d1, 0xCC);  // (v15, v14)
    t1 = _mm256_blend_epi32(d0, d1, 0x33);  // (v13, v12)
    d0 = SwapWords(t1);
    d1 = SwapWords(t0);
}

}  // namespace

QN_HW_ENTRY(QN_AVX2_ISA)
void Argon2FillBlockAvx2(uint64_t next[128], const uint64_t prev[128], const uint64_t ref[128], uint64_t work[128],
                         bool xorInto)
{
    // Rows: R = prev ^ ref goes to next (XORed into it after the first
    // pass), P(row) to work.
    for (int i = 0; i < 128; i += 16) {
        __m256i r[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            r[k] = _mm256_xor_si256(Load(prev + i + 4 * k), Load(ref + i + 4 * k));
            Store(next + i + 4 * k, xorInto ? _mm256_xor_si256(r[k], Load(next + i + 4 * k)) : r[k]);
        }
        RowP(r[0], r[1], r[2], r[3]);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) Store(work + i + 4 * k, r[k]);
    }
    // Column pairs: registers j, j + 4, ..., j + 28 of the block; their
    // result Z goes straight into next.
    for (int j = 0; j < 16; j += 4) {
        __m256i z[8];
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) z[k] = Load(work + j + 16 * k);
        ColumnP(z[0], z[1], z[2], z[3], z[4], z[5], z[6], z[7]);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) Store(next + j + 16 * k, _mm256_xor_si256(z[k], Load(next + j + 16 * k)));
    }
}

#undef QN_AVX2

#else

void Argon2FillBlockAvx2(uint64_t*, const uint64_t*, const uint64_t*, uint64_t*, bool) {}

#endif
