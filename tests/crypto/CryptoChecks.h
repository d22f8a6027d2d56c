// Checks of the crypto primitives that need no test framework and no peer
// library, shared by the GoogleTest suite (Linux) and crypto_selftest.exe
// (the Windows builds, where GoogleTest and OpenSSL are not available):
//   - every record of a .rsp file of published vectors, by file kind;
//   - properties that need no reference: a stream cut into chunks gives the
//     bytes of one call, in place gives the bytes of out of place, decryption
//     inverts encryption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/crypto/RspFile.h"

// A tally of checks: how many passed, and one sentence per failure.
struct CheckLog {
    int passed = 0;
    std::vector<std::string> failures;

    // Counts a pass, or records `what` as a failure. Returns ok.
    bool Expect(bool ok, const std::string& what);
};

enum class RspKind {
    AesCbc,       // AESAVS: [ENCRYPT]/[DECRYPT], KEY IV PLAINTEXT CIPHERTEXT
    DigestMsg,    // SHAVS ShortMsg/LongMsg: [L = n], Len Msg MD
    DigestMonte,  // SHAVS Monte: [L = n], Seed, then COUNT MD
    Hmac,         // HMACVS: [L=20] (SHA-1) or [L=32] (SHA-256), Klen Tlen Key Msg Mac
    Blake2b,      // ours: Outlen Key Msg Out
    Argon2id,     // ours: M T P Password Salt Secret AD Tag
};

// Our published-vector files under tests/vectors/: name, kind and the
// number of records each must hold (so that a file which lost records fails).
struct VectorFileSpec {
    const char* name;
    RspKind kind;
    int records;
};
const std::vector<VectorFileSpec>& PublishedVectorFiles();

// Loads `path` and checks every record as `kind` prescribes; one entry in
// log per record (a file that cannot be read, or that holds no record of
// its kind, is a failure). Returns the number of records checked.
int CheckRspFile(const std::string& path, RspKind kind, CheckLog* log);

// The digest algorithm number of a SHAVS section "L = <digest bytes>":
// 20, 28, 32, 48, 64 give SHA-1 .. SHA-512. False for anything else.
bool DigestFromSection(const std::string& section, uint32_t* algorithm);

// A small deterministic generator (SplitMix64), the same in every build, so
// that a seed printed by one run repeats it exactly.
class TestRng {
public:
    explicit TestRng(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // Uniform in [0, n); n > 0.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    void Fill(uint8_t* p, std::size_t n);
    std::vector<uint8_t> Bytes(std::size_t n);

private:
    uint64_t state_;
};

// The seed of the random tests (tests/support/TestSeed.h).
uint64_t TestSeed();

// Self-consistency properties of the three primitives on random inputs.
void CheckAesProperties(uint64_t seed, CheckLog* log);
void CheckDigestProperties(uint64_t seed, CheckLog* log);
void CheckHmacProperties(uint64_t seed, CheckLog* log);
// AesCbcEncryptHmac / AesCbcDecryptHmac (crypto/AesCbcHmac.h) give the
// bytes, chaining value and tag of AesCbcProcess and HmacUpdate called one
// after the other: AES-128/192/256, HMAC-SHA1/SHA256, a header hashed
// before and a trailer after, random lengths and split points, in place
// and out of place.
void CheckAesCbcHmacProperties(uint64_t seed, CheckLog* log);

// BLAKE2b: RFC 7693 Appendix E's self-test (digests of 20, 32, 48 and 64
// bytes, keyed and unkeyed, over inputs around the block size, hashed
// together), and any split of the input into pieces equal to one call.
void CheckBlake2bProperties(uint64_t seed, CheckLog* log);
// Argon2id's refusals and ends without a key: BadParameters for each
// parameter out of range, Stopped for a stop flag set before the call,
// NoMemory for m = 2^32 - 1 KiB where std::size_t has 32 bits; out wiped
// every time.
void CheckArgon2Behaviour(CheckLog* log);

// The Argon2 block fills to test under the active features, each as the
// feature mask that selects it: AVX2 and SSSE3 where active, else the
// portable fill. The caller allows each in turn (CryptoAllowFeatures) and
// restores CryptoActiveFeatures() after.
std::vector<uint32_t> Argon2Implementations();
// "Argon2 AVX2", "Argon2 SSSE3" or "portable".
std::string Argon2ImplementationName(uint32_t features);

// Our results, in one call each, for tests that compare with a peer.
std::vector<uint8_t> OurDigest(uint32_t algorithm, const std::vector<uint8_t>& message);
// Encrypts (direction 0) or decrypts (1) whole blocks with AES-CBC in one
// AesCbcProcess call; the key is 16, 24 or 32 bytes (24 through AesSetKey).
std::vector<uint8_t> OurAesCbc(const std::vector<uint8_t>& key, const uint8_t iv[16], int32_t direction,
                               const std::vector<uint8_t>& in);
