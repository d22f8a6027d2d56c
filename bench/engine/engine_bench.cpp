// Whole jobs of the engine on a large file, beside OpenSSL's command-line
// tool doing the same cryptographic work on the same file:
//   encryption  = openssl enc -aes-128-cbc -nopad, then openssl dgst -sha1 -hmac
//                 over the ciphertext;
//   decryption  = openssl dgst -sha1 -hmac over the ciphertext, then
//                 openssl enc -d -aes-128-cbc -nopad.
// Each job runs in a child process of its own, so that its peak resident
// memory (ru_maxrss) is its alone. The folder should be on tmpfs, so that
// the figures measure the programs and not the disk.
//
// Usage: engine_bench [FOLDER [MIB]]   (defaults: /dev/shm 1024)
// QN_CRYPTO_PORTABLE=1 runs Quindel's jobs on the portable code. The
// encryption runs twice: written (the default) and through a mapping of
// its output (qn::AllowMappedOutput), with the CPU time of each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/EngineJob.h"
#include "crypto/CpuFeatures.h"
#include "engine/CryptEngine.h"
#include "engine/StreamIo.h"

namespace fs = std::filesystem;

namespace {

const char* const PASSWORD = "benchmark password";

using qn_bench::ConsolePrompt;

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKiB = 0;
    bool ok = false;
};

// Runs body in a child process; its wall time and peak resident memory.
template <typename Body>
Measure InChild(Body body)
{
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

int RunEngineJob(const std::string& input, const std::string& outputFolder, const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ConsolePrompt prompt;
    qn::SetPrompt(&prompt);
    return qn_bench::RunEngineJob(input, outputFolder, PASSWORD) ? 0 : 1;
}

int Shell(const std::string& command)
{
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
}

void Report(const char* what, const Measure& m, double mib)
{
    std::printf("%-44s %8.2f s %8.2f s %9.1f MB/s  peak RSS %7.1f MiB%s\n", what, m.seconds, m.cpuSeconds,
                mib * 1.048576 / m.seconds, m.peakKiB / 1024.0, m.ok ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    const long mib = argc > 2 ? std::atol(argv[2]) : 1024;
    const std::string work = base + "/quindel-engine-bench";
    fs::remove_all(work);
    for (const char* sub : {"/in", "/enc", "/dec", "/home"}) fs::create_directories(work + sub);

    // The input: a pattern that no compressor or cache can shortcut.
    const std::string plain = work + "/in/bench.bin";
    {
        std::ofstream out(plain, std::ios::binary);
        std::vector<uint32_t> block(1 << 18);  // 1 MiB
        uint32_t x = 2463534242u;
        for (long i = 0; i < mib; ++i) {
            for (auto& w : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                w = x;
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
        }
    }
    const char* portable = std::getenv("QN_CRYPTO_PORTABLE");
    if (portable && std::string(portable) == "1") CryptoAllowFeatures(0);
    std::printf("input: %ld MiB in %s; Quindel's primitives: %s\n\n", mib, work.c_str(),
                CryptoFeatureNames(CryptoActiveFeatures()).c_str());

    const std::string protectedFile = work + "/enc/bench.qndl";
    Measure enc = InChild([&] { return RunEngineJob(plain, work + "/enc", work + "/home"); });
    Measure dec = InChild([&] { return RunEngineJob(protectedFile, work + "/dec", work + "/home"); });
    // The same encryption storing its output through a mapping of the file.
    Measure mapped = InChild([&] {
        qn::AllowMappedOutput(true);
        return RunEngineJob(plain, work + "/enc", work + "/home");
    });
    const bool same = enc.ok && dec.ok
                      && std::system(("cmp -s " + plain + " " + work + "/dec/bench.bin").c_str()) == 0;
    fs::remove(work + "/dec/bench.bin");

    const std::string key = "000102030405060708090a0b0c0d0e0f";
    const std::string iv = "f0e0d0c0b0a090807060504030201000";
    const std::string cipher = work + "/enc/openssl.enc";
    const std::string enc1 = "openssl enc -aes-128-cbc -nopad -K " + key + " -iv " + iv + " -in " + plain + " -out " + cipher;
    const std::string mac = "openssl dgst -sha1 -hmac benchmarkkey " + cipher + " >/dev/null";
    const std::string dec1 = "openssl enc -d -aes-128-cbc -nopad -K " + key + " -iv " + iv + " -in " + cipher
                             + " -out " + work + "/dec/openssl.bin";
    Measure osslEnc = InChild([&] { return Shell(enc1 + " && " + mac); });
    Measure osslDec = InChild([&] { return Shell(mac + " && " + dec1); });

    std::printf("%-44s %10s %10s %14s  %s\n", "job", "time", "CPU", "throughput", "memory");
    Report("Quindel encrypt (AES-128-CBC + HMAC-SHA1)", enc, static_cast<double>(mib));
    Report("Quindel encrypt, output through a mapping", mapped, static_cast<double>(mib));
    Report("openssl enc -nopad, then dgst -hmac", osslEnc, static_cast<double>(mib));
    Report("Quindel decrypt (one pass: AES-CBC + tag)", dec, static_cast<double>(mib));
    Report("openssl dgst -hmac, then enc -d -nopad", osslDec, static_cast<double>(mib));
    std::printf("\nround trip %s\n", same ? "identical" : "DIFFERS");
    fs::remove_all(work);
    return enc.ok && dec.ok && mapped.ok && same ? 0 : 1;
}
