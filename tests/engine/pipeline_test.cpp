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
#include "tests/support/TempDir.h"

namespace {

struct PassThreads {
    explicit PassThreads(int threads) { qn::SetPassThreads(threads); }
    ~PassThreads() { qn::SetPassThreads(0); }
};

const int64_t BODY = 8 * static_cast<int64_t>(qn::STEP_BYTES);

// A read that hangs (a stalled network drive) until released.
class StalledRead {
public:
    int64_t Read(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_inRead = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_release; });
        return static_cast<int64_t>(n);
    }
    void WaitUntilReading()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_inRead; });
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inRead = false;
    bool m_release = false;
};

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
    // The second read hangs.
    StalledRead stalled;
    int reads = 0;
    pipeline.ReadAhead([&](uint8_t*, std::size_t n) -> int64_t {
        return ++reads == 1 ? static_cast<int64_t>(n) : stalled.Read(n);
    });
    ASSERT_TRUE(pipeline.Start(BODY));
    int64_t n = 0;
    ASSERT_NE(pipeline.AcquireRead(&n), nullptr);
    pipeline.Submit(static_cast<std::size_t>(n));
    // Stopped once the read hangs, while this thread waits for it.
    std::thread stopper([&] {
        stalled.WaitUntilReading();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(1);
    });
    auto acquired = std::async(std::launch::async, [&] { return pipeline.AcquireRead(&n); });
    // A guard against a hang, not a measure of speed.
    const bool ended = acquired.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    stopper.join();
    stalled.Release();
    EXPECT_TRUE(ended) << "the wait did not end on the stop";
    if (ended) {
        EXPECT_EQ(acquired.get(), nullptr);
    }
    pipeline.Abandon();
}

// An encryption that maps its output drains the ring before it maps the
// window being filled again (the input grew): a stop during that wait, with
// a step still unread by the hash thread (here: stuck reading ahead), must
// leave every place handed out mapped.
TEST(HashPipeline, AStopDuringTheDrainLeavesEveryPlaceHandedOutMapped)
{
    PassThreads forced(2);
    qn::AllowMappedOutput(true);
    qn::test::TempDir dir;
    qn::TemporaryOutput output;
    ASSERT_TRUE(output.Allocate());
    ASSERT_TRUE(output.Create(dir.Path() + "/out.bin"));
    qn::MappedOutput mapped(&output);
    // Two steps reserved; the file then grows by a third.
    const qn::MappedOutput::StartResult how = mapped.Start(0, 2 * static_cast<int64_t>(qn::STEP_BYTES));
    qn::AllowMappedOutput(false);
    if (how != qn::MappedOutput::StartResult::Mapped) GTEST_SKIP() << "this file system cannot map its output";

    HmacContext mac;
    HmacSha1Init(&mac, reinterpret_cast<const uint8_t*>("k"), 1);
    std::atomic<int32_t> stop{0};
    qn::HashPipeline pipeline(&mac, nullptr, &stop);
    StalledRead stalled;
    pipeline.ReadAhead([&](uint8_t*, std::size_t n) { return stalled.Read(n); });
    ASSERT_TRUE(pipeline.Start(BODY));
    uint8_t* first = mapped.Next(qn::STEP_BYTES, [] { return true; });
    ASSERT_NE(first, nullptr);
    stalled.WaitUntilReading();
    ASSERT_TRUE(pipeline.WaitForRoom());
    pipeline.SubmitAt(first, qn::STEP_BYTES);
    ASSERT_NE(mapped.Next(qn::STEP_BYTES, [] { return true; }), nullptr);
    // The hash thread reads, and has not taken the first step.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.store(1);
    });
    uint8_t* third = mapped.Next(qn::STEP_BYTES, [&] { return pipeline.WaitUntilTaken(); });
    stopper.join();
    EXPECT_EQ(third, nullptr);
    // Still mapped: a store there is no fault (nor an ASan report).
    first[0] = 1;
    first[qn::STEP_BYTES - 1] = 1;
    stalled.Release();
    pipeline.Abandon();
}

}  // namespace
