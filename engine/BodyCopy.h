// The checked copy of a protected file's body, for a decryption whose plain
// bytes cannot be taken back (standard output): the tag check writes every
// byte it hashes into the copy, and the decryption reads the copy, so no
// other process can change what is decrypted after it was checked. A small
// body is kept in memory, a larger one in a private scratch file. The body
// is ciphertext: nothing here is secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/File.h"

namespace qn {

class BodyCopy {
public:
    // Bodies up to this size stay in memory.
    static constexpr int64_t MEMORY_BYTES = 1 << 20;

    BodyCopy() = default;
    BodyCopy(const BodyCopy&) = delete;
    BodyCopy& operator=(const BodyCopy&) = delete;

    // Prepares room for a body of size bytes. False when the scratch file
    // cannot be created: LastError() and Folder() say why and where.
    bool Begin(int64_t size);
    bool Append(const void* data, std::size_t n);
    // Ends the writing; reading starts at the first byte.
    bool Rewind();
    // Reads until n bytes or the end; the count read, -1 on error.
    int64_t ReadFull(void* buffer, std::size_t n);

    uint32_t LastError() const { return m_file.LastError(); }
    const std::string& Folder() const { return m_folder; }

private:
    std::vector<uint8_t> m_memory;
    std::size_t m_readAt = 0;
    File m_file;  // open when the body is in a scratch file
    std::string m_folder;
};

}  // namespace qn
