// Splitting input paths and building output paths. The separator and the
// code page are parameters, so that the Windows syntax (backslash, CP932)
// and the Linux syntax ('/', UTF-8) are the same code; CSetData calls these
// with the platform's own values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qn {

// The longest input path accepted, in bytes; 260 or more is refused.
constexpr std::size_t MAX_INPUT_PATH_BYTES = 259;
// The largest input file accepted; 2^31 bytes or more is refused.
constexpr int64_t MAX_INPUT_FILE_BYTES = 0x7FFFFFFF;
// The largest protected file the program writes: the largest plain file, up
// to 15 bytes of padding, and the longest header (an embedded password and a
// 255-byte extension). Protected files up to this size are accepted, so that
// every file the program writes can be opened again.
constexpr int64_t MAX_PROTECTED_FILE_BYTES = MAX_INPUT_FILE_BYTES + 15 + 98 + 255;

struct PathParts {
    std::string folder;     // before the last separator; empty when there is none
    std::string baseName;   // the name before its last dot, or the whole name
    std::string extension;  // after the last dot, without it; empty when no dot
};

// Splits at the last separator, then the name after it at its last dot.
// Both searches step over double-byte characters of the code page.
PathParts SplitPath(const std::string& path, char separator, unsigned codePage);

// True only for the extension "qndl", compared exactly (case-sensitive).
bool IsProtectedExtension(const std::string& extension);

// folder, separator, baseName, then ".qndl" for an encryption, or for a
// decryption "." and the extension when it is not empty. The folder is used
// as it is: one that ends in the separator gives two in a row.
std::string BuildOutputPath(const std::string& folder, const std::string& baseName,
                            const std::string& extension, bool protectedInput, char separator);

// baseName, then "." and the extension when it is not empty.
std::string JoinFileName(const std::string& baseName, const std::string& extension);

}  // namespace qn
