// AES-128/192/256 (FIPS-197) with CBC chaining (SP 800-38A), whole blocks only.
//
// Two implementations behind these functions, chosen per call from
// CryptoActiveFeatures() (crypto/CpuFeatures.h): AES-NI (AesNi.cpp) where the
// processor has it, else the portable table-driven code here. The portable
// code's table lookups are indexed by secret data, so it is NOT constant-time
// against an attacker who shares the machine's caches; AES-NI is. Both take
// the same key state (raw key, then round keys in FIPS-197 byte order,
// decryption keys in equivalent-inverse-cipher form).
//
// Re-entrant: everything a call needs is in its own context (the round
// count follows from the key state's keyBits), so any number of contexts may
// be used at once, each by one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

enum : int32_t {
    AES_ENCRYPT = 0,
    AES_DECRYPT = 1,
};

constexpr int AES_BLOCK_BYTES = 16;
constexpr int AES_MAX_ROUNDS = 14;

// Secret: the raw key and every round key. Wipe with AesCbcWipe.
struct AesKeyState {
    uint8_t direction;  // 0 encrypt, 1 decrypt; checked by the block layer
    int32_t keyBits;    // 128, 192 or 256
    uint8_t key[32];
    // rounds + 1 round keys, four 4-byte words each, FIPS-197 byte order.
    // For decryption keys 1 .. rounds-1 are InvMixColumns-transformed.
    uint8_t roundKeys[AES_MAX_ROUNDS + 1][16];
};

struct AesChainState {
    uint8_t mode;        // always AES_MODE_CBC
    uint8_t chain[16];   // the IV, then the last ciphertext block processed
};

constexpr uint8_t AES_MODE_CBC = 1;

struct AesCbcContext {
    int32_t direction;  // 0 encrypt, 1 decrypt
    AesKeyState key;
    AesChainState chain;
};

// Rounds of a key state that was set up: keyBits / 32 + 6.
inline int AesRounds(const AesKeyState* ks) { return ks->keyBits / 32 + 6; }

// Rounds of the most recent key set-up, in any thread: a record only, which
// no primitive reads.
extern std::atomic<int32_t> g_aesRounds;

// 1 when set up; 0 when direction is neither 0 nor 1.
int AesCbcInit128(AesCbcContext* ctx, const uint8_t key[16], const uint8_t iv[16], int32_t direction);
int AesCbcInit256(AesCbcContext* ctx, const uint8_t key[32], const uint8_t iv[16], int32_t direction);

// Transforms the whole 16-byte blocks of the first byteCount bytes of in
// into out (which may be in itself), continuing the context's CBC chain.
// Trailing bytes past the last whole block are neither read nor written.
// 1 when at least one block was processed; 0 otherwise (fewer than 16
// bytes, a negative count, or a count of 2^28 bytes or more, which the
// bit-count interface below cannot express).
int AesCbcProcess(AesCbcContext* ctx, uint8_t* out, const uint8_t* in, int32_t byteCount);

// Wipes the context's key material and chaining value.
void AesCbcWipe(AesCbcContext* ctx);

// ---- the layers beneath -------------------------------------------------

// 1; -1 direction not 0 or 1; -2 key length not 128/192/256; -3 no key state.
int AesSetKey(AesKeyState* ks, uint8_t direction, int32_t keyBits, const uint8_t* key);

// Bits processed (whole blocks x 128), or -5 when a state is missing or the
// key state was set up for the other direction.
int32_t AesCbcEncryptBlocks(AesChainState* cs, const AesKeyState* ks, const uint8_t* in, int32_t bits,
                            uint8_t* out);
int32_t AesCbcDecryptBlocks(AesChainState* cs, const AesKeyState* ks, const uint8_t* in, int32_t bits,
                            uint8_t* out);

void AesEncryptBlock(const uint8_t in[16], uint8_t out[16], const uint8_t roundKeys[][16], int rounds);
void AesDecryptBlock(const uint8_t in[16], uint8_t out[16], const uint8_t roundKeys[][16], int rounds);
