#include "ui/ProtectedFileIo.h"

#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/WideText.h"
#include "ui/Dialog.h"

namespace qn {

namespace {

// The longest password an edit of ours takes is 32 characters.
constexpr int PASSWORD_UNITS = 64;

}  // namespace

std::string FileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* ReadWholeProtectedFile(const std::string& path, int64_t maxBytes, const char* tooLarge,
                                   std::vector<uint8_t>* data)
{
    uint32_t error = 0;
    switch (ReadWholeFile(path, maxBytes, data, &error)) {
    case WholeFileRead::Done: return nullptr;
    case WholeFileRead::TooLarge: return Tr(tooLarge);
    case WholeFileRead::NoMemory: return GetErrorText(ERR_NO_MEMORY);
    case WholeFileRead::Failed: break;
    }
    PathStatus status;
    if (!GetPathStatus(path, &status) || status.isFolder) return GetErrorText(ERR_FILE_NOT_FOUND);
    return GetErrorText(ERR_READ_FAILED);
}

bool ReadPasswordEdit(HWND edit, SecretString* password)
{
    wchar_t typed[PASSWORD_UNITS] = {};
    WipeOnExit wipeTyped(typed, sizeof typed);
    const int got = GetWindowTextW(edit, typed, PASSWORD_UNITS);
    return ToFileText(typed, got > 0 ? static_cast<std::size_t>(got) : 0, &password->text);
}

// The one wiper of every edit box (the main window's password, the
// editor's text and password, the password change's boxes). An edit keeps
// its text in a buffer of its own, which a single-line box does not lend
// out (EM_GETHANDLE answers 0 there): a text of the same length written
// over it replaces the characters where they are (the buffer does not
// shrink); a multiline box's buffer is zeroed first where it is. The
// blanks are then removed as an edit the user could undo, so that the undo
// copy takes them in place of the last piece of text it held.
void WipeEditControl(HWND edit)
{
    if (edit == nullptr) return;
    const HLOCAL block = reinterpret_cast<HLOCAL>(SendMessageW(edit, EM_GETHANDLE, 0, 0));
    if (block != nullptr) {
        if (void* p = LocalLock(block)) {
            SecureZeroMemory(p, LocalSize(block));
            LocalUnlock(block);
        }
    }
    const int length = GetWindowTextLengthW(edit);
    if (length > 0) SetWindowTextW(edit, std::wstring(static_cast<std::size_t>(length), L' ').c_str());
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L""));
    SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
}

const char* ReplaceFailureText(ReplaceResult result)
{
    switch (result) {
    case ReplaceResult::CreateFailed:
        return Tr("The file could not be saved: no temporary file can be made in its folder.");
    case ReplaceResult::WriteFailed: return Tr("The file could not be saved: writing failed. The disk may be full.");
    case ReplaceResult::Changed:
        return Tr("The file could not be saved: another program changed it after it was opened here.");
    case ReplaceResult::SeveralNames:
        return Tr("The file could not be saved: it has other names (hard links), from which a new file would part it.");
    case ReplaceResult::ReadOnly: return Tr("The file could not be saved: it is read-only.");
    case ReplaceResult::NoMemory: return GetErrorText(ERR_NO_MEMORY);
    case ReplaceResult::Done:
    case ReplaceResult::ReplaceFailed: break;
    }
    return Tr("The file could not be saved: it cannot be replaced. It may be read-only or in use by another "
              "program.");
}

const char* WriteProtectedFile(const std::string& path, const SecretBytes& plain, const ProtectOptions& options,
                               const std::vector<uint8_t>& read, std::vector<uint8_t>* sealed, ReplaceResult* result)
{
    sealed->clear();
    BeginWaitCursor();  // a strong key takes a moment
    const MemoryResult made = ProtectMemory(plain.data(), plain.size(), options, sealed, nullptr);
    EndWaitCursor();
    if (made != MemoryResult::Ok) {
        sealed->clear();
        *result = made == MemoryResult::NoMemory ? ReplaceResult::NoMemory : ReplaceResult::WriteFailed;
        return GetErrorText(made == MemoryResult::NoMemory ? ERR_NO_MEMORY : ERR_ENCRYPT_FAILED);
    }
    uint32_t error = 0;
    *result = ReplaceWholeFile(path, sealed->data(), sealed->size(), &read, &error);
    return *result == ReplaceResult::Done ? nullptr : ReplaceFailureText(*result);
}

}  // namespace qn
