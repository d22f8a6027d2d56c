// Mapped writing on POSIX: fallocate (posix_fallocate elsewhere) reserves,
// mmap maps.
#include "platform/MappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/IoFault.h"

namespace qn {

namespace {

// The codes that mean the space itself is missing; any other failure to
// reserve is taken as a file system that cannot, and the file is written
// instead.
bool IsNoSpace(int code)
{
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

}  // namespace

ReserveResult ReserveFileSpace(File* file, int64_t size, uint32_t* error)
{
    if (IoFaultHit(IoCall::Reserve, error)) return ReserveResult::NoSpace;
    const int fd = file->NativeHandle();
    int code;
#ifdef __linux__
    // Not posix_fallocate: where the file system cannot reserve, the C
    // library would write a byte into every block instead, slowly, and a
    // network file system could still fail later.
    do {
        code = ::fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    } while (code == EINTR);
#else
    do {
        code = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (code == EINTR);
#endif
    if (code == 0) return ReserveResult::Done;
    *error = static_cast<uint32_t>(code);
    return IsNoSpace(code) ? ReserveResult::NoSpace : ReserveResult::Unsupported;
}

bool SetFileLength(File* file, int64_t size, uint32_t* error)
{
    int code;
    do {
        code = ::ftruncate(file->NativeHandle(), static_cast<off_t>(size)) == 0 ? 0 : errno;
    } while (code == EINTR);
    if (code != 0) *error = static_cast<uint32_t>(code);
    return code == 0;
}

std::size_t ViewAlignment()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

FileView::~FileView()
{
    Unmap();
}

bool FileView::Map(File* file, int64_t offset, std::size_t length, uint32_t* error)
{
    Unmap();
    if (IoFaultHit(IoCall::Reserve, error)) return false;
    void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file->NativeHandle(),
                        static_cast<off_t>(offset));
    if (data == MAP_FAILED) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
#ifdef MADV_POPULATE_WRITE
    // Every page of the view is about to be written: one call faults them
    // all in, rather than one trap per page. Only a hint; older kernels
    // refuse it.
    ::madvise(data, length, MADV_POPULATE_WRITE);
#endif
    m_data = static_cast<uint8_t*>(data);
    m_offset = offset;
    m_length = length;
    return true;
}

void FileView::Unmap()
{
    if (!m_data) return;
    // The pages stay in the file's cache; a later fsync of the file writes
    // them like any others.
    ::munmap(m_data, m_length);
    m_data = nullptr;
    m_length = 0;
}

}  // namespace qn
