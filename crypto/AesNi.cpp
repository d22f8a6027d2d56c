// AES-CBC with AES-NI. The key schedule is the portable one's: AESENC takes
// its round keys as they are, AESDEC the equivalent-inverse-cipher keys.
// CBC encryption waits for each block's predecessor; decryption works on
// eight blocks at once.
#include "crypto/Hardware.h"

#if QN_HAVE_X86_CRYPTO
#include <immintrin.h>

namespace {

QN_HW_INLINE(QN_AES_ISA) __m128i Load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QN_HW_INLINE(QN_AES_ISA) void Store(uint8_t* p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The round keys are secret; they live in registers here (and in spill
// slots of this frame on 32-bit builds), as the portable code's state does.
// x enters a block already whitened (chaining value, plaintext and round
// key 0 added): the last round of a block takes as its key the last round
// key plus the next block's plaintext and round key 0, AESENCLAST adding its
// key at the very end, so that no addition waits in the chain between two
// blocks; the ciphertext is that result minus what was added.
template <int Rounds>
QN_HW_INLINE(QN_AES_ISA) void Encrypt(const uint8_t roundKeys[][16], uint8_t chain[16], const uint8_t* in,
                                      uint8_t* out, std::size_t blocks)
{
    if (blocks == 0) return;
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r) k[r] = Load(roundKeys[r]);
    __m128i x = _mm_xor_si128(Load(chain), _mm_xor_si128(Load(in), k[0]));
    for (std::size_t i = 0; i + 1 < blocks; ++i) {
        for (int r = 1; r < Rounds; ++r) x = _mm_aesenc_si128(x, k[r]);
        const __m128i next = _mm_xor_si128(Load(in + 16 * (i + 1)), k[0]);
        x = _mm_aesenclast_si128(x, _mm_xor_si128(k[Rounds], next));
        Store(out + 16 * i, _mm_xor_si128(x, next));
    }
    for (int r = 1; r < Rounds; ++r) x = _mm_aesenc_si128(x, k[r]);
    x = _mm_aesenclast_si128(x, k[Rounds]);
    Store(out + 16 * (blocks - 1), x);
    Store(chain, x);
}

template <int Rounds>
QN_HW_INLINE(QN_AES_ISA) void Decrypt(const uint8_t roundKeys[][16], uint8_t chain[16], const uint8_t* in,
                                      uint8_t* out, std::size_t blocks)
{
    constexpr std::size_t kWide = 8;
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r) k[r] = Load(roundKeys[r]);
    __m128i prev = Load(chain);
    std::size_t i = 0;
    for (; i + kWide <= blocks; i += kWide) {
        // Every input block is loaded before any output is stored, so that
        // decrypting in place is correct.
        __m128i c[kWide], x[kWide];
        for (std::size_t j = 0; j < kWide; ++j) {
            c[j] = Load(in + 16 * (i + j));
            x[j] = _mm_xor_si128(c[j], k[Rounds]);
        }
        for (int r = Rounds - 1; r > 0; --r)
            for (std::size_t j = 0; j < kWide; ++j) x[j] = _mm_aesdec_si128(x[j], k[r]);
        for (std::size_t j = 0; j < kWide; ++j) {
            x[j] = _mm_aesdeclast_si128(x[j], k[0]);
            x[j] = _mm_xor_si128(x[j], j == 0 ? prev : c[j - 1]);
        }
        prev = c[kWide - 1];
        for (std::size_t j = 0; j < kWide; ++j) Store(out + 16 * (i + j), x[j]);
    }
    for (; i < blocks; ++i) {
        const __m128i c = Load(in + 16 * i);
        __m128i x = _mm_xor_si128(c, k[Rounds]);
        for (int r = Rounds - 1; r > 0; --r) x = _mm_aesdec_si128(x, k[r]);
        x = _mm_xor_si128(_mm_aesdeclast_si128(x, k[0]), prev);
        prev = c;
        Store(out + 16 * i, x);
    }
    Store(chain, prev);
}

}  // namespace

QN_HW_ENTRY(QN_AES_ISA)
void AesNiCbcEncrypt(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                     std::size_t blocks)
{
    switch (rounds) {
    case 10: Encrypt<10>(roundKeys, chain, in, out, blocks); break;
    case 12: Encrypt<12>(roundKeys, chain, in, out, blocks); break;
    case 14: Encrypt<14>(roundKeys, chain, in, out, blocks); break;
    default: break;
    }
}

QN_HW_ENTRY(QN_AES_ISA)
void AesNiCbcDecrypt(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                     std::size_t blocks)
{
    switch (rounds) {
    case 10: Decrypt<10>(roundKeys, chain, in, out, blocks); break;
    case 12: Decrypt<12>(roundKeys, chain, in, out, blocks); break;
    case 14: Decrypt<14>(roundKeys, chain, in, out, blocks); break;
    default: break;
    }
}

#else

void AesNiCbcEncrypt(const uint8_t (*)[16], int, uint8_t*, const uint8_t*, uint8_t*, std::size_t) {}
void AesNiCbcDecrypt(const uint8_t (*)[16], int, uint8_t*, const uint8_t*, uint8_t*, std::size_t) {}

#endif
