// What the commands that work on protected files in memory (edit, rekey)
// share: reading a whole protected file, what they say when it cannot be
// written again, and (engine/ErrorText.h) the engine's codes for what the
// memory path answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ErrorText.h"
#include "engine/ProtectedMemory.h"
#include "engine/WholeFile.h"

namespace qn {

// A file that needs a password and was given none.
extern const char* const MSG_NEEDS_PASSWORD;

// The whole file at path into *bytes (engine/WholeFile.h); false after a
// message naming it.
bool ReadProtectedFile(const std::string& path, std::vector<uint8_t>* bytes);

// The message, naming path, of why the file was not written again: what
// CheckReplaceable or ReplaceWholeFile answered (not Done), with its error.
void ShowReplaceFailure(const std::string& path, ReplaceResult result, uint32_t error);

}  // namespace qn
