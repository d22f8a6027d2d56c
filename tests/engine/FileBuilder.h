// Protected files laid out and tagged with OpenSSL, apart from the engine:
// the writer of the malformed-file corpus and of kinds the engine never
// writes, and the reader that checks what the engine wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/engine/EngineFixture.h"

namespace qn_engine_test {

struct FileRecipe {
    std::string version = "0100";
    std::string password = "correct horse";  // the key's source for "0100"
    std::string embedded;                    // the characters stored by "0200"
    int count = -1;                          // "0200" count byte; -1: embedded's length
    std::string cipherCode = "00";
    int kind = 1;
    std::string extension = "txt";
    Bytes iv = Bytes(16, 0xA5);
    Bytes salt = {0x01, 0x02, 0x03, 0x04};
    Bytes plaintext = ToBytes("twenty bytes of text");
    int padCount = -1;  // -1: (16 - size mod 16) mod 16
};

// Offsets of a file's fields: E the cipher code, T the tag block, B the body.
struct Layout {
    std::size_t E = 0, T = 0, B = 0;
};

// SHA-256 of the password's bytes.
Bytes KeyMaterialOf(const std::string& password);
// The key length of a cipher code: 32 for "01", else 16.
std::size_t KeyLengthOf(const std::string& cipherCode);
Bytes BuildFile(const FileRecipe& recipe);
// The offsets of a file whose header is complete.
Layout LayoutOf(const Bytes& file);

}  // namespace qn_engine_test
