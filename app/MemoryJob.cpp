/*
 * Gives the commands that work in memory one way to load a protected file and one way to report
 * why it was not replaced. OpenProtectedFile judges the name first, then has ReadProtectedFile
 * load the bytes under a size limit, and last has the header inspected. Each failing step shows
 * its own message, so callers only pass the result on and add no text.
 */
#include "app/MemoryJob.h"

#include "app/Options.h"
#include "engine/CryptEngine.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"

namespace qn {

// The extern declarations in the header make these two visible to other files; a const pointer at
// namespace level would otherwise be local to this one.
const char* const MSG_NEEDS_PASSWORD = N_("this file needs its password: give -p -, --password-file or -p");
const char* const MSG_NOT_PROTECTED = N_("not a protected (.qndl) file");

namespace {

const char* const MSG_TOO_LARGE = N_("too large to work on in memory (more than 64 MiB); decrypt it instead");
const char* const MSG_READ_ONLY = N_("the file is read-only: it is not written over");
const char* const MSG_CHANGED =
    N_("the file was changed by another program since it was read: it is not written over");
const char* const MSG_SEVERAL_NAMES =
    N_("the file has other names (hard links): it is not written over, as a new file would part it from them");

}  // namespace

int OpenProtectedFile(const std::string& path, const char* notProtected, std::vector<uint8_t>* data,
                      ProtectedInfo* header)
{
    Prompt& prompt = CurrentPrompt();
    const PathParts parts = SplitPath(path, PATH_SEPARATOR, ProcessCodePage());
    // Decided by the name alone, before any content is read.
    if (!IsProtectedExtension(parts.extension)) {
        PathStatus status;
        if (!GetPathStatus(path, &status)) {
            // Opened only to fail: the attempt yields the system's error for the message. The
            // result is a refusal whatever the probe finds.
            File probe;
            probe.Open(path, File::Mode::ReadExclusive);
            ShowSystemErrorFor(path, probe.LastError());
        } else {
            prompt.ShowFileMessage(path, Tr(notProtected));
        }
        return EXIT_REFUSED;
    }
    // The message has already been shown by ReadProtectedFile. A file that cannot be read counts
    // as refused, while one whose header does not pass inspection counts as a failed job.
    if (!ReadProtectedFile(path, data)) return EXIT_REFUSED;
    const MemoryResult inspected = InspectProtected(data->data(), data->size(), header);
    if (inspected != MemoryResult::Ok) {
        prompt.ShowFileErrorCode(path, ErrorCodeOf(inspected));
        return EXIT_JOB_FAILED;
    }
    // Callers take any other value as an exit status to return at once, so a failure must never
    // give 0.
    return 0;
}

bool ReadProtectedFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    uint32_t error = 0;
    switch (ReadWholeFile(path, static_cast<int64_t>(MAX_MEMORY_JOB_BYTES), bytes, &error)) {
    case WholeFileRead::Done: return true;
    case WholeFileRead::Failed: ShowSystemErrorFor(path, error); return false;
    case WholeFileRead::TooLarge: CurrentPrompt().ShowFileMessage(path, Tr(MSG_TOO_LARGE)); return false;
    case WholeFileRead::NoMemory: CurrentPrompt().ShowFileErrorCode(path, ERR_NO_MEMORY); return false;
    }
    return false;
}

void ShowReplaceFailure(const std::string& path, ReplaceResult result, uint32_t error)
{
    Prompt& prompt = CurrentPrompt();
    switch (result) {
    case ReplaceResult::Changed: prompt.ShowFileMessage(path, Tr(MSG_CHANGED)); return;
    case ReplaceResult::SeveralNames: prompt.ShowFileMessage(path, Tr(MSG_SEVERAL_NAMES)); return;
    case ReplaceResult::ReadOnly: prompt.ShowFileMessage(path, Tr(MSG_READ_ONLY)); return;
    // What the system said, where it said something.
    case ReplaceResult::CreateFailed:
        // With error 0 the system gave no reason, so the break leads to the engine's own text for
        // the result below.
        if (error != 0) {
            ShowSystemErrorFor(path, error);
            return;
        }
        break;
    // Named one by one without a default, so that a compiler can warn when a new result is not
    // handled here.
    case ReplaceResult::Done:
    case ReplaceResult::WriteFailed:
    case ReplaceResult::ReplaceFailed:
    case ReplaceResult::NoMemory: break;
    }
    prompt.ShowFileErrorCode(path, ErrorCodeOf(result));
}

}  // namespace qn
