// Text stored inside protected files (the password bytes that make the key,
// the embedded password, the recorded extension) is always in the Japanese
// code page, CP932, so that a file protected on one platform opens on the
// other. The process's own texts are UTF-8 on every platform and are
// converted here: by the system's converter on Windows (whatever the
// system's own code page), by iconv on Linux. Buffers that may have held a
// password are wiped.
#pragma once

#include <cstddef>
#include <string>

namespace qn {

// Process text to file text. False when the text has a character that the
// file's code page cannot represent (or is not valid in the process's
// encoding); *out is then empty.
bool ToFileText(const std::string& text, std::string* out);

// File text to process text. False when the bytes are not valid CP932 text
// or cannot be represented; *out is then empty.
bool FromFileText(const std::string& fileText, std::string* out);

// How many bytes a path counts for the input path limit: on Windows its
// length in CP932, a character CP932 lacks counting as the one byte that the
// ANSI functions of earlier versions saw in its place, so that a Japanese
// system accepts exactly the paths it always did; on Linux its UTF-8 bytes.
std::size_t PathLengthInBytes(const std::string& path);

// The settings file's folder text in its byte form. Windows: CP932, as
// every earlier version wrote it; false when CP932 cannot hold the folder
// exactly (the settings file then holds it as UTF-16). Linux: the UTF-8
// bytes as they are; always true.
bool ToStoredFolderText(const std::string& folder, std::string* bytes);
// The byte form read back; a byte that is no text of the code page becomes
// U+FFFD (a folder that names nothing, so the job's open then says why).
std::string FromStoredFolderText(const std::string& bytes);

}  // namespace qn
