// Throughput of our AES-CBC, SHA-1, SHA-256, HMAC-SHA1, HMAC-SHA256 and
// AES-CBC with the HMAC over the ciphertext in one call (AesCbcHmac.h) over
// 1 MiB buffers, each implementation (the portable code; AES-NI and the SHA
// extensions where the processor has them, stitched for the combined call)
// beside OpenSSL's EVP doing the same work (the combined call: EVP's AES-CBC,
// then its HMAC), then a table of MB/s (10^6 bytes per second) and the
// ratio of our hardware path to OpenSSL; then the combined call beside its
// limit, the slower of AES-CBC alone and HMAC alone, in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/AesCbcHmac.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Digest.h"
#include "crypto/Hmac.h"

namespace {

constexpr int kBytes = 1 << 20;

// Not secret: fixed benchmark inputs.
struct Inputs {
    std::vector<uint8_t> data = std::vector<uint8_t>(kBytes);
    std::vector<uint8_t> out = std::vector<uint8_t>(kBytes + 32);
    uint8_t key[32];
    uint8_t iv[16];
    Inputs()
    {
        for (int i = 0; i < kBytes; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 131 + (i >> 8));
        for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(0xa0 + i);
        for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i);
    }
};

Inputs& In()
{
    static Inputs inputs;
    return inputs;
}

const EVP_CIPHER* EvpCipher(int keyBytes)
{
    return keyBytes == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
}

const EVP_MD* EvpMd(uint32_t algorithm)
{
    return algorithm == DIGEST_SHA1 ? EVP_sha1() : EVP_sha256();
}

// ---- the measured work --------------------------------------------------

// Runs a measurement with only the given hardware features allowed.
class Allow {
public:
    explicit Allow(uint32_t features) { CryptoAllowFeatures(features); }
    ~Allow() { CryptoAllowFeatures(~0u); }
};

void OursAes(benchmark::State& state, uint32_t features, int keyBytes, int32_t direction)
{
    Allow allow(features);
    Inputs& in = In();
    AesCbcContext ctx;
    if (keyBytes == 16) AesCbcInit128(&ctx, in.key, in.iv, direction);
    else AesCbcInit256(&ctx, in.key, in.iv, direction);
    for (auto _ : state) {
        // One call over the whole buffer; the chain continues across calls.
        AesCbcProcess(&ctx, in.out.data(), in.data.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    AesCbcWipe(&ctx);
}

void OpenSslAes(benchmark::State& state, int keyBytes, int32_t direction)
{
    Inputs& in = In();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EvpCipher(keyBytes), nullptr, in.key, in.iv, direction == AES_ENCRYPT ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_CipherUpdate(ctx, in.out.data(), &n, in.data.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    EVP_CIPHER_CTX_free(ctx);
}

void OursDigest(benchmark::State& state, uint32_t features, uint32_t algorithm)
{
    Allow allow(features);
    Inputs& in = In();
    for (auto _ : state) {
        DigestContext ctx;
        DigestInit(&ctx, algorithm);
        DigestUpdate(&ctx, in.data.data(), kBytes);
        DigestFinal(in.out.data(), &ctx);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void OpenSslDigest(benchmark::State& state, uint32_t algorithm)
{
    Inputs& in = In();
    for (auto _ : state) {
        unsigned int len = 0;
        EVP_Digest(in.data.data(), kBytes, in.out.data(), &len, EvpMd(algorithm), nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

constexpr int kMacKeyBytes = 20;

void OursHmac(benchmark::State& state, uint32_t features, uint32_t algorithm)
{
    Allow allow(features);
    Inputs& in = In();
    for (auto _ : state) {
        HmacContext ctx;
        HmacInit(&ctx, algorithm, in.key, kMacKeyBytes);
        HmacUpdate(&ctx, in.data.data(), kBytes);
        HmacFinal(&ctx, in.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void OpenSslHmac(benchmark::State& state, uint32_t algorithm)
{
    Inputs& in = In();
    for (auto _ : state) {
        unsigned int len = 0;
        HMAC(EvpMd(algorithm), in.key, kMacKeyBytes, in.data.data(), kBytes, in.out.data(), &len);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// AES-128-CBC and the HMAC over the ciphertext: one call per buffer, the
// chain and the HMAC continuing across calls as over a pass's steps.
void OursAesHmac(benchmark::State& state, uint32_t features, int32_t direction, uint32_t algorithm)
{
    Allow allow(features);
    Inputs& in = In();
    AesCbcContext aes;
    HmacContext mac;
    AesCbcInit128(&aes, in.key, in.iv, direction);
    HmacInit(&mac, algorithm, in.key, kMacKeyBytes);
    const auto call = direction == AES_ENCRYPT ? AesCbcEncryptHmac : AesCbcDecryptHmac;
    for (auto _ : state) {
        call(&aes, &mac, in.out.data(), in.data.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    HmacFinal(&mac, in.out.data());
    AesCbcWipe(&aes);
}

// EVP's AES-CBC, then its HMAC over the ciphertext.
void EvpAesThenHmac(const Inputs& in, int32_t direction, uint32_t algorithm, uint8_t* out, uint8_t* tag)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    unsigned int len = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, in.key, in.iv, direction == AES_ENCRYPT ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out, &n, in.data.data(), kBytes);
    EVP_CIPHER_CTX_free(ctx);
    HMAC(EvpMd(algorithm), in.key, kMacKeyBytes, direction == AES_ENCRYPT ? out : in.data.data(), kBytes, tag, &len);
}

void OpenSslAesHmac(benchmark::State& state, int32_t direction, uint32_t algorithm)
{
    Inputs& in = In();
    uint8_t tag[EVP_MAX_MD_SIZE];
    for (auto _ : state) {
        EvpAesThenHmac(in, direction, algorithm, in.out.data(), tag);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

// ---- the table ------------------------------------------------------------

const char* const kOperations[] = {
    "AES-128-CBC encrypt", "AES-128-CBC decrypt", "AES-256-CBC encrypt", "AES-256-CBC decrypt",
    "SHA-1", "SHA-256", "HMAC-SHA1", "HMAC-SHA256",
    "AES-128-CBC encrypt+HMAC-SHA1", "AES-128-CBC encrypt+HMAC-SHA256",
    "AES-128-CBC decrypt+HMAC-SHA1", "AES-128-CBC decrypt+HMAC-SHA256",
};

// The combined operations, and the two that each does at once.
struct Combined {
    const char* op;
    const char* aes;
    const char* hmac;
    int32_t direction;
    uint32_t algorithm;
};
const Combined kCombined[] = {
    {kOperations[8], kOperations[0], kOperations[6], AES_ENCRYPT, DIGEST_SHA1},
    {kOperations[9], kOperations[0], kOperations[7], AES_ENCRYPT, DIGEST_SHA256},
    {kOperations[10], kOperations[1], kOperations[6], AES_DECRYPT, DIGEST_SHA1},
    {kOperations[11], kOperations[1], kOperations[7], AES_DECRYPT, DIGEST_SHA256},
};

// The implementations to measure for an operation that one hardware
// feature speeds up: the portable code, and the feature when present.
const char* const kSides[] = {"portable", "hardware", "OpenSSL"};

void Register()
{
    const uint32_t cpu = CryptoCpuFeatures();
    auto ours = [cpu](const std::string& op, uint32_t feature, auto fn, auto... args) {
        benchmark::RegisterBenchmark((op + "/portable").c_str(), fn, 0u, args...);
        if ((cpu & feature) == feature)
            benchmark::RegisterBenchmark((op + "/hardware").c_str(), fn, feature, args...);
    };
    struct Aes { const char* op; int keyBytes; int32_t direction; };
    const Aes kAes[] = {
        {kOperations[0], 16, AES_ENCRYPT}, {kOperations[1], 16, AES_DECRYPT},
        {kOperations[2], 32, AES_ENCRYPT}, {kOperations[3], 32, AES_DECRYPT},
    };
    for (const Aes& a : kAes) {
        ours(a.op, CRYPTO_AESNI, OursAes, a.keyBytes, a.direction);
        benchmark::RegisterBenchmark((std::string(a.op) + "/OpenSSL").c_str(), OpenSslAes, a.keyBytes, a.direction);
    }
    ours("SHA-1", CRYPTO_SHANI, OursDigest, DIGEST_SHA1);
    benchmark::RegisterBenchmark("SHA-1/OpenSSL", OpenSslDigest, DIGEST_SHA1);
    ours("SHA-256", CRYPTO_SHANI, OursDigest, DIGEST_SHA256);
    benchmark::RegisterBenchmark("SHA-256/OpenSSL", OpenSslDigest, DIGEST_SHA256);
    ours("HMAC-SHA1", CRYPTO_SHANI, OursHmac, DIGEST_SHA1);
    benchmark::RegisterBenchmark("HMAC-SHA1/OpenSSL", OpenSslHmac, DIGEST_SHA1);
    ours("HMAC-SHA256", CRYPTO_SHANI, OursHmac, DIGEST_SHA256);
    benchmark::RegisterBenchmark("HMAC-SHA256/OpenSSL", OpenSslHmac, DIGEST_SHA256);
    // Stitched only with both features; the table says so when one is missing.
    for (const Combined& c : kCombined) {
        ours(c.op, CRYPTO_AESNI | CRYPTO_SHANI, OursAesHmac, c.direction, c.algorithm);
        benchmark::RegisterBenchmark((std::string(c.op) + "/OpenSSL").c_str(), OpenSslAesHmac, c.direction,
                                     c.algorithm);
    }
}

// The usual console output (coloured only on a terminal), and the bytes per
// second of every run kept for the table (the mean when repetitions are
// asked for). Runs are keyed by their registered name, "<operation>/<side>".
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end()) continue;
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type == Run::RT_Iteration || mean) rates_[run.run_name.function_name] = rate->second.value;
        }
    }

    void PrintTable() const
    {
        std::printf("\nprocessor: %s\n", CryptoFeatureNames(CryptoCpuFeatures()).c_str());
        std::printf("%-32s %14s %14s %14s %16s\n", "1 MiB buffers", "portable MB/s", "hardware MB/s",
                    "OpenSSL MB/s", "hardware/OpenSSL");
        for (const char* op : kOperations) {
            double rate[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i) rate[i] = Rate(op, kSides[i]);
            if (rate[0] == 0 && rate[1] == 0 && rate[2] == 0) continue;  // filtered out
            std::printf("%-32s", op);
            for (double r : rate) PrintRate(r, 14);
            PrintRate(rate[1] > 0 && rate[2] > 0 ? rate[1] / rate[2] : 0, 16, "%*.3f");
            std::printf("\n");
        }
        PrintCombinedTable();
    }

private:
    // MB/s of "<operation>/<side>", 0 when not measured.
    double Rate(const std::string& op, const char* side) const
    {
        const auto found = rates_.find(op + "/" + side);
        return found != rates_.end() ? found->second / 1e6 : 0;
    }

    // The combined call beside its limit: the two together can go no
    // faster than the slower of the two alone. The hardware figures where
    // the processor has both features, else the portable ones.
    void PrintCombinedTable() const
    {
        const uint32_t both = CRYPTO_AESNI | CRYPTO_SHANI;
        const char* side = (CryptoCpuFeatures() & both) == both ? kSides[1] : kSides[0];
        bool header = false;
        for (const Combined& c : kCombined) {
            const double combined = Rate(c.op, side), aes = Rate(c.aes, side), hmac = Rate(c.hmac, side);
            if (combined == 0 || aes == 0 || hmac == 0) continue;  // filtered out
            if (!header) {
                std::printf("\ncombined call, %s: %s\n", side,
                            side == kSides[1] ? "stitched" : "one after the other");
                std::printf("%-32s %14s %14s %14s %14s %16s\n", "1 MiB buffers", "combined MB/s", "AES-CBC MB/s",
                            "HMAC MB/s", "limit MB/s", "combined/limit");
                header = true;
            }
            const double limit = aes < hmac ? aes : hmac;
            std::printf("%-32s", c.op);
            for (double r : {combined, aes, hmac, limit}) PrintRate(r, 14);
            PrintRate(combined / limit, 16, "%*.3f");
            std::printf("\n");
        }
        if (header) std::printf("(limit: the slower of AES-CBC alone and HMAC alone)\n");
    }

    // A figure, or "-" where there is none (not measured, or no hardware).
    static void PrintRate(double value, int width, const char* format = "%*.1f")
    {
        std::printf(" ");
        if (value > 0) std::printf(format, width, value);
        else std::printf("%*s", width, "-");
    }

    std::map<std::string, double> rates_;
};

// Both sides must compute the same bytes, or the comparison means nothing.
bool SameResultsNow()
{
    Inputs& in = In();
    std::vector<uint8_t> a(kBytes), b(kBytes + 32);
    for (int keyBytes : {16, 32}) {
        for (int32_t direction : {AES_ENCRYPT, AES_DECRYPT}) {
            AesCbcContext ctx;
            if (keyBytes == 16) AesCbcInit128(&ctx, in.key, in.iv, direction);
            else AesCbcInit256(&ctx, in.key, in.iv, direction);
            AesCbcProcess(&ctx, a.data(), in.data.data(), kBytes);
            EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
            int n = 0;
            EVP_CipherInit_ex(e, EvpCipher(keyBytes), nullptr, in.key, in.iv, direction == AES_ENCRYPT ? 1 : 0);
            EVP_CIPHER_CTX_set_padding(e, 0);
            EVP_CipherUpdate(e, b.data(), &n, in.data.data(), kBytes);
            EVP_CIPHER_CTX_free(e);
            if (n != kBytes || std::memcmp(a.data(), b.data(), kBytes) != 0) return false;
        }
    }
    for (uint32_t algorithm : {DIGEST_SHA1, DIGEST_SHA256}) {
        DigestContext ctx;
        DigestInit(&ctx, algorithm);
        DigestUpdate(&ctx, in.data.data(), kBytes);
        DigestFinal(a.data(), &ctx);
        unsigned int len = 0;
        EVP_Digest(in.data.data(), kBytes, b.data(), &len, EvpMd(algorithm), nullptr);
        if (std::memcmp(a.data(), b.data(), len) != 0) return false;
    }
    for (uint32_t algorithm : {DIGEST_SHA1, DIGEST_SHA256}) {
        unsigned int len = 0;
        HmacContext mac;
        HmacInit(&mac, algorithm, in.key, kMacKeyBytes);
        HmacUpdate(&mac, in.data.data(), kBytes);
        HmacFinal(&mac, a.data());
        HMAC(EvpMd(algorithm), in.key, kMacKeyBytes, in.data.data(), kBytes, b.data(), &len);
        if (std::memcmp(a.data(), b.data(), len) != 0) return false;
    }
    for (const Combined& c : kCombined) {
        uint8_t ourTag[EVP_MAX_MD_SIZE], evpTag[EVP_MAX_MD_SIZE];
        AesCbcContext aes;
        HmacContext mac;
        AesCbcInit128(&aes, in.key, in.iv, c.direction);
        HmacInit(&mac, c.algorithm, in.key, kMacKeyBytes);
        (c.direction == AES_ENCRYPT ? AesCbcEncryptHmac : AesCbcDecryptHmac)(&aes, &mac, a.data(), in.data.data(),
                                                                           kBytes);
        HmacFinal(&mac, ourTag);
        EvpAesThenHmac(in, c.direction, c.algorithm, b.data(), evpTag);
        if (std::memcmp(a.data(), b.data(), kBytes) != 0 || std::memcmp(ourTag, evpTag, static_cast<size_t>(DigestLength(c.algorithm))) != 0) return false;
    }
    return true;
}

bool SameResults()
{
    bool same = true;
    for (const uint32_t features : {0u, ~0u}) {
        Allow allow(features);
        same = same && SameResultsNow();
    }
    return same;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!SameResults()) {
        std::fprintf(stderr, "crypto_bench: ours and OpenSSL compute different bytes; not measuring\n");
        return 1;
    }
    Register();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
