// What the commands that work on protected files in memory (edit, rekey)
// share: reading a whole protected file, and the engine's texts for what
// the memory path and the file replacement answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ProtectedMemory.h"
#include "engine/StreamIo.h"

namespace qn {

// The largest protected file taken in memory: far more than any
// configuration file, and small enough to hold twice on every system.
constexpr std::size_t MAX_MEMORY_JOB_BYTES = 64u << 20;

// A file that needs a password and was given none.
extern const char* const MSG_NEEDS_PASSWORD;

// The whole file at path into *bytes; false after a message naming it.
bool ReadProtectedFile(const std::string& path, std::vector<uint8_t>* bytes);

// The engine's error code (engine/ErrorText.h) for what the memory path or
// a replacement answered.
int32_t ErrorCodeOf(MemoryResult result);
int32_t ErrorCodeOf(ReplaceResult result);

}  // namespace qn
