// A whole file read into memory for the library's file functions, over the
// platform's reader (platform/WholeFile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Secret.h"
#include "platform/WholeFile.h"

namespace qn {

WholeFileRead ReadWholeFile(const std::string& path, int64_t limit, std::vector<uint8_t>* out, uint32_t* error);
// The same into a buffer that is wiped when it dies: a plain file.
WholeFileRead ReadWholeSecretFile(const std::string& path, int64_t limit, SecretBytes* out, uint32_t* error);

}  // namespace qn
