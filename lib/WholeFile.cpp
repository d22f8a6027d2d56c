/*
 * Two readers that differ only in the buffer they fill: each hands ReadFileInto a callback that
 * sizes the buffer and gives its address, then trims it to the count read, or empties it on any
 * other result.
 */
#include "lib/WholeFile.h"

#include <new>

namespace qn {

WholeFileRead ReadWholeFile(const std::string& path, int64_t limit, std::vector<uint8_t>* out, uint32_t* error)
{
    std::size_t got = 0;
    const WholeFileRead result = ReadFileInto(
        path, limit,
        [out](std::size_t size) -> uint8_t* {
            try {
                // An empty vector's data() may be null, which here means no memory, so an empty
                // file still gets one byte.
                out->assign(size == 0 ? 1 : size, 0);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            return out->data();
        },
        &got, error);
    // For an empty file got is 0, so the spare byte goes again: size 1 becomes 0.
    if (result == WholeFileRead::Done)
        out->resize(got);
    else
        out->clear();
    return result;
}

WholeFileRead ReadWholeSecretFile(const std::string& path, int64_t limit, SecretBytes* out, uint32_t* error)
{
    std::size_t got = 0;
    // Allocate tells of failure by its result, so this callback has no bad_alloc to turn into
    // null.
    const WholeFileRead result = ReadFileInto(
        path, limit,
        [out](std::size_t size) -> uint8_t* {
            // One byte at least, so that an empty file is no failure.
            return out->Allocate(size == 0 ? 1 : size) ? out->data() : nullptr;
        },
        &got, error);
    if (result == WholeFileRead::Done)
        out->Shrink(got);
    else
        out->Clear();
    return result;
}

}  // namespace qn
