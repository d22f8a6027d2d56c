#include "engine/WholeFile.h"

#include <algorithm>
#include <new>

#include "engine/StreamIo.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"

namespace qn {

WholeFileRead ReadWholeFile(const std::string& path, int64_t limit, std::vector<uint8_t>* out, uint32_t* error)
{
    std::size_t got = 0;
    const WholeFileRead result = ReadFileInto(
        path, limit,
        [out](std::size_t size) -> uint8_t* {
            try {
                out->assign(size == 0 ? 1 : size, 0);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            return out->data();
        },
        &got, error);
    if (result == WholeFileRead::Done)
        out->resize(got);
    else
        out->clear();
    return result;
}

WholeFileRead ReadWholeSecretFile(const std::string& path, int64_t limit, SecretBytes* out, uint32_t* error)
{
    std::size_t got = 0;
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

namespace {

// The error of the output's last failed call, or of the system's.
uint32_t ErrorOf(TemporaryOutput& output)
{
    const uint32_t error = output.OpenFile()->LastError();
    return error != 0 ? error : LastSystemError();
}

// The conditions on a file that is written again in place, but for its
// folder: Done when they hold. The file is target, links followed.
ReplaceResult CheckInPlace(const std::string& target, uint32_t* error)
{
    PathStatus status;
    uint32_t names = 1;
    if (!GetPathStatus(target, &status) || !CountFileNames(target, &names, error)) {
        if (*error == 0) *error = LastSystemError();
        return ReplaceResult::ReplaceFailed;
    }
    if (names > 1) return ReplaceResult::SeveralNames;
    if (status.readOnly) return ReplaceResult::ReadOnly;
    return ReplaceResult::Done;
}

}  // namespace

ReplaceResult CheckReplaceable(const std::string& path, uint32_t* error)
{
    *error = 0;
    std::string target;
    if (!ResolveFileLinks(path, &target, error)) return ReplaceResult::ReplaceFailed;
    const ReplaceResult inPlace = CheckInPlace(target, error);
    if (inPlace != ReplaceResult::Done) return inPlace;
    File probe;
    std::string probePath;
    if (!CreateTemporaryBeside(target, TEMPORARY_SUFFIX, &probe, &probePath)) {
        *error = probe.LastError();
        return ReplaceResult::CreateFailed;
    }
    probe.Close();
    RemoveFile(probePath);
    return ReplaceResult::Done;
}

ReplaceResult ReplaceWholeFile(const std::string& path, const uint8_t* data, std::size_t n,
                          const std::vector<uint8_t>* read, uint32_t* error, bool quiet)
{
    *error = 0;
    // A link stays a link: the file it leads to takes the new content.
    std::string target;
    if (!ResolveFileLinks(path, &target, error)) return ReplaceResult::ReplaceFailed;
    if (read) {
        // A file that is gone has changed too: it is not made again.
        if (!PathEntryExists(target)) return ReplaceResult::Changed;
        const ReplaceResult inPlace = CheckInPlace(target, error);
        if (inPlace != ReplaceResult::Done) return inPlace;
    }
    const uint32_t attributes = AttributesToKeep(target);
    TemporaryOutput output;
    // The buffer may gather the whole of a small file; the data may be
    // plaintext, and the buffer is wiped when output dies.
    if (!output.Allocate(std::min<std::size_t>(n != 0 ? n : 1, IO_BUFFER_BYTES))) return ReplaceResult::NoMemory;
    if (!output.Create(target, quiet)) {
        *error = ErrorOf(output);
        return ReplaceResult::CreateFailed;
    }
    if (n != 0 && !output.Append(data, n)) {
        *error = ErrorOf(output);
        return ReplaceResult::WriteFailed;
    }
    // Compared as late as can be: in the move itself. An empty read is
    // compared too (a null pointer would be no condition).
    static const uint8_t nothing = 0;
    if (read) output.OpenFile()->MoveOnlyOntoUnchanged(read->empty() ? &nothing : read->data(), read->size());
    switch (output.Commit()) {
    case TemporaryOutput::CommitResult::Done: RestoreAttributes(target, attributes); return ReplaceResult::Done;
    case TemporaryOutput::CommitResult::WriteFailed: *error = ErrorOf(output); return ReplaceResult::WriteFailed;
    case TemporaryOutput::CommitResult::ReplaceFailed:
        *error = ErrorOf(output);
        return *error == FILE_CHANGED ? ReplaceResult::Changed : ReplaceResult::ReplaceFailed;
    }
    return ReplaceResult::WriteFailed;
}

std::string UnusedNameBeside(const std::string& path, const std::string& folder)
{
    const PathParts parts = SplitPath(path, PATH_SEPARATOR, ProcessCodePage());
    const std::string where = folder.empty() ? FolderPart(path) : folder;
    for (int n = 1;; ++n) {
        const std::string base = parts.baseName + (n == 1 ? ".edited" : ".edited-" + std::to_string(n));
        const std::string candidate = where + JoinFileName(base, parts.extension);
        if (!PathEntryExists(candidate)) return candidate;
    }
}

}  // namespace qn
