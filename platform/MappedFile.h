// Writing a file through shared mappings of it: the disk space is reserved
// first, then the file is mapped a view at a time, so that bytes stored in
// a view land in the system's cache of the file with no copy. One
// implementation per platform (MappedFile_posix.cpp, MappedFile_win.cpp).
//
// Storing into a view cannot report an error: where the space behind a
// page is missing, the system raises a fault (SIGBUS on POSIX) instead.
// So a view is mapped only over bytes whose space ReserveFileSpace has
// secured, and a full disk is the ordinary failure of that call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace qn {

enum class ReserveResult {
    Done,         // the file is size bytes long and its space is allocated
    NoSpace,      // the space cannot be had: a full disk, a quota, a size limit
    Unsupported,  // the file system cannot reserve: write the file instead
};

// Gives the open file, open for reading and writing, the length size (not
// less than its length now) with its disk space allocated, so that stores
// into views below size cannot fail for lack of space. *error is the
// platform's code unless Done.
ReserveResult ReserveFileSpace(File* file, int64_t size, uint32_t* error);

// Cuts or extends the open file to size bytes; no view may be mapped.
bool SetFileLength(File* file, int64_t size, uint32_t* error);

// The offset of every view is a multiple of this: the page size on POSIX,
// the allocation granularity on Windows.
std::size_t ViewAlignment();

// One view of a file, mapped for reading and writing and shared with the
// file. The file must stay open while the view is mapped.
class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Maps bytes [offset, offset + length) of the file, which must lie
    // within its reserved length; offset is a multiple of ViewAlignment().
    // Unmaps the view held first. False with *error on failure.
    bool Map(File* file, int64_t offset, std::size_t length, uint32_t* error);
    // Hands the view's pages to the system for writing and unmaps it.
    void Unmap();

    uint8_t* Data() const { return m_data; }
    int64_t Offset() const { return m_offset; }
    std::size_t Length() const { return m_length; }

private:
    uint8_t* m_data = nullptr;
    int64_t m_offset = 0;
    std::size_t m_length = 0;
};

}  // namespace qn
