// Table-driven AES (FIPS-197) with CBC chaining (SP 800-38A).
// Every table below is computed by the compiler from the S-box; nothing is
// generated or changed at run time.
#include "crypto/Aes.h"

#include <array>
#include <cstring>

#include "crypto/CpuFeatures.h"
#include "crypto/Hardware.h"
#include "crypto/Wipe.h"

// Expands AES keys and runs CBC encryption and decryption over whole 16-byte blocks. An init call
// expands the key into round keys and stores the IV; AesCbcProcess then turns a byte count into
// bits and hands it to the encrypting or decrypting block loop. Each loop goes to AES-NI when the
// processor offers it, else to the table rounds here, and both read the same round keys. The
// chaining value lives in the context and moves on with every block, so successive calls continue
// one message and must come in data order.
std::atomic<int32_t> g_aesRounds{10};

namespace {

using Table = std::array<uint32_t, 256>;

// The one table typed in by hand: the inverse S-box and the Te and Td tables are derived from it,
// so a wrong entry would spread into them.
constexpr std::array<uint8_t, 256> kSbox = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

constexpr std::array<uint8_t, 256> MakeInvSbox()
{
    // Swaps index and value: kSbox[0x00] is 0x63, so inv[0x63] becomes 0x00. Every entry gets
    // filled because the S-box is a permutation.
    std::array<uint8_t, 256> inv{};
    for (int i = 0; i < 256; ++i) inv[kSbox[i]] = static_cast<uint8_t>(i);
    return inv;
}
constexpr std::array<uint8_t, 256> kInvSbox = MakeInvSbox();

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (build time only).
constexpr uint8_t GfMul(uint8_t a, uint8_t b)
{
    // Shift-and-add, with XOR as the addition. GfMul(0x63, 3) adds 0x63 and its double 0xc6,
    // giving 0xa5.
    uint8_t r = 0;
    while (b) {
        if (b & 1) r = static_cast<uint8_t>(r ^ a);
        // Doubling a value whose top bit is set overflows the byte; XOR with 0x1b reduces it, so
        // 0x80 doubles to 0x1b.
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b = static_cast<uint8_t>(b >> 1);
    }
    return r;
}

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // b0, the top byte, is row 0 of a state column. The casts come before the shifts because a
    // byte promotes to signed int, where a value of 0x80 or more shifted by 24 would not fit.
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

constexpr uint32_t Ror8(uint32_t w, int times)
{
    // Each turn moves the bytes down one row and brings the last to the front: 0xc66363a5 becomes
    // 0xa5c66363.
    for (int i = 0; i < times; ++i) w = (w >> 8) | (w << 24);
    return w;
}

// Encryption rounds: SubBytes and MixColumns for a byte in row position r.
constexpr Table MakeTe(int r)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kSbox[x];
        // The word is the S-box output times the MixColumns column (2, 1, 1, 3). For x = 0, s is
        // 0x63 and the row 0 word is 0xc66363a5; the other rows hold the same word rotated.
        t[x] = Ror8(Word(GfMul(s, 2), s, s, GfMul(s, 3)), r);
    }
    return t;
}

// Decryption rounds: InvSubBytes and InvMixColumns for a byte in row position r.
constexpr Table MakeTd(int r)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kInvSbox[x];
        t[x] = Ror8(Word(GfMul(s, 14), GfMul(s, 9), GfMul(s, 13), GfMul(s, 11)), r);
    }
    return t;
}

// InvMixColumns alone for a byte in row position r (round-key conversion).
constexpr Table MakeImc(int r)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = static_cast<uint8_t>(x);
        // Same coefficients as the Td tables but without the inverse S-box, since round keys need
        // only the linear step.
        t[x] = Ror8(Word(GfMul(s, 14), GfMul(s, 9), GfMul(s, 13), GfMul(s, 11)), r);
    }
    return t;
}

constexpr Table kTe0 = MakeTe(0), kTe1 = MakeTe(1), kTe2 = MakeTe(2), kTe3 = MakeTe(3);
constexpr Table kTd0 = MakeTd(0), kTd1 = MakeTd(1), kTd2 = MakeTd(2), kTd3 = MakeTd(3);
constexpr Table kImc0 = MakeImc(0), kImc1 = MakeImc(1), kImc2 = MakeImc(2), kImc3 = MakeImc(3);

// Ten constants are enough: AES-128 uses the most, its last at word 40, which is index 40 / 4 - 1
// = 9.
constexpr uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Sample entries checked during the build, so a slip in the table generators stops compilation.
static_assert(kInvSbox[0x63] == 0x00 && kInvSbox[0x16] == 0xff, "inverse S-box");
static_assert(kTe0[0] == 0xc66363a5u, "encryption table");
static_assert(kTd0[0] == 0x51f4a750u, "decryption table");

inline uint32_t Load32(const uint8_t* p)
{
    return Word(p[0], p[1], p[2], p[3]);
}

inline void Store32(uint8_t* p, uint32_t w)
{
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

inline uint8_t B(uint32_t w, int shift)
{
    return static_cast<uint8_t>(w >> shift);
}

inline uint32_t SubWord(uint32_t w)
{
    return Word(kSbox[B(w, 24)], kSbox[B(w, 16)], kSbox[B(w, 8)], kSbox[B(w, 0)]);
}

// dst may be the same array as a or b, as each byte is read before it is written; CBC decryption
// relies on this.
inline void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b)
{
    for (int i = 0; i < 16; ++i) dst[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace

int AesSetKey(AesKeyState* ks, uint8_t direction, int32_t keyBits, const uint8_t* key)
{
    if (!ks) return -3;
    if (direction > 1) return -1;
    ks->direction = direction;
    if (keyBits != 128 && keyBits != 192 && keyBits != 256) return -2;
    ks->keyBits = keyBits;
    std::memcpy(ks->key, key, static_cast<size_t>(keyBits / 8));
    // AesRounds reads ks->keyBits, so this must follow the assignment above.
    const int rounds = AesRounds(ks);
    g_aesRounds.store(rounds, std::memory_order_relaxed);

    // The key length in words, with the schedule length below: 4 and 44 for AES-128, 6 and 52 for
    // AES-192, 8 and 60 for AES-256.
    const int nk = rounds - 6;
    const int total = 4 * (rounds + 1);
    uint32_t w[4 * (AES_MAX_ROUNDS + 1)];  // Secret: wiped below.
    for (int i = 0; i < nk; ++i) w[i] = Load32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        // The first word of each key-length group is rotated by a byte, substituted and mixed with
        // a round constant. AES-256 also substitutes the middle word of its groups of eight,
        // without rotation or constant.
        if (i % nk == 0)
            t = SubWord((t << 8) | (t >> 24)) ^ (uint32_t(kRcon[i / nk - 1]) << 24);
        else if (nk > 6 && i % nk == 4)
            t = SubWord(t);
        w[i] = w[i - nk] ^ t;
    }
    if (direction == AES_DECRYPT) {
        // Decryption tables apply InvMixColumns before the round key is added, so the inner keys
        // must be transformed to match. The first and last four words are skipped because those
        // keys are added where no InvMixColumns takes place.
        for (int i = 4; i < 4 * rounds; ++i) {
            uint32_t x = w[i];
            w[i] = kImc0[B(x, 24)] ^ kImc1[B(x, 16)] ^ kImc2[B(x, 8)] ^ kImc3[B(x, 0)];
        }
    }
    // Word i goes to round key i / 4 at byte 4 * (i % 4), so word 6 lands in key 1 at byte 8.
    for (int i = 0; i < total; ++i) Store32(&ks->roundKeys[i / 4][4 * (i % 4)], w[i]);
    SecureWipe(w, sizeof w);
    return 1;
}

void AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const uint8_t roundKeys[][16], int rounds)
{
    const uint8_t* rk = roundKeys[0];
    // The whole input is loaded before anything is stored, so in and out may be the same block.
    uint32_t s0 = Load32(in) ^ Load32(rk), s1 = Load32(in + 4) ^ Load32(rk + 4);
    uint32_t s2 = Load32(in + 8) ^ Load32(rk + 8), s3 = Load32(in + 12) ^ Load32(rk + 12);
    for (int r = 1; r < rounds; ++r) {
        rk = roundKeys[r];
        // ShiftRows is done by the choice of words: output column 0 takes row 0 from s0, row 1
        // from s1, row 2 from s2 and row 3 from s3. The results go to temporaries because all four
        // columns need the old state.
        uint32_t t0 = kTe0[B(s0, 24)] ^ kTe1[B(s1, 16)] ^ kTe2[B(s2, 8)] ^ kTe3[B(s3, 0)] ^ Load32(rk);
        uint32_t t1 = kTe0[B(s1, 24)] ^ kTe1[B(s2, 16)] ^ kTe2[B(s3, 8)] ^ kTe3[B(s0, 0)] ^ Load32(rk + 4);
        uint32_t t2 = kTe0[B(s2, 24)] ^ kTe1[B(s3, 16)] ^ kTe2[B(s0, 8)] ^ kTe3[B(s1, 0)] ^ Load32(rk + 8);
        uint32_t t3 = kTe0[B(s3, 24)] ^ kTe1[B(s0, 16)] ^ kTe2[B(s1, 8)] ^ kTe3[B(s2, 0)] ^ Load32(rk + 12);
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk = roundKeys[rounds];
    // The last round has no MixColumns, so it uses the bare S-box instead of the Te tables.
    Store32(out, Word(kSbox[B(s0, 24)], kSbox[B(s1, 16)], kSbox[B(s2, 8)], kSbox[B(s3, 0)]) ^ Load32(rk));
    Store32(out + 4, Word(kSbox[B(s1, 24)], kSbox[B(s2, 16)], kSbox[B(s3, 8)], kSbox[B(s0, 0)]) ^ Load32(rk + 4));
    Store32(out + 8, Word(kSbox[B(s2, 24)], kSbox[B(s3, 16)], kSbox[B(s0, 8)], kSbox[B(s1, 0)]) ^ Load32(rk + 8));
    Store32(out + 12, Word(kSbox[B(s3, 24)], kSbox[B(s0, 16)], kSbox[B(s1, 8)], kSbox[B(s2, 0)]) ^ Load32(rk + 12));
}

void AesDecryptBlock(const uint8_t in[16], uint8_t out[16], const uint8_t roundKeys[][16], int rounds)
{
    // Round keys are used from last to first, in the form AesSetKey stores for AES_DECRYPT;
    // encryption keys would give wrong plaintext.
    const uint8_t* rk = roundKeys[rounds];
    uint32_t s0 = Load32(in) ^ Load32(rk), s1 = Load32(in + 4) ^ Load32(rk + 4);
    uint32_t s2 = Load32(in + 8) ^ Load32(rk + 8), s3 = Load32(in + 12) ^ Load32(rk + 12);
    for (int r = rounds - 1; r > 0; --r) {
        rk = roundKeys[r];
        // InvShiftRows moves rows the other way, so column 0 takes row 1 from s3 and row 3 from
        // s1.
        uint32_t t0 = kTd0[B(s0, 24)] ^ kTd1[B(s3, 16)] ^ kTd2[B(s2, 8)] ^ kTd3[B(s1, 0)] ^ Load32(rk);
        uint32_t t1 = kTd0[B(s1, 24)] ^ kTd1[B(s0, 16)] ^ kTd2[B(s3, 8)] ^ kTd3[B(s2, 0)] ^ Load32(rk + 4);
        uint32_t t2 = kTd0[B(s2, 24)] ^ kTd1[B(s1, 16)] ^ kTd2[B(s0, 8)] ^ kTd3[B(s3, 0)] ^ Load32(rk + 8);
        uint32_t t3 = kTd0[B(s3, 24)] ^ kTd1[B(s2, 16)] ^ kTd2[B(s1, 8)] ^ kTd3[B(s0, 0)] ^ Load32(rk + 12);
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk = roundKeys[0];
    Store32(out, Word(kInvSbox[B(s0, 24)], kInvSbox[B(s3, 16)], kInvSbox[B(s2, 8)], kInvSbox[B(s1, 0)]) ^ Load32(rk));
    Store32(out + 4, Word(kInvSbox[B(s1, 24)], kInvSbox[B(s0, 16)], kInvSbox[B(s3, 8)], kInvSbox[B(s2, 0)]) ^ Load32(rk + 4));
    Store32(out + 8, Word(kInvSbox[B(s2, 24)], kInvSbox[B(s1, 16)], kInvSbox[B(s0, 8)], kInvSbox[B(s3, 0)]) ^ Load32(rk + 8));
    Store32(out + 12, Word(kInvSbox[B(s3, 24)], kInvSbox[B(s2, 16)], kInvSbox[B(s1, 8)], kInvSbox[B(s0, 0)]) ^ Load32(rk + 12));
}

int32_t AesCbcEncryptBlocks(AesChainState* cs, const AesKeyState* ks, const uint8_t* in, int32_t bits,
                            uint8_t* out)
{
    if (!cs || !ks || ks->direction != AES_ENCRYPT) return -5;
    // Rounds down to whole blocks: 300 bits make 2 blocks and a return of 256. Zero or negative
    // counts give 0 and leave the chain as it was.
    const int32_t blocks = bits > 0 ? bits / 128 : 0;
    if (blocks > 0 && (CryptoActiveFeatures() & CRYPTO_AESNI)) {
        AesNiCbcEncrypt(ks->roundKeys, AesRounds(ks), cs->chain, in, out, static_cast<std::size_t>(blocks));
        return blocks * 128;
    }
    for (int32_t i = 0; i < blocks; ++i) {
        uint8_t x[16];
        // The XOR goes to a local block, so the input stays unmodified unless out overlaps it.
        Xor16(x, in + 16 * i, cs->chain);
        AesEncryptBlock(x, out + 16 * i, ks->roundKeys, AesRounds(ks));
        std::memcpy(cs->chain, out + 16 * i, 16);
    }
    return blocks * 128;
}

int32_t AesCbcDecryptBlocks(AesChainState* cs, const AesKeyState* ks, const uint8_t* in, int32_t bits,
                            uint8_t* out)
{
    if (!cs || !ks || ks->direction != AES_DECRYPT) return -5;
    const int32_t blocks = bits > 0 ? bits / 128 : 0;
    if (blocks > 0 && (CryptoActiveFeatures() & CRYPTO_AESNI)) {
        AesNiCbcDecrypt(ks->roundKeys, AesRounds(ks), cs->chain, in, out, static_cast<std::size_t>(blocks));
        return blocks * 128;
    }
    for (int32_t i = 0; i < blocks; ++i) {
        uint8_t x[16];
        AesDecryptBlock(in + 16 * i, x, ks->roundKeys, AesRounds(ks));
        Xor16(x, x, cs->chain);
        // The input block becomes the chaining value before the output is
        // written, so decrypting in place is correct.
        std::memcpy(cs->chain, in + 16 * i, 16);
        // Plaintext reaches out only here, after the ciphertext it may overwrite has been saved in
        // the chain.
        std::memcpy(out + 16 * i, x, 16);
    }
    return blocks * 128;
}

namespace {

int AesCbcInit(AesCbcContext* ctx, int32_t keyBits, const uint8_t* key, const uint8_t* iv, int32_t direction)
{
    ctx->direction = direction;
    if (direction != AES_ENCRYPT && direction != AES_DECRYPT) return 0;
    // The direction check above has to come before this cast: 256 would be cut down to 0 and pass
    // as encryption.
    if (AesSetKey(&ctx->key, static_cast<uint8_t>(direction), keyBits, key) != 1) return 0;
    ctx->chain.mode = AES_MODE_CBC;
    std::memcpy(ctx->chain.chain, iv, 16);
    return 1;
}

}  // namespace

int AesCbcInit128(AesCbcContext* ctx, const uint8_t key[16], const uint8_t iv[16], int32_t direction)
{
    return AesCbcInit(ctx, 128, key, iv, direction);
}

int AesCbcInit256(AesCbcContext* ctx, const uint8_t key[32], const uint8_t iv[16], int32_t direction)
{
    return AesCbcInit(ctx, 256, key, iv, direction);
}

int AesCbcProcess(AesCbcContext* ctx, uint8_t* out, const uint8_t* in, int32_t byteCount)
{
    // The layers beneath count bits in a signed 32-bit integer.
    if (byteCount < AES_BLOCK_BYTES || byteCount >= (int32_t(1) << 28)) return 0;
    // The largest accepted count, 2^28 - 1 bytes, gives 2147483640 bits, which still fits; 2^28
    // bytes would overflow.
    const int32_t bits = byteCount * 8;
    const int32_t done = ctx->direction == AES_ENCRYPT
                             ? AesCbcEncryptBlocks(&ctx->chain, &ctx->key, in, bits, out)
                             : AesCbcDecryptBlocks(&ctx->chain, &ctx->key, in, bits, out);
    // A -5 from a key set up for the other direction also ends as 0 here.
    return done > 0 ? 1 : 0;
}

void AesCbcWipe(AesCbcContext* ctx)
{
    if (ctx) SecureWipe(ctx, sizeof *ctx);
}
