#include "engine/BodyCopy.h"

#include <cstring>
#include <new>

#include "platform/ScratchFile.h"

namespace qn {

BodyCopy::BodyCopy() = default;
BodyCopy::~BodyCopy() = default;

bool BodyCopy::Begin(int64_t size)
{
    if (size <= MEMORY_BYTES) {
        m_memory.reserve(static_cast<std::size_t>(size));
        return true;
    }
    m_file.reset(new ScratchFile);
    return m_file->Create();
}

bool BodyCopy::Append(const void* data, std::size_t n)
{
    if (m_file) return m_file->Write(data, n);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_memory.insert(m_memory.end(), p, p + n);
    return true;
}

bool BodyCopy::Rewind()
{
    m_readAt = 0;
    return !m_file || m_file->Rewind();
}

int64_t BodyCopy::ReadFull(void* buffer, std::size_t n)
{
    if (m_file) return m_file->ReadFull(buffer, n);
    const std::size_t left = m_memory.size() - m_readAt;
    const std::size_t got = n < left ? n : left;
    if (got > 0) std::memcpy(buffer, m_memory.data() + m_readAt, got);
    m_readAt += got;
    return static_cast<int64_t>(got);
}

uint32_t BodyCopy::LastError() const
{
    return m_file ? m_file->LastError() : 0;
}

std::string BodyCopy::Folder() const
{
    return m_file ? m_file->Folder() : std::string();
}

}  // namespace qn
