// What the commands that work on protected files in memory (edit, rekey)
// share: reading a whole protected file, and (engine/ErrorText.h) the
// engine's codes for what the memory path and the file replacement answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ErrorText.h"
#include "engine/ProtectedMemory.h"
#include "engine/StreamIo.h"

namespace qn {

// A file that needs a password and was given none.
extern const char* const MSG_NEEDS_PASSWORD;

// The whole file at path into *bytes; false after a message naming it.
bool ReadProtectedFile(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace qn
