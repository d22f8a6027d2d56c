// Argon2id, version 0x13 (RFC 9106): a memory-hard key derivation from a
// password.
//
// Implementations of its block fill, chosen per call from
// CryptoActiveFeatures() (crypto/CpuFeatures.h): AVX2, else SSSE3, else the
// portable code here; the bytes are the same either way. Argon2id reads
// memory at addresses that depend on the password in all but the first half
// of the first pass, so it is not free of timing side channels towards an
// attacker who shares the machine's caches (RFC 9106, 7.2); no
// implementation here changes that.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct Argon2Params {
    uint32_t memoryKiB;  // m
    uint32_t passes;     // t
    uint32_t lanes;      // p
};

enum class Argon2Result { Ok, Stopped, NoMemory, BadParameters };

// Argon2id (RFC 9106, version 0x13). secret and ad may be null with length 0.
// stop, when not null, is polled while the memory is filled (at least every
// few milliseconds of work, per lane thread); a non-zero value ends the
// derivation with Stopped within well under 0.1 s. The work area (m KiB) is
// allocated inside (std::nothrow: NoMemory when it fails; never throws) and
// wiped before it is freed on every path. out is wiped on any result but Ok.
//
// BadParameters for what RFC 9106, 3.1 forbids: p outside 1 .. 2^24 - 1,
// m < 8p, t = 0, outLength outside 4 .. 2^32 - 1, a salt shorter than 8
// bytes, any input longer than 2^32 - 1 bytes; also a null pointer with a
// non-zero length and a null out. The memory used is m rounded down to a
// multiple of 4p KiB, as the RFC says. With p > 1 the lanes are filled by
// one thread per lane (this one among them), but no more threads than the
// processor runs at once, nor more than 16; where a thread cannot be
// started, the lanes are shared by those that could, down to this thread
// alone.
Argon2Result Argon2id(const uint8_t* password, std::size_t passwordLength,
                      const uint8_t* salt, std::size_t saltLength,
                      const uint8_t* secret, std::size_t secretLength,
                      const uint8_t* ad, std::size_t adLength,
                      const Argon2Params& params, uint8_t* out, std::size_t outLength,
                      const std::atomic<int32_t>* stop);

// A sentence naming a result, for messages and logs.
const char* Argon2ResultText(Argon2Result result);

// Called with each work area once it is allocated, before it is filled:
// the platform layer asks the system to back it with large pages
// (qn::PreferLargePages), so that a fault brings in 2 MiB rather than
// 4 KiB and the data-dependent reads miss the address cache far less. Only
// a hint; nothing depends on it. None by default.
using Argon2WorkAreaHint = void (*)(void* memory, uint64_t bytes);
void Argon2SetWorkAreaHint(Argon2WorkAreaHint hint);

// Called each time every lane has finished a slice (a quarter of a pass),
// by one thread while the others wait, with the slices finished so far and
// the slices in all (4t). A stop raised from it ends the derivation there,
// with Stopped, before any block of the next slice is written: a test
// stops a derivation at an exact point with it, and sees how far one got.
// Not called once a stop was seen. None by default; set it while no
// derivation runs.
using Argon2SliceObserver = void (*)(void* context, uint64_t slicesDone, uint64_t slices);
void Argon2SetSliceObserver(Argon2SliceObserver observer, void* context);

// The column, within its lane, of the block that the block at `index` of
// slice `slice` in pass `pass` mixes in (RFC 9106, 3.4.1.2), in lanes of
// laneLength blocks (a multiple of 4, at most 2^32 - 4); j1 is the low half
// of the block's pseudo-random value, sameLane whether the block it refers
// to is in its own lane. The derivation's own, exposed for tests.
uint32_t Argon2ReferenceColumn(uint32_t laneLength, uint32_t pass, uint32_t slice, uint32_t index, uint32_t j1,
                               bool sameLane);
