// The library's decryption (quindel.h) beside the engine's own paths on the
// same protected file, in one run:
//   engine, memory path   UnprotectMemory over bytes in memory (what the
//                         library is a face over)
//   library, qn_decrypt   the same bytes through the C interface
//   engine, file job      the job the programs run: the file decrypted
//                         into a file of the folder (written and synced)
//   library, qn_decrypt_file   the file read and decrypted in memory
// Every job runs RUNS times in turn with the others; the table shows the
// median time of each, and the ratios library / engine.
//
// Usage: library_bench [FOLDER [KIB [RUNS]]]   (defaults: /dev/shm 1024 31)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/EngineJob.h"
#include "engine/ProtectedMemory.h"
#include "lib/quindel.h"

namespace fs = std::filesystem;

namespace {

const char* const PASSWORD = "benchmark password";

using qn_bench::ConsolePrompt;

struct Job {
    Job(const char* name_, std::function<bool()> run_) : name(name_), run(std::move(run_)) {}
    const char* name;
    std::function<bool()> run;
    std::vector<double> seconds;
    bool ok = true;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : "/dev/shm";
    const long kib = argc > 2 ? std::atol(argv[2]) : 1024;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 31;
    const std::string work = base + "/quindel-library-bench";
    fs::remove_all(work);
    for (const char* sub : {"/in", "/dec", "/home"}) fs::create_directories(work + sub);
    setenv("HOME", (work + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);
    ConsolePrompt prompt;
    qn::SetPrompt(&prompt);

    // A pattern no compressor or cache can shortcut, protected with a
    // password in the first version ("0100", AES-128).
    std::vector<uint8_t> plain(static_cast<std::size_t>(kib) * 1024);
    uint32_t x = 2463534242u;
    for (uint8_t& b : plain) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    qn_options options = QN_OPTIONS_INIT;
    options.password = PASSWORD;
    options.password_len = std::strlen(PASSWORD);
    // "0100", as before Argon2id became the default: the passes are measured, not the key.
    options.kdf = QN_KDF_SHA256;
    qn_buffer sealed = {nullptr, 0};
    if (qn_encrypt(plain.data(), plain.size(), "bin", &options, &sealed) != QN_OK) {
        std::fprintf(stderr, "qn_encrypt failed\n");
        return 1;
    }
    const std::string file = work + "/in/bench.qndl";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(sealed.data),
                                                 static_cast<std::streamsize>(sealed.size));
    const std::string password(PASSWORD);
    const std::string output = work + "/dec/bench.bin";

    Job jobs[] = {
        {"engine, memory path (UnprotectMemory)",
         [&] {
             qn::SecretBytes out;
             return qn::UnprotectMemory(sealed.data, sealed.size, &password, &out, nullptr, nullptr)
                        == qn::MemoryResult::Ok
                    && out.size() == plain.size();
         }},
        {"library, qn_decrypt",
         [&] {
             qn_buffer out = {nullptr, 0};
             const bool ok = qn_decrypt(sealed.data, sealed.size, PASSWORD, password.size(), &out, nullptr) == QN_OK
                             && out.size == plain.size();
             qn_buffer_free(&out);
             return ok;
         }},
        {"engine, file job (into a file, synced)",
         [&] {
             fs::remove(output);
             return qn_bench::RunEngineJob(file, work + "/dec", PASSWORD);
         }},
        {"library, qn_decrypt_file",
         [&] {
             qn_buffer out = {nullptr, 0};
             const bool ok = qn_decrypt_file(file.c_str(), PASSWORD, password.size(), &out, nullptr, nullptr) == QN_OK
                             && out.size == plain.size();
             qn_buffer_free(&out);
             return ok;
         }},
    };
    for (int run = 0; run < runs; ++run) {
        for (Job& job : jobs) {
            const auto start = std::chrono::steady_clock::now();
            job.ok = job.run() && job.ok;
            job.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    qn_buffer_free(&sealed);

    std::printf("input: %ld KiB, \"0100\" AES-128, in %s; median of %d runs\n\n", kib, work.c_str(), runs);
    std::printf("%-44s %10s %12s\n", "job", "time", "throughput");
    for (const Job& job : jobs) {
        const double t = Median(job.seconds);
        std::printf("%-44s %7.3f ms %7.0f MB/s%s\n", job.name, t * 1e3, static_cast<double>(kib) * 1.024e-3 / t,
                    job.ok ? "" : "  FAILED");
    }
    std::printf("\nlibrary / engine, in memory:          %.3f\n", Median(jobs[1].seconds) / Median(jobs[0].seconds));
    std::printf("library from a file / engine file job: %.3f\n", Median(jobs[3].seconds) / Median(jobs[2].seconds));
    fs::remove_all(work);
    bool ok = true;
    for (const Job& job : jobs) ok = ok && job.ok;
    return ok ? 0 : 1;
}
