// The seed of the random tests: QN_TEST_SEED from the environment (decimal
// or 0x-hex) when set, else one drawn from the clock. Printed on the first
// call as "QN_TEST_SEED=<n>" so that any run can be repeated.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qn::test {

inline uint64_t TestSeed()
{
    static const uint64_t seed = [] {
        const char* env = std::getenv("QN_TEST_SEED");
        uint64_t s;
        if (env && *env) {
            s = std::strtoull(env, nullptr, 0);
        } else {
            s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
            s %= 1000000000000ull;  // short enough to retype
        }
        std::printf("QN_TEST_SEED=%llu (set QN_TEST_SEED to repeat this run)\n", static_cast<unsigned long long>(s));
        std::fflush(stdout);
        return s;
    }();
    return seed;
}

}  // namespace qn::test
