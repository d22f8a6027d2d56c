#include "app/MemoryJob.h"

#include "engine/CryptEngine.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"

namespace qn {

const char* const MSG_NEEDS_PASSWORD = N_("this file needs its password: give -p -, --password-file or -p");

namespace {

const char* const MSG_TOO_LARGE = N_("too large to work on in memory (more than 64 MiB); decrypt it instead");

}  // namespace

bool ReadProtectedFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    File file;
    if (!file.Open(path, File::Mode::ReadExclusive)) {
        ShowSystemErrorFor(path, file.LastError());
        return false;
    }
    PathStatus status;
    if (!GetPathStatus(path, &status)) {
        ShowSystemErrorFor(path, file.LastError());
        return false;
    }
    if (status.size > static_cast<int64_t>(MAX_MEMORY_JOB_BYTES)) {
        CurrentPrompt().ShowFileMessage(path, Tr(MSG_TOO_LARGE));
        return false;
    }
    // One byte more, to see a file that grew since its size was read.
    bytes->assign(static_cast<std::size_t>(status.size) + 1, 0);
    const int64_t got = file.ReadFull(bytes->data(), bytes->size());
    if (got < 0) {
        CurrentPrompt().ShowFileErrorCode(path, ERR_READ_FAILED);
        return false;
    }
    if (got > status.size) {
        CurrentPrompt().ShowFileMessage(path, Tr(MSG_TOO_LARGE));
        return false;
    }
    bytes->resize(static_cast<std::size_t>(got));
    return true;
}

}  // namespace qn
