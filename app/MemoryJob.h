// What the commands that work on protected files in memory (edit, rekey,
// exec) share: reading a whole protected file, what they say when it cannot be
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
// A file named without the ".qndl" extension where a protected file belongs.
extern const char* const MSG_NOT_PROTECTED;

// The whole file at path into *bytes (engine/WholeFile.h); false after a
// message naming it.
bool ReadProtectedFile(const std::string& path, std::vector<uint8_t>* bytes);

// The protected file a command (edit, exec) is given at path: a name that
// does not end in ".qndl" is refused (the system's text when nothing is
// there, else notProtected, a source text), then the file is read whole
// into *data and its header into *header. 0 when they hold it; else the
// exit status, after a message naming it.
int OpenProtectedFile(const std::string& path, const char* notProtected, std::vector<uint8_t>* data,
                      ProtectedInfo* header);

// The message, naming path, of why the file was not written again: what
// CheckReplaceable or ReplaceWholeFile answered (not Done), with its error.
void ShowReplaceFailure(const std::string& path, ReplaceResult result, uint32_t error);

}  // namespace qn
