// The one reader of a whole file, and the one way a file is written again
// in one step: every writer of a protected file it read (edit, rekey, the
// editor window, the password dialog) and the library's file functions go
// through here, so that each decides the same way how a file is read,
// whether it changed since, and how it is replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Secret.h"
#include "platform/WholeFile.h"

namespace qn {

// The whole file at path (at most limit bytes) into *out; a file that
// shrank while it was read is read as it ended. Ciphertext: nothing to
// wipe.
WholeFileRead ReadWholeFile(const std::string& path, int64_t limit, std::vector<uint8_t>* out, uint32_t* error);
// The same into a buffer that is wiped when it dies: a plain file.
WholeFileRead ReadWholeSecretFile(const std::string& path, int64_t limit, SecretBytes* out, uint32_t* error);

enum class ReplaceResult {
    Done,
    CreateFailed,   // no new file can be made in the folder: *error
    WriteFailed,    // the new file could not be written or flushed: *error
    ReplaceFailed,  // the move onto the file failed: *error
    NoMemory,
    Changed,        // the file no longer holds the bytes it was read as
    SeveralNames,   // the file has other names (hard links), which a new
                    // file in its place would part from it
    ReadOnly,       // no one may write it
};

// Before any work is done on it: whether the file at path can be written
// again in place. Symbolic links are followed (the file they lead to is
// the one written; the links stay); the file must have one name, must not
// be read-only, and its folder must take a new file (one is made and
// removed). Done when it can; any other result names why not (*error for
// CreateFailed and ReplaceFailed, which is a file that cannot be looked at).
ReplaceResult CheckReplaceable(const std::string& path, uint32_t* error);

// Writes data[0, n) as the file at path in one step: a temporary file
// beside the file (links followed), written whole and flushed, given the
// file's permissions and (Windows) attributes, then moved onto it. Until
// the move the file is untouched; after a failure nothing of the temporary
// file is left. The data may be plaintext: every buffer that held it is
// wiped.
//
// read: the bytes the file was read as. Given, the file is replaced only
// while it still holds exactly them (compared right before the move: see
// File::MoveOnlyOntoUnchanged for the instant that remains), and only when
// CheckReplaceable's conditions hold; else Changed, SeveralNames or
// ReadOnly, and nothing is written. Null: whatever is at path is replaced,
// or a new file made (an output, as the library writes one). quiet: no
// notice of temporary files of dead runs removed from the folder.
ReplaceResult ReplaceWholeFile(const std::string& path, const uint8_t* data, std::size_t n,
                          const std::vector<uint8_t>* read, uint32_t* error, bool quiet = false);

// A name beside path that no entry has, for a file that could not be
// written over: "NAME.edited.EXT", then "NAME.edited-2.EXT" and so on, in
// path's folder, or in folder when it is given (with its separator).
std::string UnusedNameBeside(const std::string& path, const std::string& folder = std::string());

}  // namespace qn
