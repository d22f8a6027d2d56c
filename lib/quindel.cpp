// The C library's face over the memory path (engine/ProtectedMemory.h): it
// converts the caller's UTF-8 texts, applies the one rule of a password
// (settings/Password.h) with the console tool's maximum to what it writes,
// moves the bytes between the engine's types and the caller's buffers, and
// reads and writes files. The format itself is the engine's alone.
#define QN_BUILDING_LIBRARY 1
#include "lib/quindel.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "crypto/Wipe.h"
#include "engine/ProtectedMemory.h"
#include "engine/WholeFile.h"
#include "platform/FileText.h"
#include "platform/Language.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"
#include "settings/Password.h"

namespace {

using qn::MemoryResult;

// The sizes of 1.0's structures, the least the library takes: the fields up
// to the last one 1.0 had.
constexpr std::size_t INFO_SIZE_1_0 = offsetof(qn_info, argon2_lanes) + sizeof(uint32_t);
constexpr std::size_t OPTIONS_SIZE_1_0 = offsetof(qn_options, kdf) + sizeof(int);

// Whether the field of a structure at offset, n bytes long, lies within the
// size the caller gave.
constexpr bool Fits(std::size_t size, std::size_t offset, std::size_t n)
{
    return size >= offset + n;
}

int CodeOf(MemoryResult result)
{
    switch (result) {
    case MemoryResult::Ok: return QN_OK;
    case MemoryResult::NotProtected: return QN_E_NOT_PROTECTED;
    case MemoryResult::UnsupportedVersion: return QN_E_UNSUPPORTED_VERSION;
    case MemoryResult::WrongPasswordOrDamaged: return QN_E_WRONG_PASSWORD_OR_DAMAGED;
    case MemoryResult::WrongPassword: return QN_E_WRONG_PASSWORD;
    case MemoryResult::Damaged: return QN_E_DAMAGED;
    case MemoryResult::PasswordRules: return QN_E_PASSWORD_RULES;
    case MemoryResult::PasswordNotWanted: return QN_E_PASSWORD_NOT_WANTED;
    case MemoryResult::UnsupportedParameters: return QN_E_UNSUPPORTED_PARAMETERS;
    case MemoryResult::ExtensionNotRecordable: return QN_E_EXTENSION;
    case MemoryResult::NoMemory: return QN_E_NO_MEMORY;
    case MemoryResult::RandomFailed: return QN_E_RANDOM;
    // No stop flag is ever passed.
    case MemoryResult::Stopped:
    case MemoryResult::BadArguments: break;
    }
    return QN_E_BAD_ARGUMENTS;
}

void Empty(qn_buffer* out)
{
    out->data = nullptr;
    out->size = 0;
}

// n bytes into a buffer of the caller's (at least one byte, so that data is
// never null on success).
int HandOut(const uint8_t* data, std::size_t n, qn_buffer* out)
{
    auto* p = static_cast<unsigned char*>(std::malloc(n == 0 ? 1 : n));
    if (!p) return QN_E_NO_MEMORY;
    if (n > 0) std::memcpy(p, data, n);
    out->data = p;
    out->size = n;
    return QN_OK;
}

// The caller's UTF-8 password as the format's code page 932 bytes.
bool FilePassword(const char* password, std::size_t length, qn::SecretString* out)
{
    qn::SecretString typed(std::string(password, length));
    return qn::ToFileText(typed.text, &out->text);
}

void CopyText(const std::string& text, char* out, std::size_t capacity)
{
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, capacity - n);
}

void FillInfo(const qn::ProtectedInfo& header, qn_info* info)
{
    CopyText(header.version, info->version, sizeof info->version);
    info->cipher = header.cipher == 1 ? QN_CIPHER_AES256 : QN_CIPHER_AES128;
    const bool strong = header.version == qn::VERSION_STRONG_KEY;
    info->kdf = strong ? QN_KDF_ARGON2ID : QN_KDF_SHA256;
    info->embedded = header.embedded ? 1 : 0;
    CopyText(header.extension, info->extension, sizeof info->extension);
    info->argon2_memory_kib = strong ? header.params.memoryKiB : 0;
    info->argon2_passes = strong ? header.params.passes : 0;
    info->argon2_lanes = strong ? header.params.lanes : 0;
    // Every field past 1.0's only where the caller's size has room for it.
    if (Fits(info->size, offsetof(qn_info, authenticated), sizeof info->authenticated))
        info->authenticated = strong ? 1 : 0;
}

// The caller's options as this version knows them: what lies within their
// size, the rest as QN_OPTIONS_INIT has it (a 1.0 caller's kdf is its own:
// 1.0's QN_OPTIONS_INIT compiled in 0, QN_KDF_SHA256). False when the size
// is below 1.0's, or when bytes beyond the fields this version knows are
// not zero: a later version's request, which this one cannot honour.
bool ReadOptions(const qn_options* given, qn_options* options)
{
    const std::size_t size = given->size;
    if (size < OPTIONS_SIZE_1_0) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(given);
    for (std::size_t i = sizeof(qn_options); i < size; ++i)
        if (bytes[i] != 0) return false;
    *options = QN_OPTIONS_INIT;
    std::memcpy(options, given, size < sizeof(qn_options) ? size : sizeof(qn_options));
    if (!Fits(size, offsetof(qn_options, flags), sizeof options->flags)) options->flags = 0;
    options->size = sizeof(qn_options);
    return true;
}

bool InfoUsable(const qn_info* info)
{
    return !info || info->size >= INFO_SIZE_1_0;
}

int Decrypt(const void* in, std::size_t n, const char* password, std::size_t passwordLength, qn_buffer* out,
            qn_info* info)
{
    if (!out) return QN_E_BAD_ARGUMENTS;
    Empty(out);
    if ((!in && n > 0) || (!password && passwordLength > 0) || !InfoUsable(info)) return QN_E_BAD_ARGUMENTS;
    qn::SecretString filePassword;
    const bool given = password && passwordLength > 0;
    if (given && !FilePassword(password, passwordLength, &filePassword)) return QN_E_PASSWORD_RULES;

    qn::ProtectedInfo header;
    qn::SecretBytes plain;
    const MemoryResult result = qn::UnprotectMemory(static_cast<const uint8_t*>(in), n,
                                                    given ? &filePassword.text : nullptr, &plain, &header, nullptr);
    // The header, when it was read, also for a refusal.
    if (info && !header.version.empty()) FillInfo(header, info);
    if (result != MemoryResult::Ok) return CodeOf(result);
    if (plain.empty()) return HandOut(nullptr, 0, out);
    // The engine's buffer itself, not a copy (std::malloc's heap, as
    // qn_buffer_free expects).
    out->size = plain.size();
    out->data = plain.Release();
    return QN_OK;
}

// The protected file of in[0, n) into *file (ciphertext: nothing to wipe).
// Without options, or without a password and without QN_NO_PASSWORD,
// nothing is written: a file without a password is written only when asked
// for by name.
int Protect(const void* in, std::size_t n, const char* extension, const qn_options* given,
            std::vector<uint8_t>* file)
{
    if (!given) return QN_E_PASSWORD_RULES;
    qn_options options;
    if ((!in && n > 0) || !ReadOptions(given, &options) || (!options.password && options.password_len > 0)
        || (options.cipher != QN_CIPHER_AES128 && options.cipher != QN_CIPHER_AES256)
        || (options.kdf != QN_KDF_DEFAULT && options.kdf != QN_KDF_SHA256 && options.kdf != QN_KDF_ARGON2ID)
        || (options.flags & ~QN_NO_PASSWORD) != 0 || ((options.flags & QN_NO_PASSWORD) && options.password)) {
        return QN_E_BAD_ARGUMENTS;
    }
    qn::ProtectOptions protect;
    protect.embedded = (options.flags & QN_NO_PASSWORD) != 0;
    if (!protect.embedded) {
        if (!options.password) return QN_E_PASSWORD_RULES;
        const bool inCp932 = FilePassword(options.password, options.password_len, &protect.password);
        if (qn::CheckPassword(protect.password.text, inCp932, qn::MAX_COMMAND_LINE_PASSWORD_BYTES,
                              qn::PasswordUse::Write)
            != qn::PasswordFault::None) {
            return QN_E_PASSWORD_RULES;
        }
    }
    protect.cipher = options.cipher == QN_CIPHER_AES256 ? 1 : 0;
    protect.strong = options.kdf != QN_KDF_SHA256;
    protect.extension = extension ? extension : "";
    return CodeOf(qn::ProtectMemory(static_cast<const uint8_t*>(in), n, protect, file, nullptr));
}

int Encrypt(const void* in, std::size_t n, const char* extension, const qn_options* options, qn_buffer* out)
{
    if (!out) return QN_E_BAD_ARGUMENTS;
    Empty(out);
    std::vector<uint8_t> file;
    const int result = Protect(in, n, extension, options, &file);
    return result != QN_OK ? result : HandOut(file.data(), file.size(), out);
}

int FileError(uint32_t error, int* systemError)
{
    if (systemError) *systemError = static_cast<int>(error);
    return QN_E_FILE;
}

// QN_OK when the whole file was read, else why not; tooLarge is the code of
// a file beyond the limit.
int ReadCode(qn::WholeFileRead read, uint32_t error, int tooLarge, int* systemError)
{
    switch (read) {
    case qn::WholeFileRead::Done: return QN_OK;
    case qn::WholeFileRead::Failed: return FileError(error, systemError);
    case qn::WholeFileRead::TooLarge: return tooLarge;
    case qn::WholeFileRead::NoMemory: return QN_E_NO_MEMORY;
    }
    return QN_E_FILE;
}

int DecryptFile(const char* path, const char* password, std::size_t passwordLength, qn_buffer* out, qn_info* info,
                int* systemError)
{
    if (systemError) *systemError = 0;
    if (!out) return QN_E_BAD_ARGUMENTS;
    Empty(out);
    if (!path || !InfoUsable(info)) return QN_E_BAD_ARGUMENTS;
    // Ciphertext only: no wiping needed.
    std::vector<uint8_t> data;
    uint32_t error = 0;
    // Larger than any protected file the programs write.
    const qn::WholeFileRead got = qn::ReadWholeFile(path, qn::MAX_PROTECTED_FILE_BYTES, &data, &error);
    const int read = ReadCode(got, error, QN_E_NOT_PROTECTED, systemError);
    if (read != QN_OK) return read;
    return Decrypt(data.data(), data.size(), password, passwordLength, out, info);
}

int EncryptFile(const char* inPath, const char* outPath, const char* extension, const qn_options* options,
                int* systemError)
{
    if (systemError) *systemError = 0;
    if (!inPath || !outPath) return QN_E_BAD_ARGUMENTS;
    qn::SecretBytes plain;
    uint32_t error = 0;
    // 2 GiB or more: the format's limit.
    const qn::WholeFileRead got = qn::ReadWholeSecretFile(inPath, qn::MAX_INPUT_FILE_BYTES, &plain, &error);
    const int read = ReadCode(got, error, QN_E_BAD_ARGUMENTS, systemError);
    if (read != QN_OK) return read;
    const std::string ownExtension =
        extension ? std::string() : qn::SplitPath(inPath, qn::PATH_SEPARATOR, qn::ProcessCodePage()).extension;
    std::vector<uint8_t> file;
    const int result = Protect(plain.data(), plain.size(), extension ? extension : ownExtension.c_str(), options,
                               &file);
    if (result != QN_OK) return result;
    // Written in one step (engine/WholeFile.h), through a link to its
    // target, quietly: a library's caller shows nothing of ours.
    uint32_t fileError = 0;
    switch (qn::ReplaceWholeFile(outPath, file.data(), file.size(), nullptr, &fileError, true)) {
    case qn::ReplaceResult::Done: return QN_OK;
    case qn::ReplaceResult::NoMemory: return QN_E_NO_MEMORY;
    default: return FileError(fileError, systemError);
    }
}

// No exception crosses into C: the engine catches its own memory failures,
// and what else may escape is a failed allocation of a string or vector.
template <typename Call>
int Guarded(Call call)
{
    try {
        return call();
    } catch (...) {
        return QN_E_NO_MEMORY;
    }
}

}  // namespace

extern "C" {

QN_API int QN_CALL qn_decrypt(const void* in, size_t n, const char* password, size_t password_len, qn_buffer* out,
                              qn_info* info)
{
    return Guarded([&] { return Decrypt(in, n, password, password_len, out, info); });
}

QN_API int QN_CALL qn_encrypt(const void* in, size_t n, const char* extension, const qn_options* options,
                              qn_buffer* out)
{
    return Guarded([&] { return Encrypt(in, n, extension, options, out); });
}

QN_API int QN_CALL qn_decrypt_file(const char* path, const char* password, size_t password_len, qn_buffer* out,
                                   qn_info* info, int* system_error)
{
    return Guarded([&] { return DecryptFile(path, password, password_len, out, info, system_error); });
}

QN_API int QN_CALL qn_encrypt_file(const char* in_path, const char* out_path, const char* extension,
                                   const qn_options* options, int* system_error)
{
    return Guarded([&] { return EncryptFile(in_path, out_path, extension, options, system_error); });
}

QN_API int QN_CALL qn_inspect(const void* in, size_t n, qn_info* info)
{
    return Guarded([&]() -> int {
        if (!info || !InfoUsable(info) || (!in && n > 0)) return QN_E_BAD_ARGUMENTS;
        qn::ProtectedInfo header;
        const MemoryResult result = qn::InspectProtected(static_cast<const uint8_t*>(in), n, &header);
        if (result == MemoryResult::Ok) FillInfo(header, info);
        return CodeOf(result);
    });
}

QN_API void QN_CALL qn_buffer_free(qn_buffer* buffer)
{
    if (!buffer) return;
    if (buffer->data) {
        SecureWipe(buffer->data, buffer->size);
        std::free(buffer->data);
    }
    Empty(buffer);
}

QN_API const char* QN_CALL qn_strerror(int code)
{
    switch (code) {
    case QN_OK: return N_("Done.");
    case QN_E_WRONG_PASSWORD_OR_DAMAGED: return N_("The password is wrong or the file is damaged.");
    case QN_E_WRONG_PASSWORD: return N_("The password is wrong.");
    case QN_E_DAMAGED: return N_("The password is right, but the file is damaged.");
    case QN_E_NOT_PROTECTED: return N_("This is not a protected file, or it is cut short.");
    case QN_E_UNSUPPORTED_VERSION: return N_("The file was made by a newer version; this one cannot read it.");
    case QN_E_UNSUPPORTED_PARAMETERS: return N_("The file's key parameters are beyond what this version reads.");
    case QN_E_PASSWORD_RULES:
        return N_("The password is missing, has a character that Shift-JIS cannot hold or a control character, or is "
                  "not 8 to 32 bytes long.");
    case QN_E_PASSWORD_NOT_WANTED: return N_("The file carries its own password: give none.");
    case QN_E_EXTENSION: return N_("The extension cannot be recorded in a protected file.");
    case QN_E_NO_MEMORY: return N_("There is not enough memory.");
    case QN_E_FILE: return N_("A file could not be read or written.");
    case QN_E_BAD_ARGUMENTS: return N_("An argument is missing or out of range.");
    case QN_E_RANDOM: return N_("The system's random source failed.");
    default: return N_("Unknown error code.");
    }
}

QN_API const char* QN_CALL qn_strerror_in(int code, const char* language)
{
    const bool japanese = language ? std::strncmp(language, "ja", 2) == 0 : qn::SystemLanguageIsJapanese();
    return japanese ? qn::JapaneseFromCatalog(qn_strerror(code)) : qn_strerror(code);
}

QN_API const char* QN_CALL qn_version(void)
{
    return QN_VERSION;
}

}  // extern "C"
