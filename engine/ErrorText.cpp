#include "engine/ErrorText.h"

#include "engine/CryptEngine.h"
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
