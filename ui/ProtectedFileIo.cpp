#include "ui/ProtectedFileIo.h"

#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/StreamIo.h"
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
    PathStatus status;
    if (!GetPathStatus(path, &status) || status.isFolder) return GetErrorText(ERR_FILE_NOT_FOUND);
    if (status.size > maxBytes) return Tr(tooLarge);
    File file;
    data->resize(static_cast<std::size_t>(status.size));
    if (!file.Open(path, File::Mode::ReadExclusive) ||
        file.ReadFull(data->data(), data->size()) != static_cast<int64_t>(data->size())) {
        data->clear();
        return GetErrorText(ERR_READ_FAILED);
    }
    return nullptr;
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

const char* WriteProtectedFile(const std::string& path, const SecretBytes& plain, const ProtectOptions& options)
{
    std::vector<uint8_t> file;
    BeginWaitCursor();  // a strong key takes a moment
    const MemoryResult made = ProtectMemory(plain.data(), plain.size(), options, &file, nullptr);
    EndWaitCursor();
    if (made != MemoryResult::Ok)
        return GetErrorText(made == MemoryResult::NoMemory ? ERR_NO_MEMORY : ERR_ENCRYPT_FAILED);
    std::wstring widePath;
    const DWORD attributes = WidePath(path, &widePath) ? GetFileAttributesW(widePath.c_str()) : INVALID_FILE_ATTRIBUTES;
    switch (ReplaceFileWith(path, file.data(), file.size())) {
    case ReplaceResult::Done: break;
    case ReplaceResult::CreateFailed:
        return Tr("The file could not be saved: no temporary file can be made in its folder.");
    case ReplaceResult::WriteFailed: return Tr("The file could not be saved: writing failed. The disk may be full.");
    case ReplaceResult::ReplaceFailed:
        return Tr("The file could not be saved: it cannot be replaced. It may be read-only or in use by another "
                  "program.");
    case ReplaceResult::NoMemory: return GetErrorText(ERR_NO_MEMORY);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const DWORD kept = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        SetFileAttributesW(widePath.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
    }
    return nullptr;
}

}  // namespace qn
