// Protected bytes to plain bytes and back, in memory: the path that the
// editor, the password change and the library are built on. Everything
// comes from the arguments: no job record, no question asked, no file
// written, no process-wide state. Each call has its own key material and
// cipher state, so any number of calls may run at once on different
// threads (the arguments of one call are not shared with another while it
// runs). The format itself (header, key, tags) is engine/ProtectedFormat.h,
// the same code the file passes of CCryptEngine use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ProtectedFormat.h"
#include "crypto/Secret.h"

namespace qn {

enum class MemoryResult {
    Ok,
    NotProtected,            // not a protected file, or its header is not valid (cut short included)
    UnsupportedVersion,      // four digits where the version is, but not a version this program reads
    WrongPasswordOrDamaged,  // "0100", "0200": the tag differs
    WrongPassword,           // "0300": the header tag differs
    Damaged,                 // "0300": the password is proven, the rest differs
    PasswordRules,           // no password where one is required; one to write that is empty, too
                             // long or not CP932 text; an embedded one to keep that is not 1 to 32 bytes
    PasswordNotWanted,       // a password given for a file that embeds its own (the file passes
                             // refuse it too, as a header that is not valid)
    UnsupportedParameters,   // strong key parameters beyond the reader's limits
    ExtensionNotRecordable,  // an extension to write that the format cannot record (CheckExtensionToRecord)
    NoMemory,
    RandomFailed,
    Stopped,                 // the stop flag was raised
    BadArguments,            // a missing pointer, an unknown cipher, a plain text of 2 GiB or more
};

// The length of a generated embedded password, as the file passes write it.
constexpr int GENERATED_PASSWORD_CHARS = EMBEDDED_PASSWORD_CHARS;
// The largest protected file the front ends take in memory (to edit it, to
// change its password): far more than any configuration file, and small
// enough to hold twice on every system.
constexpr std::size_t MAX_MEMORY_JOB_BYTES = 64u << 20;

// What a protected file's header says. Not copyable: it may hold the
// embedded password, which is wiped with it.
struct ProtectedInfo {
    std::string version;         // "0100", "0200" or "0300"
    int32_t cipher = 0;          // 0: AES-128, 1: AES-256
    bool embedded = false;       // "0200": the password is in the file
    bool keyTag = false;         // kind 2: read only, re-written as kind 1
    StrongKeyParams params;      // "0300" only
    std::string extension;       // process text (UTF-8), without the dot
    SecretString embeddedPassword;  // "0200": the password the file carries (CP932)
};

// How ProtectMemory writes. Not copyable: it holds the password.
struct ProtectOptions {
    ProtectOptions();
    // "0200", with a password in the file; the strong setting does not
    // apply. Otherwise "0100", or "0300" when strong.
    bool embedded = false;
    // CP932 bytes. Not embedded: the password (required). Embedded: the
    // password to keep (1 to 32 bytes), or empty for a freshly generated
    // one of GENERATED_PASSWORD_CHARS letters and digits. A password that
    // is not embedded keeps the one rule of a password (settings/Password.h)
    // as one to write, with the window's maximum, the widest.
    SecretString password;
    // The file's own password, written again as it is (KeepFileSettings):
    // checked as one to read, so that a file whose password holds a control
    // character can still be saved under it.
    bool passwordKept = false;
    int32_t cipher = 0;  // 0: AES-128, 1: AES-256
    bool strong = false;
    // The strong version's key parameters: StrongKeyWriterParams() unless
    // set (the file's own ones when it is written again).
    StrongKeyParams params;
    std::string extension;  // process text (UTF-8), without the dot
};

// Reads the header alone, no password, no key: *info (not null). Ok,
// NotProtected, UnsupportedVersion, UnsupportedParameters, BadArguments.
MemoryResult InspectProtected(const uint8_t* data, std::size_t n, ProtectedInfo* info);

// The plain bytes of the protected file data[0, n) into *plain. password
// (CP932) is required unless the file embeds its own, and refused then,
// when given and not empty. The tag is checked before any byte is
// decrypted: on any result but Ok *plain is empty. info, when not null,
// gets the header (on Ok, and on every failure after the header was read).
// stop, when not null, is looked at during the key derivation and between
// steps.
MemoryResult UnprotectMemory(const uint8_t* data, std::size_t n, const std::string* password, SecretBytes* plain,
                             ProtectedInfo* info, const std::atomic<int32_t>* stop);

// The protected file of plain[0, n) into *out, with a fresh IV and salt (and
// filler bytes): the same bytes a file pass would write from the same
// settings and random values. On any result but Ok *out is empty.
MemoryResult ProtectMemory(const uint8_t* plain, std::size_t n, const ProtectOptions& options,
                           std::vector<uint8_t>* out, const std::atomic<int32_t>* stop);

// The options that write a file again as it was: its version, cipher,
// extension and (for "0300") its key parameters; password is the one it
// was opened with, unless the file embeds its own, which is kept. A kind 2
// file is written as kind 1.
void KeepFileSettings(const ProtectedInfo& info, const std::string& password, ProtectOptions* options);

// A change of how a file is written: its password, its version, its cipher.
struct SettingsChange {
    // CP932; the file's password from now on, which the file no longer
    // carries. Null keeps the one it has (its own, when it embeds one).
    const std::string* newPassword = nullptr;
    // 1: the strong version, with StrongKeyWriterParams() unless the file is
    // of it already (its own parameters are kept); 0: the first versions;
    // -1: as the file is.
    int32_t strong = -1;
    // 0: AES-128, 1: AES-256, -1: as the file is.
    int32_t cipher = -1;
};

// Applies change to the options of a file as it was (KeepFileSettings).
// False, with *options left as they were, when the file would be of the
// strong version and carry its own password: that version needs a password
// of the user's.
bool ApplySettingsChange(const SettingsChange& change, ProtectOptions* options);

}  // namespace qn
