// A whole file read into memory: opened for reading alone, without a lock,
// so that any number of readers may read one file at once; a device, a pipe
// or a folder is refused before anything is read (a read never waits).
// Beside it, what the one "replace if unchanged" step (engine/WholeFile.h)
// asks of the system about the file it replaces.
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

// The file that path names once the symbolic links at its end are followed
// (a link to a link included; a relative link is read from the link's
// folder): the file a replacement must write, so that the link stays a
// link. *target is path itself when it is no link, and the link's target
// when that does not exist yet. False with *error (ELOOP for too many
// links) when a link cannot be read. Windows: path itself (a replacement
// there goes through the system's own move, which replaces a link).
bool ResolveFileLinks(const std::string& path, std::string* target, uint32_t* error);

// How many names (hard links) the file at path has, into *names; false
// with *error when it cannot be read.
bool CountFileNames(const std::string& path, uint32_t* names, uint32_t* error);

// What a file keeps across its replacement beyond its permissions
// (File::TakePermissionsFor): on Windows the hidden, system, archive and
// not-indexed attributes; on POSIX nothing (0).
uint32_t AttributesToKeep(const std::string& path);
// Gives the file at path those attributes again, after the move.
void RestoreAttributes(const std::string& path, uint32_t attributes);

enum class SameContent { Same, Differs, Failed };
// Whether the file at path holds exactly expected[0, n): the size first,
// then the bytes. A file that is gone Differs; a read that fails is
// Failed with *error.
SameContent CompareFileWith(const std::string& path, const uint8_t* expected, std::size_t n, uint32_t* error);

}  // namespace qn
