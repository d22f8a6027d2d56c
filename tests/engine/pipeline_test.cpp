// The ring between the job's thread and the hash thread: a pass whose input
// ends early is told so, and a stop ends a wait that the other thread would
// never end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "crypto/Hmac.h"
#include "engine/Pipeline.h"
#include "engine/StreamIo.h"

namespace {

struct PassThreads {
    explicit PassThreads(int threads) { qn::SetPassThreads(threads); }
    ~PassThreads() { qn::SetPassThreads(0); }
};

const int64_t BODY = 8 * static_cast<int64_t>(qn::STEP_BYTES);

TEST(HashPipeline, AfterAShortReadOrAReadErrorEveryLaterAcquireGivesTheEnd)
{
    // Each read gives what the table says, then nothing is read again: a
    // pass that wants more (its file shrank) must get 0 (or the error
    // again), not wait.
    struct Case {
        const char* name;
        int64_t second;  // what the second read gives
    };
    const Case cases[] = {{"whole blocks short", 16 * 1000}, {"nothing", 0}, {"a read error", -1}};
    for (int threads : {1, 2})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", two threads"));
        PassThreads forced(threads);
        HmacContext mac;
        HmacSha1Init(&mac, reinterpret_cast<const uint8_t*>("k"), 1);
        std::atomic<int32_t> stop{0};
        qn::HashPipeline pipeline(&mac, nullptr, &stop);
        int reads = 0;
        pipeline.ReadAhead([&](uint8_t*, std::size_t n) -> int64_t {
            ++reads;
            return reads == 1 ? static_cast<int64_t>(n) : reads == 2 ? c.second : 12345;
        });
        ASSERT_TRUE(pipeline.Start(BODY));
        int64_t n = 0;
        ASSERT_NE(pipeline.AcquireRead(&n), nullptr);
        EXPECT_EQ(n, static_cast<int64_t>(pipeline.SlotBytes()));
        pipeline.Submit(static_cast<std::size_t>(n));
        ASSERT_NE(pipeline.AcquireRead(&n), nullptr);
        EXPECT_EQ(n, c.second);
        if (n > 0) pipeline.Submit(static_cast<std::size_t>(n));
        // A read error stays one; a short input has ended.
        for (int again = 0; again < 2; ++again) {
            ASSERT_NE(pipeline.AcquireRead(&n), nullptr);
            EXPECT_EQ(n, c.second < 0 ? -1 : 0);
        }
        EXPECT_TRUE(pipeline.Finish());
        EXPECT_EQ(reads, 2);
    }
}

TEST(HashPipeline, AStopEndsAWaitForAReadThatDoesNotCome)
{
    PassThreads forced(2);
    HmacContext mac;
    HmacSha1Init(&mac, reinterpret_cast<const uint8_t*>("k"), 1);
    std::atomic<int32_t> stop{0};
    qn::HashPipeline pipeline(&mac, nullptr, &stop);
    // The second read hangs (a stalled network drive) until released.
    std::mutex mutex;
    std::condition_variable changed;
    bool inRead = false;
    bool release = false;
    int reads = 0;
    pipeline.ReadAhead([&](uint8_t*, std::size_t n) -> int64_t {
        if (++reads == 1) return static_cast<int64_t>(n);
        std::unique_lock<std::mutex> lock(mutex);
        inRead = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return static_cast<int64_t>(n);
    });
    ASSERT_TRUE(pipeline.Start(BODY));
    int64_t n = 0;
    ASSERT_NE(pipeline.AcquireRead(&n), nullptr);
    pipeline.Submit(static_cast<std::size_t>(n));
    // Stopped once the read hangs, while this thread waits for it.
    std::thread stopper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return inRead; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(1);
    });
    auto acquired = std::async(std::launch::async, [&] { return pipeline.AcquireRead(&n); });
    // A guard against a hang, not a measure of speed.
    const bool ended = acquired.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    stopper.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    EXPECT_TRUE(ended) << "the wait did not end on the stop";
    if (ended) {
        EXPECT_EQ(acquired.get(), nullptr);
    }
    pipeline.Abandon();
}

}  // namespace
