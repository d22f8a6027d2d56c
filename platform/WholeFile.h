// A whole file read into memory: opened for reading alone, without a lock,
// so that any number of readers may read one file at once; a device, a pipe
// or a folder is refused before anything is read (a read never waits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qn {

enum class WholeFileRead {
    Done,
    Failed,    // *error: the system's error code (POSIX: errno, EISDIR for a folder, EINVAL for
               // another kind of file; Windows: GetLastError(), ERROR_BAD_FILE_TYPE for a
               // device or a pipe)
    TooLarge,  // more than the limit's bytes
    NoMemory,
};

// Reads the file into the memory that allocate(size) gives (null: no
// memory); *got is the count read, shorter than size when the file shrank
// meanwhile (a file that grew is read up to its size at the start).
WholeFileRead ReadFileInto(const std::string& path, int64_t limit,
                           const std::function<uint8_t*(std::size_t)>& allocate, std::size_t* got,
                           uint32_t* error);

}  // namespace qn
