// The passes' ring of step buffers between two threads: the job's thread
// reads (and ciphers) each step and hands it on; a hash thread feeds it to
// the HMAC and, for an encryption, writes it out. The HMAC always runs over
// ciphertext: an encryption hands over what it has encrypted, a decryption
// hands over what it has read and then decrypts the same bytes while they
// are hashed. On one processor core, or when a thread cannot be started,
// each step is hashed (and written) at once on the job's thread.
//
// Every wait here also ends once the job's stop flag is raised (looked at
// every STOP_POLL_MS), and a wait for a slot read ahead ends once the
// reading has ended; neither depends on the other thread making progress.
//
// A slot handed over is only read by the hash thread; the job's thread may
// read it too until it asks for the next slot (a slot comes back only after
// RING_SLOTS - 1 others). A pass that writes its output through a mapping
// hands over places in the mapping instead of slots (SubmitAt). The hash thread is joined on every path out:
// Finish, Abandon, or the destructor. The slots may hold plaintext; they are
// wiped when released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct HmacContext;

namespace qn {

class TemporaryOutput;

// 0 chooses by the number of processor cores; 1 keeps every pass on the
// job's thread; 2 always uses a hash thread for a body of more than one
// step. For tests and benchmarks.
void SetPassThreads(int threads);

class HashPipeline {
public:
    static constexpr int RING_SLOTS = 4;
    // How often a waiting thread looks at the stop flag.
    static constexpr int STOP_POLL_MS = 20;

    // mac may be null (nothing to hash); output may be null (nothing to
    // write); stop, the job's stop flag, may be null (nothing stops a
    // wait but the other thread). None is owned; all must outlive the
    // pipeline.
    HashPipeline(HmacContext* mac, TemporaryOutput* output, const std::atomic<int32_t>* stop = nullptr);
    ~HashPipeline();
    HashPipeline(const HashPipeline&) = delete;
    HashPipeline& operator=(const HashPipeline&) = delete;

    // Reads the pass's input ahead: the hash thread fills free slots with
    // read (bytes wanted; the bytes read, fewer at the end, or -1), so the
    // job's thread only ciphers what AcquireRead gives it. Before Start;
    // the input then belongs to the hash thread until Finish or Abandon.
    void ReadAhead(std::function<int64_t(uint8_t*, std::size_t)> read) { m_read = std::move(read); }
    // Allocates the slots and starts the hash thread when there is one to
    // start. bodyBytes, what the pass expects to hand over, sizes them: a
    // slot holds one step, or the whole body when that is shorter, and a
    // body of one step is taken on the job's thread, so it needs one slot
    // only. With ownSlots false the pass hands over memory of its own
    // (SubmitAt) and no slot is allocated. False when the slots cannot be
    // allocated.
    bool Start(int64_t bodyBytes, bool ownSlots = true);
    // The bytes of one slot: STEP_BYTES at most, a multiple of the block.
    std::size_t SlotBytes() const { return m_slotBytes; }
    // The next free slot, after waiting for one; null once a write failed
    // or a stop was requested.
    uint8_t* Acquire();
    // With ReadAhead: the next slot read, after waiting for it, with what
    // the read gave in *n (a short count at the end of the input, -1 for a
    // read error; nothing is read after either: a later call gives 0, the
    // input has ended, or the error again); null once a write failed or a
    // stop was requested. Hand it over with Submit.
    uint8_t* AcquireRead(int64_t* n);
    // Hands over n bytes of the slot last acquired.
    void Submit(std::size_t n);
    // Waits until another step may be handed over; false once a write
    // failed or a stop was requested. Otherwise every step but the last RING_SLOTS - 1 handed over
    // has been taken.
    bool WaitForRoom();
    // Hands over n bytes at data, after WaitForRoom. They must stay as they
    // are until the step has been taken (see WaitForRoom), Finish or
    // Abandon.
    void SubmitAt(const uint8_t* data, std::size_t n);
    // Waits until every step handed over has been taken: true. False when
    // a write failed or a stop was requested first, and the hash thread may
    // still hold a step: what was handed over must then stay as it is until
    // Finish or Abandon.
    bool WaitUntilTaken();
    // Waits until every step handed over is hashed and written, and ends the
    // hash thread. False when a write failed.
    bool Finish();
    // Drops the steps not yet taken and ends the hash thread (a stop or an
    // error).
    void Abandon();

private:
    // Hashes and writes one step; false when the write failed.
    bool Consume(const uint8_t* data, std::size_t n);
    void HashThread();
    // True when the hash thread may read the next step ahead.
    bool CanReadAhead() const
    {
        return m_read && !m_readDone && m_readCount - m_consumed < m_slotCount;
    }
    void Join(bool drop);
    bool StopRequested() const { return m_stop && m_stop->load() != 0; }
    // Waits on m_changed until done() holds or a stop is requested; true
    // when done() holds.
    template <typename Done>
    bool WaitUntil(std::unique_lock<std::mutex>& lock, Done done);
    uint8_t* Slot(uint64_t index) { return m_slots.get() + (index % m_slotCount) * m_slotBytes; }

    struct Step {
        const uint8_t* data;
        std::size_t n;
    };

    HmacContext* m_mac;
    TemporaryOutput* m_output;
    const std::atomic<int32_t>* m_stop;
    std::unique_ptr<uint8_t[]> m_slots;
    std::size_t m_slotBytes = 0;
    std::size_t m_slotCount = 0;
    Step m_steps[RING_SLOTS] = {};

    // Shared with the hash thread, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_submitted = 0;  // steps handed over
    uint64_t m_consumed = 0;   // steps hashed and written
    bool m_closing = false;    // no more steps come
    bool m_dropping = false;   // steps not taken are dropped
    bool m_failed = false;     // a write failed
    // Reading ahead: steps read, the count each read gave, the end seen.
    std::function<int64_t(uint8_t*, std::size_t)> m_read;
    uint64_t m_readCount = 0;
    int64_t m_readBytes[RING_SLOTS] = {};
    bool m_readDone = false;

    std::thread m_thread;
};

}  // namespace qn
