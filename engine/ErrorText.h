// The texts of the error dialog's codes, and the codes of what the memory
// path and the replacement of a file answer.
#pragma once

#include <cstdint>

// The text for an engine error code (engine/CryptEngine.h); the general
// text ("Unexpected error.") for any other code, in the user's language.
// Never null.
const char* GetErrorText(int32_t code);

namespace qn {

enum class MemoryResult;   // engine/ProtectedMemory.h
enum class ReplaceResult;  // engine/WholeFile.h

// The engine's error code for what the memory path or a replacement
// answered, as the file job reports the same failure.
int32_t ErrorCodeOf(MemoryResult result);
int32_t ErrorCodeOf(ReplaceResult result);

}  // namespace qn
