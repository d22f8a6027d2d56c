#include "engine/Pipeline.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>

#include "crypto/Hmac.h"
#include "crypto/Wipe.h"
#include "engine/ProtectedFormat.h"
#include "engine/StreamIo.h"

namespace qn {

namespace {

std::atomic<int> g_passThreads{0};

bool UseHashThread()
{
    const int forced = g_passThreads.load();
    if (forced != 0) return forced >= 2;
    return std::thread::hardware_concurrency() >= 2;
}

}  // namespace

void SetPassThreads(int threads)
{
    g_passThreads.store(threads);
}

HashPipeline::HashPipeline(HmacContext* mac, TemporaryOutput* output, const std::atomic<int32_t>* stop)
    : m_mac(mac), m_output(output), m_stop(stop)
{
}

template <typename Done>
bool HashPipeline::WaitUntil(std::unique_lock<std::mutex>& lock, Done done)
{
    if (!m_stop) {
        m_changed.wait(lock, done);
        return true;
    }
    // Whoever raises the stop flag knows nothing of this pipeline: the
    // flag is looked at between waits of bounded length.
    while (!done()) {
        if (StopRequested()) return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(STOP_POLL_MS));
    }
    return true;
}

HashPipeline::~HashPipeline()
{
    Join(true);
    if (m_slots) SecureWipe(m_slots.get(), m_slotBytes * m_slotCount);
}

bool HashPipeline::Start(int64_t bodyBytes, bool ownSlots)
{
    // Whole blocks, and never empty.
    const int64_t blocks = bodyBytes <= 0 ? 1 : (bodyBytes + BLOCK_BYTES - 1) / BLOCK_BYTES;
    m_slotBytes = blocks * BLOCK_BYTES < static_cast<int64_t>(STEP_BYTES)
                      ? static_cast<std::size_t>(blocks * BLOCK_BYTES)
                      : STEP_BYTES;
    // One step goes faster on this thread than a thread could be started.
    const bool threaded = (m_mac || m_output) && bodyBytes > static_cast<int64_t>(STEP_BYTES) && UseHashThread();
    if (ownSlots) {
        m_slotCount = threaded ? RING_SLOTS : 1;
        m_slots.reset(new (std::nothrow) uint8_t[m_slotBytes * m_slotCount]);
        if (!m_slots) return false;
    }
    if (threaded) {
        try {
            m_thread = std::thread(&HashPipeline::HashThread, this);
        } catch (const std::system_error&) {
            // No second thread: every step is taken on the job's thread.
        }
    }
    return true;
}

bool HashPipeline::WaitForRoom()
{
    if (!m_thread.joinable()) return !m_failed && !StopRequested();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Once the ring is full, this thread sleeps until half of it is free:
    // one wake for every RING_SLOTS / 2 steps rather than one for each.
    if (!m_failed && m_submitted - m_consumed >= RING_SLOTS
        && !WaitUntil(lock, [this] { return m_failed || m_submitted - m_consumed <= RING_SLOTS / 2; })) {
        return false;
    }
    return !m_failed;
}

uint8_t* HashPipeline::Acquire()
{
    return WaitForRoom() ? Slot(m_submitted) : nullptr;
}

uint8_t* HashPipeline::AcquireRead(int64_t* n)
{
    uint8_t* slot = Slot(m_submitted);
    if (!m_thread.joinable()) {
        if (m_failed || StopRequested()) return nullptr;
        // Once the reading has ended, a read error stays one.
        if (m_readDone) {
            *n = m_readBytes[0] < 0 ? -1 : 0;
            return slot;
        }
        *n = m_read(slot, m_slotBytes);
        m_readBytes[0] = *n;
        m_readDone = *n < static_cast<int64_t>(m_slotBytes);
        return slot;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // After a short read or a read error nothing more is read: a caller
    // that asks again (its input ended before the length it expected) is
    // told so rather than kept waiting for a slot that never comes.
    if (!WaitUntil(lock, [this] { return m_failed || m_readCount > m_submitted || m_readDone; }) || m_failed)
        return nullptr;
    *n = m_readCount > m_submitted ? m_readBytes[m_submitted % RING_SLOTS] : 0;
    return slot;
}

void HashPipeline::Submit(std::size_t n)
{
    SubmitAt(Slot(m_submitted), n);
}

void HashPipeline::SubmitAt(const uint8_t* data, std::size_t n)
{
    if (!m_thread.joinable()) {
        if (!Consume(data, n)) m_failed = true;
        ++m_submitted;
        ++m_consumed;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_steps[m_submitted % RING_SLOTS] = Step{data, n};
        ++m_submitted;
    }
    m_changed.notify_all();
}

bool HashPipeline::WaitUntilTaken()
{
    if (!m_thread.joinable()) return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A failed hash thread takes nothing more.
    return WaitUntil(lock, [this] { return m_failed || m_consumed == m_submitted; }) && !m_failed;
}

bool HashPipeline::Consume(const uint8_t* data, std::size_t n)
{
    if (m_mac) HmacUpdate(m_mac, data, static_cast<uint32_t>(n));
    return !m_output || m_output->Append(data, n);
}

void HashPipeline::HashThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock,
                       [this] { return m_dropping || m_closing || m_consumed < m_submitted || CanReadAhead(); });
        if (m_dropping || m_failed) break;
        // Reading ahead comes first while the job's thread has fewer than
        // two steps to cipher: it never waits for a read that could have
        // been done while it was busy.
        if (!m_closing && CanReadAhead() && (m_readCount < m_submitted + 2 || m_consumed == m_submitted)) {
            const uint64_t index = m_readCount;
            lock.unlock();
            // The slot is this thread's until m_readCount passes it.
            const int64_t n = m_read(Slot(index), m_slotBytes);
            lock.lock();
            m_readBytes[index % RING_SLOTS] = n;
            m_readDone = n < static_cast<int64_t>(m_slotBytes);
            ++m_readCount;
            m_changed.notify_all();
            continue;
        }
        if (m_consumed == m_submitted) break;
        const Step step = m_steps[m_consumed % RING_SLOTS];
        lock.unlock();
        // The step's bytes are this thread's until m_consumed passes it.
        const bool ok = Consume(step.data, step.n);
        lock.lock();
        m_failed = m_failed || !ok;
        ++m_consumed;
        // Only where a waiting thread may go on (WaitForRoom at half the
        // ring, WaitUntilTaken at none): waking it for nothing costs a
        // context switch a step.
        const uint64_t left = m_submitted - m_consumed;
        if (m_failed || left == 0 || left == RING_SLOTS / 2) m_changed.notify_all();
    }
}

void HashPipeline::Join(bool drop)
{
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_dropping = m_dropping || drop;
    }
    m_changed.notify_all();
    m_thread.join();
}

bool HashPipeline::Finish()
{
    Join(false);
    return !m_failed;
}

void HashPipeline::Abandon()
{
    Join(true);
}

}  // namespace qn
