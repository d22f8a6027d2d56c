// A whole file read into memory for the library's file functions: opened
// for reading alone, without a lock, so that any number of calls may read
// one file at once; a device, a pipe or a folder is refused before anything
// is read (a read never waits).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Secret.h"

namespace qn {

enum class WholeFileRead {
    Done,
    Failed,    // *error: the system's error number (EISDIR for a folder, EINVAL for another kind of file)
    TooLarge,  // more than the limit's bytes
    NoMemory,
};

WholeFileRead ReadWholeFile(const std::string& path, int64_t limit, std::vector<uint8_t>* out, uint32_t* error);
// The same into a buffer that is wiped when it dies: a plain file.
WholeFileRead ReadWholeSecretFile(const std::string& path, int64_t limit, SecretBytes* out, uint32_t* error);

}  // namespace qn
