// Windows has no use for a scratch file: only the Linux qndld writes a
// plain file to standard output.
#include "platform/ScratchFile.h"

namespace qn {

namespace {
constexpr uint32_t NOT_SUPPORTED = 50;  // ERROR_NOT_SUPPORTED
}

ScratchFile::~ScratchFile() = default;

bool ScratchFile::Create()
{
    m_error = NOT_SUPPORTED;
    return false;
}

bool ScratchFile::Write(const void*, std::size_t)
{
    m_error = NOT_SUPPORTED;
    return false;
}

bool ScratchFile::Rewind()
{
    m_error = NOT_SUPPORTED;
    return false;
}

int64_t ScratchFile::ReadFull(void*, std::size_t)
{
    m_error = NOT_SUPPORTED;
    return -1;
}

}  // namespace qn
