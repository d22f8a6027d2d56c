// Memory that is read at random over many megabytes (the key derivation's
// work area) goes faster in large pages: fewer faults, fewer misses of the
// address translation cache.
#pragma once

#include <cstdint>

namespace qn {

// Asks the system to back [memory, memory + bytes) with large pages where
// it can (Linux's transparent huge pages; nothing on Windows, whose large
// pages need a privilege users lack). Only a hint: nothing depends on it.
void PreferLargePages(void* memory, uint64_t bytes);

}  // namespace qn
