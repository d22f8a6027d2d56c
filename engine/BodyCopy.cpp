/*
 * Keeps a body in a vector or a scratch file, as Begin decides by size; afterwards an open m_file
 * routes the other calls. The order is Begin, Append, Rewind, ReadFull.
 */
#include "engine/BodyCopy.h"

#include <cstring>

namespace qn {

bool BodyCopy::Begin(int64_t size)
{
    if (size <= MEMORY_BYTES) {
        m_memory.reserve(static_cast<std::size_t>(size));
        return true;
    }
    return m_file.CreateScratch(&m_folder);
}

bool BodyCopy::Append(const void* data, std::size_t n)
{
    if (m_file.IsOpen()) return m_file.Write(data, n);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_memory.insert(m_memory.end(), p, p + n);
    return true;
}

bool BodyCopy::Rewind()
{
    m_readAt = 0;
    return !m_file.IsOpen() || m_file.Seek(0);
}

int64_t BodyCopy::ReadFull(void* buffer, std::size_t n)
{
    if (m_file.IsOpen()) return m_file.ReadFull(buffer, n);
    const std::size_t left = m_memory.size() - m_readAt;
    // With 10 bytes left and n = 16, got is 10; the next call returns 0, the end.
    const std::size_t got = n < left ? n : left;
    if (got > 0) std::memcpy(buffer, m_memory.data() + m_readAt, got);
    m_readAt += got;
    return static_cast<int64_t>(got);
}

}  // namespace qn
