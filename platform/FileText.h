// Text stored inside protected files (the password bytes that make the key,
// the embedded password, the recorded extension) is always in the Japanese
// ANSI code page, CP932, so that a file protected on one platform opens on
// the other. On Windows the process's own texts are already ANSI and pass
// through unchanged; on Linux they are UTF-8 and are converted.
#pragma once

#include <string>

namespace qn {

// Process text to file text. False when the text has a character that the
// file's code page cannot represent (or is not valid in the process's
// encoding); *out is then empty.
bool ToFileText(const std::string& text, std::string* out);

// File text to process text. False when the bytes are not valid CP932 text
// or cannot be represented; *out is then empty.
bool FromFileText(const std::string& fileText, std::string* out);

}  // namespace qn
