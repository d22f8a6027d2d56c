#include "engine/ErrorText.h"

#include "engine/CryptEngine.h"
#include "engine/ProtectedMemory.h"
#include "engine/WholeFile.h"
#include "platform/Language.h"

namespace {

struct ErrorEntry {
    int32_t code;
    const char* text;
};

// In this order; the entry with code -1 ends the table and holds the text
// for every code not listed.
const ErrorEntry ERROR_TABLE[] = {
    {ERR_ENCRYPT_FAILED, N_("Encryption failed.")},
    {ERR_FILE_NOT_FOUND, N_("No such file.")},
    {ERR_CREATE_FAILED, N_("Cannot create the output file.")},
    {ERR_WRITE_FAILED, N_("Cannot write to the output file.")},
    {ERR_READ_FAILED, N_("Cannot read the file's data.")},
    {ERR_PASSWORD_OR_DATA, N_("Wrong password, or the file is damaged.")},
    {ERR_FILE_LOCKED, N_("The file is locked.")},
    {ERR_DECRYPT_FAILED, N_("Decryption failed.")},
    {ERR_NO_MEMORY, N_("Out of memory.")},
    // A name whose extension the reader would not give back as it was.
    {ERR_EXTENSION_NOT_CP932, N_("The file's extension has characters that Shift-JIS cannot hold.")},
    {ERR_EXTENSION_NOT_ALLOWED, N_("The file's extension has characters that are not allowed.")},
    {ERR_WRONG_PASSWORD, N_("Wrong password.")},
    {ERR_DATA_DAMAGED, N_("The file is damaged.")},
    {ERR_UNSUPPORTED_PARAMETERS, N_("The file was made with settings that this version does not support.")},
    {-1, N_("Unexpected error.")},
};

}  // namespace

const char* GetErrorText(int32_t code)
{
    const ErrorEntry* entry = ERROR_TABLE;
    while (entry->code != code && entry->code != -1) ++entry;
    return qn::Tr(entry->text);
}

namespace qn {

int32_t ErrorCodeOf(MemoryResult result)
{
    switch (result) {
    case MemoryResult::WrongPassword: return ERR_WRONG_PASSWORD;
    case MemoryResult::Damaged: return ERR_DATA_DAMAGED;
    case MemoryResult::UnsupportedParameters: return ERR_UNSUPPORTED_PARAMETERS;
    case MemoryResult::NoMemory: return ERR_NO_MEMORY;
    case MemoryResult::RandomFailed: return ERR_RANDOM_FAILED;
    case MemoryResult::ExtensionNotRecordable: return ERR_EXTENSION_NOT_ALLOWED;
    // A header that is not valid, a tag that differs, and a password given
    // for a file that embeds its own are one answer, as in the file job.
    case MemoryResult::NotProtected:
    case MemoryResult::UnsupportedVersion:
    case MemoryResult::WrongPasswordOrDamaged:
    case MemoryResult::PasswordNotWanted: return ERR_PASSWORD_OR_DATA;
    case MemoryResult::Ok:
    case MemoryResult::PasswordRules:
    case MemoryResult::Stopped:
    case MemoryResult::BadArguments: break;
    }
    return ERR_UNEXPECTED;
}

int32_t ErrorCodeOf(ReplaceResult result)
{
    switch (result) {
    case ReplaceResult::CreateFailed: return ERR_CREATE_FAILED;
    // The front ends say what keeps a file they read from being written
    // over in texts of their own; the nearest code otherwise.
    case ReplaceResult::Changed:
    case ReplaceResult::SeveralNames:
    case ReplaceResult::ReadOnly:
    case ReplaceResult::ReplaceFailed: return ERR_FILE_LOCKED;
    case ReplaceResult::NoMemory: return ERR_NO_MEMORY;
    case ReplaceResult::WriteFailed:
    case ReplaceResult::Done: break;
    }
    return ERR_WRITE_FAILED;
}

}  // namespace qn
