// While it lives, watches the slices of every Argon2id derivation
// (Argon2SetSliceObserver): the last one finished, whether they came one
// after the other, and a stop raised as a chosen one ends. Deterministic
// where a stop from another thread after a while is not: the derivation
// must end on the stop at that slice, or the watch sees the slices after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "crypto/Argon2.h"

namespace qn::test {

class SliceWatch {
public:
    // stop is called as slice stopAt (1 to 4t) ends; stopAt 0: never.
    SliceWatch(uint64_t stopAt, std::function<void()> stop) : m_stopAt(stopAt), m_stop(std::move(stop))
    {
        Argon2SetSliceObserver(&SliceWatch::Observe, this);
    }
    ~SliceWatch() { Argon2SetSliceObserver(nullptr, nullptr); }
    SliceWatch(const SliceWatch&) = delete;
    SliceWatch& operator=(const SliceWatch&) = delete;

    // The last slice finished (1 to 4t; 0: none), and the slices in all.
    uint64_t Seen() const { return m_seen.load(); }
    uint64_t Slices() const { return m_slices.load(); }
    // False when a slice was reported out of turn (each derivation counts from 1).
    bool InOrder() const { return m_inOrder.load(); }

private:
    static void Observe(void* context, uint64_t slicesDone, uint64_t slices)
    {
        SliceWatch& w = *static_cast<SliceWatch*>(context);
        const uint64_t before = w.m_seen.exchange(slicesDone);
        if (slicesDone != before + 1 && slicesDone != 1) w.m_inOrder.store(false);
        w.m_slices.store(slices);
        if (slicesDone == w.m_stopAt) w.m_stop();
    }

    const uint64_t m_stopAt;
    const std::function<void()> m_stop;
    std::atomic<uint64_t> m_seen{0};
    std::atomic<uint64_t> m_slices{0};
    std::atomic<bool> m_inOrder{true};
};

}  // namespace qn::test
