// Argon2id with m = 65536 KiB (64 MiB), t = 3: our implementations with one
// lane on one thread beside libsodium's crypto_pwhash (Argon2id 1.3, one
// lane, its fastest block fill for this processor), and ours with p = 4
// lanes (on min(4, cores) threads) beside ours with p = 1. Each derivation allocates,
// fills, wipes and frees its memory, as a file's key derivation does. Then
// a table of the seconds per derivation (the median where repetitions are
// asked for) and the two ratios that matter:
//   ours p=1 / libsodium          (goal: at most 1.1)
//   ours p=4 / ours p=1           (goal on two cores: at most 0.6)
// Wall-clock times: measure on a quiet machine, or with repetitions in
// random order (scripts/bench-engine.sh's argon2_bench does).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "crypto/Argon2.h"
#include "crypto/CpuFeatures.h"
#include "platform/LargePages.h"

namespace {

constexpr uint32_t kMemoryKiB = 65536;
constexpr uint32_t kPasses = 3;
constexpr std::size_t kTagBytes = 32;

// Not secret: fixed benchmark inputs.
const uint8_t kPassword[] = "correct horse battery staple";
const uint8_t kSalt[crypto_pwhash_SALTBYTES] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The implementations of the block fill to measure, as feature masks.
struct Implementation {
    const char* name;
    uint32_t features;
};
const Implementation kOurs[] = {
    {"AVX2", CRYPTO_AVX2 | CRYPTO_SSSE3},
    {"SSSE3", CRYPTO_SSSE3},
    {"portable", 0},
};

bool Ours(uint32_t features, uint32_t lanes, uint8_t out[kTagBytes])
{
    CryptoAllowFeatures(features);
    const Argon2Result r = Argon2id(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, nullptr, 0, nullptr, 0,
                                    Argon2Params{kMemoryKiB, kPasses, lanes}, out, kTagBytes, nullptr);
    CryptoAllowFeatures(~0u);
    return r == Argon2Result::Ok;
}

bool Sodium(uint8_t out[kTagBytes])
{
    return crypto_pwhash(out, kTagBytes, reinterpret_cast<const char*>(kPassword), sizeof kPassword - 1, kSalt,
                         kPasses, static_cast<std::size_t>(kMemoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

void BmOurs(benchmark::State& state, uint32_t features, uint32_t lanes)
{
    uint8_t out[kTagBytes];
    for (auto _ : state) {
        if (!Ours(features, lanes, out)) state.SkipWithError("Argon2id failed");
        benchmark::DoNotOptimize(out);
    }
}

void BmSodium(benchmark::State& state)
{
    uint8_t out[kTagBytes];
    for (auto _ : state) {
        if (!Sodium(out)) state.SkipWithError("crypto_pwhash failed");
        benchmark::DoNotOptimize(out);
    }
}

std::string Name(uint32_t lanes, const std::string& side)
{
    return "Argon2id m=65536 t=3 p=" + std::to_string(lanes) + "/" + side;
}

// The best implementation this processor has, as the product picks it.
const Implementation& Best()
{
    const uint32_t cpu = CryptoCpuFeatures();
    for (const Implementation& i : kOurs)
        if ((cpu & i.features) == i.features) return i;
    return kOurs[2];
}

void Register()
{
    const uint32_t cpu = CryptoCpuFeatures();
    auto add = [](const std::string& name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add(Name(1, "libsodium"), BmSodium);
    for (const Implementation& i : kOurs)
        if ((cpu & i.features) == i.features) add(Name(1, std::string("ours ") + i.name), BmOurs, i.features, 1u);
    add(Name(4, std::string("ours ") + Best().name + ", threads"), BmOurs, Best().features, 4u);
}

// The console output as usual, and the seconds per derivation of every run
// kept for the table (the median when repetitions are asked for).
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.function_name;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (median) medians_[name] = run.GetAdjustedRealTime() / 1e3;  // reported in ms
            else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) single_[name] = seconds;
        }
    }

    double Seconds(const std::string& name) const
    {
        const auto m = medians_.find(name);
        if (m != medians_.end()) return m->second;
        const auto s = single_.find(name);
        return s != single_.end() ? s->second : 0;
    }

    void PrintTable() const
    {
        const uint32_t cpu = CryptoCpuFeatures();
        double load[3] = {0, 0, 0};  // the machine may be shared: say how busy it was
        std::ifstream("/proc/loadavg") >> load[0] >> load[1] >> load[2];
        std::printf("\nprocessor: %s; %u hardware threads; load average %.2f %.2f %.2f\n",
                    CryptoFeatureNames(cpu).c_str(), std::thread::hardware_concurrency(), load[0], load[1], load[2]);
        const double sodium = Seconds(Name(1, "libsodium"));
        const std::string bestName = std::string("ours ") + Best().name;
        const double best1 = Seconds(Name(1, bestName));
        const double best4 = Seconds(Name(4, bestName + ", threads"));
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned threads = cores == 0 || cores > 4 ? 4 : cores;
        std::printf("%-44s %12s %10s\n", "Argon2id m=65536 KiB t=3, per derivation", "seconds", "ratio");
        std::printf("%-44s %12.3f\n", "libsodium crypto_pwhash, p=1", sodium);
        for (const Implementation& i : kOurs) {
            const double s = Seconds(Name(1, std::string("ours ") + i.name));
            if (s <= 0) continue;
            std::printf("%-44s %12.3f %10.3f  (/ libsodium)\n", (std::string("ours ") + i.name + ", p=1").c_str(), s,
                        sodium > 0 ? s / sodium : 0);
        }
        if (best4 > 0)
            std::printf("%-44s %12.3f %10.3f  (/ ours p=1)\n",
                        (bestName + ", p=4, " + std::to_string(threads) + " threads").c_str(), best4,
                        best1 > 0 ? best4 / best1 : 0);
        std::printf("goals: ours p=1 / libsodium <= 1.1; ours p=4 / ours p=1 <= 0.6 on two cores\n");
    }

private:
    std::map<std::string, double> medians_, single_;
};

// All sides must derive the same key, or the comparison means nothing: our
// p=1 result is libsodium's for the same inputs, in every implementation.
bool SameResults()
{
    uint8_t want[kTagBytes], got[kTagBytes];
    if (!Sodium(want)) return false;
    const uint32_t cpu = CryptoCpuFeatures();
    for (const Implementation& i : kOurs) {
        if ((cpu & i.features) != i.features) continue;
        if (!Ours(i.features, 1, got) || std::memcmp(got, want, kTagBytes) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (sodium_init() < 0) {
        std::fprintf(stderr, "argon2_bench: libsodium failed to start\n");
        return 1;
    }
    if (!SameResults()) {
        std::fprintf(stderr, "argon2_bench: ours and libsodium derive different keys; not measuring\n");
        return 1;
    }
    // As the product derives its keys: the work area in large pages where
    // the system has them.
    Argon2SetWorkAreaHint(qn::PreferLargePages);
    Register();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
