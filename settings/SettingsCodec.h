// The bytes of the settings file: the output folder as a length-prefixed
// text, then the cipher as a signed 32-bit little-endian integer, then,
// only while the strong key (the Argon2id file version) is chosen, a
// signed 32-bit 1. Nothing before or between; no magic number, version or
// checksum. A reader that stops after the cipher reads the same folder and
// cipher from either form.
//
// Length prefix as written, for a text of L bytes:
//   L < 255                     one byte L
//   L < 0xFFFE                  FF, then L as 16 bits
//   L < 0xFFFFFFFF              FF FF FF, then L as 32 bits
// Reading also accepts the 64-bit form (FF FF FF FF FF FF FF, then 64 bits,
// up to 0x7FFFFFFF).
//
// The folder is UTF-8 in the program. It is written in its byte form
// (platform/FileText.h: CP932 on Windows, as earlier versions wrote it on a
// Japanese system; UTF-8 on Linux) when that form holds it, else as a UTF-16
// text: the marker FF FE FF, a prefix of the same forms counting 16-bit
// units, then the UTF-16LE units. Both forms are read; the byte form on
// Windows in the code page it was written in (FromStoredFolderText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// strongKey 1 appends its field; 0 writes the folder and cipher alone.
std::vector<uint8_t> EncodeSettings(const std::string& outputFolder, int32_t cipher, int32_t strongKey = 0);

// False when the bytes are shorter than their fields or the prefix is
// malformed; the outputs are then unchanged. *strongKey (when given) is 1
// only when the four bytes after the cipher hold 1, else 0; bytes after
// those are ignored.
bool DecodeSettings(const std::vector<uint8_t>& bytes, std::string* outputFolder, int32_t* cipher,
                    int32_t* strongKey = nullptr);

}  // namespace qn
