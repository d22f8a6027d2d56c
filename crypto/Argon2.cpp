// Argon2id, version 0x13 (RFC 9106), after Monocypher's reading of it: the
// compression function G written once, the reference block's position
// computed in one small function, the memory filled one segment (a lane's
// quarter of a pass) at a time. The portable G is here; the SSSE3 and AVX2
// ones are in Argon2Ssse3.cpp and Argon2Avx2.cpp.
#include "crypto/Argon2.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "crypto/Blake2b.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Hardware.h"
#include "crypto/LittleEndian.h"
#include "crypto/Wipe.h"

namespace {

constexpr uint32_t kVersion = 0x13;
constexpr uint32_t kTypeId = 2;              // Argon2id
constexpr uint32_t kSlices = 4;              // segments per lane and pass (SL)
constexpr uint32_t kBlockWords = 128;        // 1 KiB
constexpr std::size_t kBlockBytes = 1024;
constexpr uint32_t kMaxLanes = 0xffffff;     // 2^24 - 1
constexpr uint32_t kMaxThreads = 16;
constexpr uint32_t kBlocksBetweenPolls = 32;  // of the stop flag: some 10 to 50 us of work here

// 64-byte alignment keeps a block in 16 cache lines.
struct alignas(64) Block {
    uint64_t v[kBlockWords];
};

using FillBlock = void (*)(uint64_t next[128], const uint64_t prev[128], const uint64_t ref[128],
                           uint64_t work[128], bool xorInto);

// ---- the compression function G (RFC 9106, 3.5 and 3.6) -------------------

// BLAKE2b's addition with a multiplication of the low halves added in.
inline uint64_t BlaMka(uint64_t x, uint64_t y)
{
    return x + y + 2 * (x & 0xffffffff) * (y & 0xffffffff);
}

inline uint64_t Rotr(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

inline void GB(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d)
{
    a = BlaMka(a, b);
    d = Rotr(d ^ a, 32);
    c = BlaMka(c, d);
    b = Rotr(b ^ c, 24);
    a = BlaMka(a, b);
    d = Rotr(d ^ a, 16);
    c = BlaMka(c, d);
    b = Rotr(b ^ c, 63);
}

// The permutation P over sixteen words: one BLAKE2b round without message.
inline void P(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3, uint64_t& v4, uint64_t& v5,
              uint64_t& v6, uint64_t& v7, uint64_t& v8, uint64_t& v9, uint64_t& v10, uint64_t& v11,
              uint64_t& v12, uint64_t& v13, uint64_t& v14, uint64_t& v15)
{
    GB(v0, v4, v8, v12);
    GB(v1, v5, v9, v13);
    GB(v2, v6, v10, v14);
    GB(v3, v7, v11, v15);
    GB(v0, v5, v10, v15);
    GB(v1, v6, v11, v12);
    GB(v2, v7, v8, v13);
    GB(v3, v4, v9, v14);
}

// P over the eight rows of 16 words (eight 16-byte registers each), then
// over the eight columns (word pairs 2i, 2i + 16, ..., 2i + 112).
void Rounds(uint64_t* b)
{
    for (int i = 0; i < 128; i += 16) {
        P(b[i], b[i + 1], b[i + 2], b[i + 3], b[i + 4], b[i + 5], b[i + 6], b[i + 7],
          b[i + 8], b[i + 9], b[i + 10], b[i + 11], b[i + 12], b[i + 13], b[i + 14], b[i + 15]);
    }
    for (int i = 0; i < 16; i += 2) {
        P(b[i], b[i + 1], b[i + 16], b[i + 17], b[i + 32], b[i + 33], b[i + 48], b[i + 49],
          b[i + 64], b[i + 65], b[i + 80], b[i + 81], b[i + 96], b[i + 97], b[i + 112], b[i + 113]);
    }
}

// G(X, Y) = P(R) ^ R with R = X ^ Y; version 0x13 XORs it into the old
// block on the passes after the first.
void FillBlockPortable(uint64_t next[128], const uint64_t prev[128], const uint64_t ref[128],
                       uint64_t work[128], bool xorInto)
{
    for (uint32_t i = 0; i < kBlockWords; ++i) {
        work[i] = prev[i] ^ ref[i];
        next[i] = (xorInto ? next[i] : 0) ^ work[i];
    }
    Rounds(work);
    for (uint32_t i = 0; i < kBlockWords; ++i) next[i] ^= work[i];
}

FillBlock ChooseFillBlock()
{
    const uint32_t features = CryptoActiveFeatures();
    if (features & CRYPTO_AVX2) return Argon2FillBlockAvx2;
    if (features & CRYPTO_SSSE3) return Argon2FillBlockSsse3;
    return FillBlockPortable;
}

// ---- bytes and blocks ----------------------------------------------------

void BytesToBlock(Block* b, const uint8_t bytes[kBlockBytes])
{
    for (uint32_t i = 0; i < kBlockWords; ++i) {
        uint64_t w = 0;
        for (int k = 7; k >= 0; --k) w = (w << 8) | bytes[8 * i + static_cast<uint32_t>(k)];
        b->v[i] = w;
    }
}

void BlockToBytes(uint8_t bytes[kBlockBytes], const Block& b)
{
    for (uint32_t i = 0; i < kBlockWords; ++i)
        for (uint32_t k = 0; k < 8; ++k) bytes[8 * i + k] = static_cast<uint8_t>(b.v[i] >> (8 * k));
}

// A wipe at memory speed for the work area, which may be gigabytes: the
// plain memset may not be dropped because the compiler must assume that
// the empty assembly statement reads the memory.
void WipeBlocks(Block* b, std::size_t count)
{
    if (count == 0) return;
    std::memset(b, 0, count * sizeof(Block));
    __asm__ __volatile__("" : : "r"(b) : "memory");
}

// Told where each work area is (Argon2SetWorkAreaHint); none by default.
std::atomic<Argon2WorkAreaHint> g_workAreaHint{nullptr};
// Told of each slice finished (Argon2SetSliceObserver); none by default.
std::atomic<Argon2SliceObserver> g_sliceObserver{nullptr};
std::atomic<void*> g_sliceObserverContext{nullptr};

// ---- the instance --------------------------------------------------------

struct Instance {
    Block* memory;           // lanes x laneLength blocks, lane by lane
    uint32_t lanes;          // p
    uint32_t laneLength;     // q = m' / p
    uint32_t segmentLength;  // q / 4
    uint32_t passes;         // t
    uint32_t blockCount;     // m' = 4p * floor(m / 4p)
    FillBlock fill;
    const std::atomic<int32_t>* stop;
    std::atomic<bool> stopped{false};
    Argon2SliceObserver observer;
    void* observerContext;

    Block& At(uint32_t lane, uint32_t column) const { return memory[std::size_t(lane) * laneLength + column]; }

    // Polled while filling; once seen, each thread ends its segment at once
    // and all leave at the end of the slice.
    bool StopRequested()
    {
        if (stopped.load(std::memory_order_relaxed)) return true;
        if (stop && stop->load(std::memory_order_relaxed) != 0) {
            stopped.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

    // At the end of a slice, by one thread while the others wait: whether
    // all are to stop. A slice that every lane finished is told to the
    // observer first, and a stop raised by then ends the work here.
    bool SliceEnds(uint64_t slicesDone)
    {
        if (stopped.load(std::memory_order_relaxed)) return true;
        if (observer) observer(observerContext, slicesDone, uint64_t{passes} * kSlices);
        return StopRequested();
    }
};

// One thread's scratch: G's working copy (secret, wiped when the thread is
// done) and the blocks of the data-independent addressing (not secret: they
// derive from the position and the parameters only).
struct Scratch {
    Block work;
    Block zero;
    Block counter;    // the address generator's input block
    Block half;       // G(0, counter)
    Block addresses;  // G(0, G(0, counter)): 128 pseudo-random J1 || J2
};

}  // namespace

// j1 picks, with a bias towards recent blocks, one of the blocks already
// finished that the lane may see.
uint32_t Argon2ReferenceColumn(uint32_t laneLength, uint32_t pass, uint32_t slice, uint32_t index, uint32_t j1,
                               bool sameLane)
{
    // The blocks finished in the other segments this pass can see (all of
    // the last three slices after the first pass), and in the own lane also
    // this segment's up to the one before the previous block. A first block
    // of a segment may not see the other lanes' last block. At most the
    // lane less one block: 32 bits hold it.
    const uint32_t segmentLength = laneLength / kSlices;
    const uint32_t finishedSlices = pass == 0 ? slice : kSlices - 1;
    uint32_t areaSize = finishedSlices * segmentLength;
    if (sameLane) areaSize += index - 1;
    else if (index == 0) areaSize -= 1;
    const uint64_t x = (static_cast<uint64_t>(j1) * j1) >> 32;
    const uint64_t y = (areaSize * x) >> 32;
    const uint32_t relative = areaSize - 1 - static_cast<uint32_t>(y);
    // After the first pass the area starts just past this slice and wraps
    // around the lane's end. In 64 bits: start + relative reaches 1.75
    // lanes, past 2^32 in lanes above 2^32 / 1.75 blocks; one subtraction
    // takes it back into the lane (cheaper than a 64-bit division in the
    // 32-bit build, once per block).
    const uint64_t start = (pass == 0 || slice == kSlices - 1) ? 0 : (slice + 1) * uint64_t{segmentLength};
    const uint64_t position = start + relative;
    return static_cast<uint32_t>(position < laneLength ? position : position - laneLength);
}

namespace {

// The next 128 addresses of the data-independent part:
// G(0, G(0, counter block)) after the counter is stepped.
void NextAddresses(const Instance& a, Scratch& s)
{
    ++s.counter.v[6];
    a.fill(s.half.v, s.zero.v, s.counter.v, s.work.v, false);
    a.fill(s.addresses.v, s.zero.v, s.half.v, s.work.v, false);
}

// Fills one segment: the blocks of slice `slice` in lane `lane`. Returns
// the index (within the segment) of the first block not filled: the
// segment length, unless a stop cut it short.
uint32_t FillSegment(Instance& a, Scratch& s, uint32_t pass, uint32_t slice, uint32_t lane)
{
    // Argon2id: the first half of the first pass picks its reference blocks
    // by position (Argon2i), the rest by the data (Argon2d).
    const bool dataIndependent = pass == 0 && slice < kSlices / 2;
    // The first two blocks of each lane come from H0.
    const uint32_t first = (pass == 0 && slice == 0) ? 2 : 0;
    if (dataIndependent) {
        std::memset(&s.zero, 0, sizeof s.zero);
        std::memset(&s.counter, 0, sizeof s.counter);
        s.counter.v[0] = pass;
        s.counter.v[1] = lane;
        s.counter.v[2] = slice;
        s.counter.v[3] = a.blockCount;
        s.counter.v[4] = a.passes;
        s.counter.v[5] = kTypeId;
        if (first != 0) NextAddresses(a, s);
    }
    for (uint32_t index = first; index < a.segmentLength; ++index) {
        if (index % kBlocksBetweenPolls == 0 && a.StopRequested()) return index;
        const uint32_t column = slice * a.segmentLength + index;
        const Block& prev = a.At(lane, column == 0 ? a.laneLength - 1 : column - 1);
        uint64_t pseudoRandom;
        if (dataIndependent) {
            if (index % kBlockWords == 0) NextAddresses(a, s);
            pseudoRandom = s.addresses.v[index % kBlockWords];
        } else {
            pseudoRandom = prev.v[0];
        }
        // J2 picks the lane, except in the very first slice, which has only
        // its own lane to refer to.
        const uint32_t refLane =
            (pass == 0 && slice == 0) ? lane : static_cast<uint32_t>((pseudoRandom >> 32) % a.lanes);
        const uint32_t refColumn = Argon2ReferenceColumn(a.laneLength, pass, slice, index,
                                                         static_cast<uint32_t>(pseudoRandom), refLane == lane);
        a.fill(a.At(lane, column).v, prev.v, a.At(refLane, refColumn).v, s.work.v, pass > 0);
    }
    return a.segmentLength;
}

// B[lane][0] and B[lane][1]: H'(H0 || LE32(column) || LE32(lane)).
void FirstBlocks(Instance& a, const uint8_t h0[64], uint32_t lane)
{
    uint8_t input[72];  // secret
    uint8_t bytes[kBlockBytes];  // secret
    std::memcpy(input, h0, 64);
    StoreLe32(input + 68, lane);
    for (uint32_t column = 0; column < 2; ++column) {
        StoreLe32(input + 64, column);
        Blake2bLong(bytes, kBlockBytes, input, sizeof input);
        BytesToBlock(&a.At(lane, column), bytes);
    }
    SecureWipe(input, sizeof input);
    SecureWipe(bytes, sizeof bytes);
}

// The vector fills spill registers to the stack; this overwrites what they
// and the frames above left there once a thread is done.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void BurnStack()
{
    uint8_t area[8192];
    SecureWipe(area, sizeof area);
}

// ---- threads --------------------------------------------------------------

// Every thread waits here at the end of each slice until all have finished
// theirs: a segment may refer to any lane's blocks of the slices before.
// The barrier also decides, once for all, whether they go on: the last
// thread to arrive asks the instance (Instance::SliceEnds). (Were each
// thread to look for itself after the barrier, one already in the next
// slice could raise the flag between two others' looks, and they would
// part.)
class Barrier {
public:
    void SetCount(uint32_t count) { count_ = count; }
    // True when every thread is to stop.
    bool Wait(Instance& a, uint64_t slicesDone)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t generation = generation_;
        if (++waiting_ == count_) {
            waiting_ = 0;
            stopAll_ = a.SliceEnds(slicesDone);
            ++generation_;
            changed_.notify_all();
            return stopAll_;
        }
        changed_.wait(lock, [&] { return generation_ != generation; });
        // Still this generation's decision: the next one needs this thread.
        return stopAll_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t count_ = 1;
    uint32_t waiting_ = 0;
    uint64_t generation_ = 0;
    bool stopAll_ = false;
};

struct Crew {
    Instance* instance;
    const uint8_t* h0;
    Barrier barrier;
    // The start: the threads wait until the count of those that started is known.
    std::mutex mutex;
    std::condition_variable started;
    bool go = false;
    uint32_t threads = 1;
    // The slices that every lane finished: all of them unless stopped.
    // Written by thread 0 once the others have joined.
    uint64_t slicesDone = 0;
};

// How far a thread's lanes got: the slices that every lane finished (all
// of them, or those before the slice in which or at whose end a stop was
// seen; the same in every thread), and in that slice, the lane whose
// segment the stop cut short and the index it reached (lanes before it in
// the thread's order finished the slice, lanes after it did not start it;
// none, and so every lane finished, when the stop came at the slice's end
// or in another thread).
struct Reached {
    uint64_t slicesDone = 0;
    uint32_t cutLane = 0;
    uint32_t cutIndex = 0;
};

// The passes, slice by slice, over the lanes of thread `worker`: lanes
// worker, worker + threads, ...
Reached FillLanes(Crew& crew, Scratch& s, uint32_t worker)
{
    Instance& a = *crew.instance;
    const uint32_t threads = crew.threads;
    for (uint32_t lane = worker; lane < a.lanes; lane += threads) FirstBlocks(a, crew.h0, lane);
    Reached r;
    for (uint32_t pass = 0; pass < a.passes; ++pass) {
        for (uint32_t slice = 0; slice < kSlices; ++slice, ++r.slicesDone) {
            r.cutLane = a.lanes;  // none
            for (uint32_t lane = worker; lane < a.lanes; lane += threads) {
                const uint32_t reached = a.StopRequested() ? 0 : FillSegment(a, s, pass, slice, lane);
                if (reached < a.segmentLength) {
                    r.cutLane = lane;
                    r.cutIndex = reached;
                    break;
                }
            }
            const uint64_t finished = r.slicesDone + 1;
            const bool stop = threads > 1 ? crew.barrier.Wait(a, finished) : a.SliceEnds(finished);
            if (stop) return r;
        }
    }
    return r;
}

// Wipes what the thread's lanes hold, each thread its own, at memory speed
// and in parallel. After a full fill the last column stays for the tag
// (Argon2id wipes it after). After a stop in the first pass, only the
// blocks written are wiped: wiping the others would only make the system
// supply their pages first, which for a large area takes longer than any
// stop may.
void WipeLanes(Instance& a, uint32_t worker, uint32_t threads, const Reached& r)
{
    const bool finished = r.slicesDone == static_cast<uint64_t>(a.passes) * kSlices;
    for (uint32_t lane = worker; lane < a.lanes; lane += threads) {
        uint32_t columns = a.laneLength;
        if (finished) {
            columns = a.laneLength - 1;
        } else if (r.slicesDone < kSlices) {
            const uint32_t slice = static_cast<uint32_t>(r.slicesDone);
            columns = slice * a.segmentLength;
            if (lane < r.cutLane) columns += a.segmentLength;
            else if (lane == r.cutLane) columns += r.cutIndex;
            if (columns < 2) columns = 2;  // the first two blocks come before any slice
        }
        WipeBlocks(&a.At(lane, 0), columns);
    }
}

void Work(Crew& crew, uint32_t worker)
{
    {
        std::unique_lock<std::mutex> lock(crew.mutex);
        crew.started.wait(lock, [&] { return crew.go; });
    }
    Scratch s;
    const Reached reached = FillLanes(crew, s, worker);
    WipeLanes(*crew.instance, worker, crew.threads, reached);
    if (worker == 0) crew.slicesDone = reached.slicesDone;
    SecureWipe(&s.work, sizeof s.work);
    BurnStack();
}

// The threads that fill the lanes: one per lane, but no more than the
// processor runs at once (more only take turns on the same cores, which
// measured slower: p = 4 on two cores took 0.69 of p = 1's time with four
// threads, 0.60 with two) and no more than kMaxThreads.
uint32_t ThreadsFor(uint32_t lanes)
{
    uint32_t cores = std::thread::hardware_concurrency();  // 0: unknown
    if (cores == 0 || cores > kMaxThreads) cores = kMaxThreads;
    return lanes < cores ? lanes : cores;
}

// Fills the memory with ThreadsFor(p) threads, this one among them, and
// wipes all of it but, after a full fill, the last column. A thread that
// cannot be started leaves its lanes to the others. Returns the slices that
// every lane finished.
uint64_t FillMemory(Instance& a, const uint8_t h0[64])
{
    Crew crew;
    crew.instance = &a;
    crew.h0 = h0;
    std::vector<std::thread> helpers;
    const uint32_t wanted = ThreadsFor(a.lanes);
    try {
        helpers.reserve(wanted - 1);
        for (uint32_t worker = 1; worker < wanted; ++worker)
            helpers.emplace_back(Work, std::ref(crew), worker);
    } catch (const std::exception&) {
        // No more threads (std::system_error) or no room to keep one.
    }
    {
        std::lock_guard<std::mutex> lock(crew.mutex);
        crew.threads = static_cast<uint32_t>(helpers.size()) + 1;
        crew.barrier.SetCount(crew.threads);
        crew.go = true;
    }
    crew.started.notify_all();
    Work(crew, 0);
    for (std::thread& t : helpers) t.join();
    return crew.slicesDone;
}

// At most 2^32 - 1 (always, where std::size_t has 32 bits).
bool FitsIn32(std::size_t n)
{
    return (static_cast<uint64_t>(n) >> 32) == 0;
}

Argon2Result Check(const uint8_t* password, std::size_t passwordLength, const uint8_t* salt, std::size_t saltLength,
                   const uint8_t* secret, std::size_t secretLength, const uint8_t* ad, std::size_t adLength,
                   const Argon2Params& params, const uint8_t* out, std::size_t outLength)
{
    const bool pointersOk = out && (password || passwordLength == 0) && (salt || saltLength == 0) &&
                            (secret || secretLength == 0) && (ad || adLength == 0);
    const bool lengthsOk = FitsIn32(passwordLength) && saltLength >= 8 && FitsIn32(saltLength) &&
                           FitsIn32(secretLength) && FitsIn32(adLength) && outLength >= 4 && FitsIn32(outLength);
    const bool costsOk = params.lanes >= 1 && params.lanes <= kMaxLanes && params.passes >= 1 &&
                         static_cast<uint64_t>(params.memoryKiB) >= 8ull * params.lanes;
    return pointersOk && lengthsOk && costsOk ? Argon2Result::Ok : Argon2Result::BadParameters;
}

// H0 = H^64(LE32(p) || LE32(T) || LE32(m) || LE32(t) || LE32(v) || LE32(y) ||
//           LE32(len P) || P || LE32(len S) || S || LE32(len K) || K || LE32(len X) || X)
void HashInputs(uint8_t h0[64], const uint8_t* password, std::size_t passwordLength, const uint8_t* salt,
                std::size_t saltLength, const uint8_t* secret, std::size_t secretLength, const uint8_t* ad,
                std::size_t adLength, const Argon2Params& params, std::size_t outLength)
{
    Blake2bContext ctx;
    Blake2bInit(&ctx, 64);
    const uint32_t numbers[6] = {params.lanes, static_cast<uint32_t>(outLength), params.memoryKiB, params.passes,
                                 kVersion, kTypeId};
    uint8_t le[4];  // not secret: lengths and parameters
    for (uint32_t n : numbers) {
        StoreLe32(le, n);
        Blake2bUpdate(&ctx, le, 4);
    }
    const struct { const uint8_t* data; std::size_t length; } inputs[4] = {
        {password, passwordLength}, {salt, saltLength}, {secret, secretLength}, {ad, adLength}};
    for (const auto& in : inputs) {
        StoreLe32(le, static_cast<uint32_t>(in.length));
        Blake2bUpdate(&ctx, le, 4);
        Blake2bUpdate(&ctx, in.data, in.length);
    }
    Blake2bFinal(&ctx, h0);
}

Argon2Result Fail(Argon2Result result, uint8_t* out, std::size_t outLength)
{
    if (out) SecureWipe(out, outLength);
    return result;
}

}  // namespace

Argon2Result Argon2id(const uint8_t* password, std::size_t passwordLength,
                      const uint8_t* salt, std::size_t saltLength,
                      const uint8_t* secret, std::size_t secretLength,
                      const uint8_t* ad, std::size_t adLength,
                      const Argon2Params& params, uint8_t* out, std::size_t outLength,
                      const std::atomic<int32_t>* stop)
{
    const Argon2Result checked = Check(password, passwordLength, salt, saltLength, secret, secretLength, ad,
                                       adLength, params, out, outLength);
    if (checked != Argon2Result::Ok) return Fail(checked, out, outLength);
    if (stop && stop->load(std::memory_order_relaxed) != 0) return Fail(Argon2Result::Stopped, out, outLength);

    // m' = 4p * floor(m / 4p) blocks; q = m' / p per lane. In 64 bits: m
    // may be 2^32 - 1 KiB, which no 32-bit size can hold in bytes.
    const uint32_t lanes = params.lanes;
    const uint64_t blockCount = static_cast<uint64_t>(params.memoryKiB) / (4ull * lanes) * (4ull * lanes);
    const uint64_t bytes = blockCount * sizeof(Block);
    if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return Fail(Argon2Result::NoMemory, out, outLength);
    Block* memory = new (std::nothrow) Block[static_cast<std::size_t>(blockCount)];
    if (!memory) return Fail(Argon2Result::NoMemory, out, outLength);
    if (const Argon2WorkAreaHint hint = g_workAreaHint.load()) hint(memory, bytes);

    Instance a;
    a.memory = memory;
    a.lanes = lanes;
    a.laneLength = static_cast<uint32_t>(blockCount / lanes);
    a.segmentLength = a.laneLength / kSlices;
    a.passes = params.passes;
    a.blockCount = static_cast<uint32_t>(blockCount);
    a.fill = ChooseFillBlock();
    a.stop = stop;
    a.observer = g_sliceObserver.load();
    a.observerContext = g_sliceObserverContext.load();

    uint8_t h0[64];  // secret
    HashInputs(h0, password, passwordLength, salt, saltLength, secret, secretLength, ad, adLength, params,
               outLength);
    const uint64_t slicesDone = FillMemory(a, h0);
    SecureWipe(h0, sizeof h0);

    Argon2Result result = Argon2Result::Stopped;
    if (slicesDone == static_cast<uint64_t>(a.passes) * kSlices) {
        // The tag: H'(B[0][q-1] ^ B[1][q-1] ^ ... ^ B[p-1][q-1]); then the
        // last column goes the way of the rest.
        Block last = a.At(0, a.laneLength - 1);  // secret
        for (uint32_t lane = 1; lane < lanes; ++lane)
            for (uint32_t i = 0; i < kBlockWords; ++i) last.v[i] ^= a.At(lane, a.laneLength - 1).v[i];
        for (uint32_t lane = 0; lane < lanes; ++lane) WipeBlocks(&a.At(lane, a.laneLength - 1), 1);
        uint8_t lastBytes[kBlockBytes];  // secret
        BlockToBytes(lastBytes, last);
        Blake2bLong(out, outLength, lastBytes, sizeof lastBytes);
        SecureWipe(&last, sizeof last);
        SecureWipe(lastBytes, sizeof lastBytes);
        result = Argon2Result::Ok;
    }
    delete[] memory;
    return result == Argon2Result::Ok ? result : Fail(result, out, outLength);
}

const char* Argon2ResultText(Argon2Result result)
{
    switch (result) {
    case Argon2Result::Ok: return "the key was derived";
    case Argon2Result::Stopped: return "the key derivation was stopped";
    case Argon2Result::NoMemory: return "there is not enough memory for the key derivation";
    case Argon2Result::BadParameters: return "the key derivation's parameters are outside what Argon2id allows";
    }
    return "unknown key derivation result";
}

void Argon2SetWorkAreaHint(Argon2WorkAreaHint hint)
{
    g_workAreaHint.store(hint);
}

void Argon2SetSliceObserver(Argon2SliceObserver observer, void* context)
{
    g_sliceObserverContext.store(context);
    g_sliceObserver.store(observer);
}
