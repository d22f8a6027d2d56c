#include "engine/ProtectedMemory.h"

#include <cstring>
#include <limits>
#include <new>

#include "crypto/Aes.h"
#include "crypto/AesCbcHmac.h"
#include "crypto/Hmac.h"
#include "crypto/Wipe.h"
#include "platform/FileText.h"
#include "platform/Random.h"
#include "settings/Password.h"

namespace qn {

namespace {

// Bytes per step of the cipher and the tag: the stop flag is looked at
// between steps, and each call stays far below the primitives' 2^28 limit.
constexpr std::size_t MEMORY_STEP_BYTES = std::size_t(1) << 20;

bool StopRequested(const std::atomic<int32_t>* stop)
{
    return stop && stop->load() != 0;
}

std::size_t StepAt(std::size_t done, std::size_t total)
{
    return total - done < MEMORY_STEP_BYTES ? total - done : MEMORY_STEP_BYTES;
}

// A version field of four digits that is none of ours: a newer program's
// file, rather than no protected file at all.
bool IsUnknownVersion(const uint8_t* data, std::size_t n)
{
    if (n < static_cast<std::size_t>(VERSION_BYTES)) return false;
    for (int i = 0; i < VERSION_BYTES; ++i) {
        if (data[i] < '0' || data[i] > '9') return false;
    }
    for (const char* known : {VERSION_USER_PASSWORD, VERSION_EMBEDDED_PASSWORD, VERSION_STRONG_KEY}) {
        if (std::memcmp(data, known, VERSION_BYTES) == 0) return false;
    }
    return true;
}

MemoryResult ReadHeaderOf(const uint8_t* data, std::size_t n, bool passwordGiven, ProtectedHeader* header,
                          ProtectedInfo* info)
{
    if (!data && n > 0) return MemoryResult::BadArguments;
    MemoryHeaderSource source(data, n);
    switch (ReadProtectedHeader(source, static_cast<int64_t>(n), passwordGiven, header)) {
    case HeaderRead::Ok: break;
    case HeaderRead::ReadFailed:
    case HeaderRead::NotValid:
        return IsUnknownVersion(data, n) ? MemoryResult::UnsupportedVersion : MemoryResult::NotProtected;
    case HeaderRead::Unsupported: return MemoryResult::UnsupportedParameters;
    case HeaderRead::PasswordNotWanted: return MemoryResult::PasswordNotWanted;
    }
    if (info) {
        info->version = header->version;
        info->cipher = header->cipher;
        info->embedded = header->embedded;
        info->keyTag = header->keyTag;
        info->params = header->strong ? header->params : StrongKeyParams();
        info->extension = header->processExtension;
        WipeString(&info->embeddedPassword.text);
        if (header->embedded) info->embeddedPassword.text = header->embeddedPassword.text;
    }
    return MemoryResult::Ok;
}

void InitCipher(AesCbcContext* aes, int32_t cipher, const uint8_t* key, const uint8_t* iv, int32_t direction)
{
    if (cipher == 1)
        AesCbcInit256(aes, key, iv, direction);
    else
        AesCbcInit128(aes, key, iv, direction);
}

// Feeds body[0, n) to mac in steps; false when stopped.
bool HashBody(HmacContext* mac, const uint8_t* body, std::size_t n, const std::atomic<int32_t>* stop)
{
    for (std::size_t done = 0; done < n;) {
        if (StopRequested(stop)) return false;
        const std::size_t step = StepAt(done, n);
        HmacUpdate(mac, body + done, static_cast<uint32_t>(step));
        done += step;
    }
    return true;
}

// Decrypts body[0, n) (whole blocks) in place; false when stopped.
bool DecryptInPlace(AesCbcContext* aes, uint8_t* body, std::size_t n, const std::atomic<int32_t>* stop)
{
    for (std::size_t done = 0; done < n;) {
        if (StopRequested(stop)) return false;
        const std::size_t step = StepAt(done, n);
        AesCbcProcess(aes, body + done, body + done, static_cast<int32_t>(step));
        done += step;
    }
    return true;
}

// The body of a checked file: the ciphertext copied into *plain, its tag
// checked over that copy (so the bytes decrypted are the bytes checked,
// whatever happens to the caller's buffer meanwhile), then decrypted in
// place. mac has been set up with everything the tag covers before the
// body; finish appends what follows it and writes the tag to compare with
// expected. The result of a differing tag is mismatch.
template <typename Finish>
MemoryResult CheckAndDecrypt(const uint8_t* body, const ProtectedHeader& header, const uint8_t* cipherKey,
                             HmacContext* mac, bool hashBody, Finish finish, const uint8_t* expected,
                             std::size_t tagBytes, MemoryResult mismatch, SecretBytes* plain,
                             const std::atomic<int32_t>* stop)
{
    const std::size_t bodyLength = static_cast<std::size_t>(header.bodyLength);
    if (!plain->Allocate(bodyLength)) return MemoryResult::NoMemory;
    if (bodyLength > 0) std::memcpy(plain->data(), body, bodyLength);
    if (hashBody && !HashBody(mac, plain->data(), bodyLength, stop)) return MemoryResult::Stopped;
    uint8_t computed[STRONG_TAG_BYTES];
    finish(mac, computed);
    if (ConstantTimeEqual(computed, expected, tagBytes) != 1) return mismatch;

    AesCbcContext aes;  // secret
    WipeOnExit wipeAes(&aes, sizeof aes);
    InitCipher(&aes, header.cipher, cipherKey, header.iv, AES_DECRYPT);
    if (!DecryptInPlace(&aes, plain->data(), bodyLength, stop)) return MemoryResult::Stopped;
    if (!header.keyTag) {
        plain->Shrink(bodyLength - header.padCount);
    } else {
        // Kind 2 drops every zero byte, the plaintext's own included.
        std::size_t keep = 0;
        uint8_t* p = plain->data();
        for (std::size_t i = 0; i < bodyLength; ++i) {
            if (p[i] != 0) p[keep++] = p[i];
        }
        plain->Shrink(keep);
    }
    return MemoryResult::Ok;
}

MemoryResult UnprotectFirst(const uint8_t* data, const ProtectedHeader& header, const std::string* password,
                            SecretBytes* plain, const std::atomic<int32_t>* stop)
{
    const std::string& source = header.embedded ? header.embeddedPassword.text : *password;
    uint8_t key[FIRST_KEY_BYTES];  // secret
    WipeOnExit wipeKey(key, sizeof key);
    DeriveFirstKey(reinterpret_cast<const uint8_t*>(source.data()), source.size(), key);
    HmacContext mac;  // secret
    WipeOnExit wipeMac(&mac, sizeof mac);
    InitFirstBodyMac(&mac, key, header.cipher, header.keyTag);
    auto finish = [&header](HmacContext* m, uint8_t* out) { FinishFirstTag(m, header.saltHead, header.saltTail, out); };
    return CheckAndDecrypt(data + header.headerLength, header, key, &mac, !header.keyTag, finish, header.tag,
                           TAG_BYTES, MemoryResult::WrongPasswordOrDamaged, plain, stop);
}

MemoryResult KeyResult(Argon2Result result)
{
    switch (result) {
    case Argon2Result::Ok: return MemoryResult::Ok;
    case Argon2Result::Stopped: return MemoryResult::Stopped;
    case Argon2Result::NoMemory: return MemoryResult::NoMemory;
    case Argon2Result::BadParameters: break;
    }
    // The parameters were checked against the limits before: never expected.
    return MemoryResult::UnsupportedParameters;
}

MemoryResult UnprotectStrong(const uint8_t* data, const ProtectedHeader& header, const std::string& password,
                             SecretBytes* plain, const std::atomic<int32_t>* stop)
{
    uint8_t key[STRONG_KEY_BYTES];  // secret
    WipeOnExit wipeKey(key, sizeof key);
    const MemoryResult derived = KeyResult(DeriveStrongKey(reinterpret_cast<const uint8_t*>(password.data()),
                                                           password.size(), header.params, header.strongSalt, key,
                                                           stop));
    if (derived != MemoryResult::Ok) return derived;
    if (!StrongHeaderTagMatches(header, key)) return MemoryResult::WrongPassword;
    // The password is proven; what is wrong from here is damage.
    if (!StrongPadCountValid(header)) return MemoryResult::Damaged;
    HmacContext mac;  // secret
    WipeOnExit wipeMac(&mac, sizeof mac);
    InitStrongBodyMac(&mac, key, header.strongHeader.data(), header.strongHeader.size());
    auto finish = [&header](HmacContext* m, uint8_t* out) { FinishStrongTag(m, header.padCount, out); };
    return CheckAndDecrypt(data + header.headerLength, header, key, &mac, true, finish, header.strongTag,
                           STRONG_TAG_BYTES, MemoryResult::Damaged, plain, stop);
}

// Encrypts plain[0, n) and its pad-count zero bytes into out (n rounded up
// to whole blocks), continuing aes and feeding the ciphertext to mac. The
// plaintext never touches out: whole blocks go straight from plain, the
// last partial one through a wiped block of its own. False when stopped.
bool EncryptBody(AesCbcContext* aes, HmacContext* mac, const uint8_t* plain, std::size_t n, uint8_t* out,
                 const std::atomic<int32_t>* stop)
{
    const std::size_t whole = n / BLOCK_BYTES * BLOCK_BYTES;
    for (std::size_t done = 0; done < whole;) {
        if (StopRequested(stop)) return false;
        const std::size_t step = StepAt(done, whole);
        AesCbcEncryptHmac(aes, mac, out + done, plain + done, static_cast<int32_t>(step));
        done += step;
    }
    if (whole < n) {
        uint8_t last[BLOCK_BYTES] = {};  // secret
        WipeOnExit wipeLast(last, sizeof last);
        std::memcpy(last, plain + whole, n - whole);
        AesCbcEncryptHmac(aes, mac, out + whole, last, BLOCK_BYTES);
    }
    return true;
}

MemoryResult ProtectFirst(const uint8_t* plain, std::size_t n, const ProtectOptions& options,
                          const std::string& recordedExtension, const std::string& password,
                          std::vector<uint8_t>* out, const std::atomic<int32_t>* stop)
{
    // Every random value is drawn before anything is built.
    uint8_t iv[IV_BYTES], salt[SALT_BYTES];
    uint8_t filler[MAX_EMBEDDED_PASSWORD_CHARS * FILLER_BYTES_PER_CHAR] = {};
    if (!RandomBytes(iv, sizeof iv) || !RandomBytes(salt, sizeof salt)
        || (options.embedded && !RandomBytes(filler, password.size() * FILLER_BYTES_PER_CHAR))) {
        return MemoryResult::RandomFailed;
    }
    uint8_t header[MAX_FIRST_HEADER_BYTES];  // with the embedded password
    WipeOnExit wipeHeader(header, sizeof header);
    const std::size_t headerLength =
        BuildFirstHeader(options.embedded ? &password : nullptr, filler, options.cipher, recordedExtension, iv, header);
    if (headerLength == 0) return MemoryResult::BadArguments;
    const uint8_t padCount = PadCountFor(n);
    const std::size_t bodyOffset = headerLength + TAG_BLOCK_BYTES;
    out->resize(bodyOffset + n + padCount);
    std::memcpy(out->data(), header, headerLength);

    uint8_t key[FIRST_KEY_BYTES];  // secret
    WipeOnExit wipeKey(key, sizeof key);
    DeriveFirstKey(reinterpret_cast<const uint8_t*>(password.data()), password.size(), key);
    AesCbcContext aes;  // secret
    HmacContext mac;    // secret
    WipeOnExit wipeAes(&aes, sizeof aes);
    WipeOnExit wipeMac(&mac, sizeof mac);
    InitCipher(&aes, options.cipher, key, iv, AES_ENCRYPT);
    InitFirstBodyMac(&mac, key, options.cipher, false);
    if (!EncryptBody(&aes, &mac, plain, n, out->data() + bodyOffset, stop)) return MemoryResult::Stopped;
    uint8_t tag[TAG_BYTES];
    FinishFirstTag(&mac, salt, salt + 2, tag);
    BuildFirstTagBlock(salt, tag, salt + 2, padCount, out->data() + headerLength);
    return MemoryResult::Ok;
}

MemoryResult ProtectStrong(const uint8_t* plain, std::size_t n, const ProtectOptions& options,
                           const std::string& recordedExtension, const std::string& password,
                           std::vector<uint8_t>* out, const std::atomic<int32_t>* stop)
{
    StrongHeader header;
    header.cipher = options.cipher;
    header.params = options.params;
    header.extension = recordedExtension;
    if (!RandomBytes(header.salt, sizeof header.salt) || !RandomBytes(header.iv, sizeof header.iv))
        return MemoryResult::RandomFailed;
    uint8_t key[STRONG_KEY_BYTES];  // secret
    WipeOnExit wipeKey(key, sizeof key);
    const MemoryResult derived = KeyResult(DeriveStrongKey(reinterpret_cast<const uint8_t*>(password.data()),
                                                           password.size(), header.params, header.salt, key, stop));
    if (derived != MemoryResult::Ok) return derived;

    // The header and its tag, the body, the pad count and the tag.
    const std::vector<uint8_t> signedBytes = header.Serialise();
    const std::size_t headerLength = signedBytes.size() + STRONG_TAG_BYTES;
    const uint8_t padCount = PadCountFor(n);
    out->resize(headerLength + n + padCount + STRONG_TRAILER_BYTES);
    uint8_t* file = out->data();
    std::memcpy(file, signedBytes.data(), signedBytes.size());
    StrongHeaderTag(file, signedBytes.size(), key, file + signedBytes.size());

    AesCbcContext aes;  // secret
    HmacContext mac;    // secret
    WipeOnExit wipeAes(&aes, sizeof aes);
    WipeOnExit wipeMac(&mac, sizeof mac);
    InitCipher(&aes, options.cipher, key, header.iv, AES_ENCRYPT);
    InitStrongBodyMac(&mac, key, file, headerLength);
    uint8_t* trailer = file + headerLength + n + padCount;
    if (!EncryptBody(&aes, &mac, plain, n, file + headerLength, stop)) return MemoryResult::Stopped;
    trailer[0] = padCount;
    FinishStrongTag(&mac, padCount, trailer + 1);
    return MemoryResult::Ok;
}

// Whether a password to write keeps the one rule of a password
// (settings/Password.h) with the widest maximum of the front ends, the
// window's (each front end holds its own narrower one first). A password
// the file already has, written again as it is, is checked as one to read:
// the file keeps it whatever it holds.
bool PasswordToWriteAllowed(const std::string& password, bool kept)
{
    std::string text;
    const bool inCp932 = FromFileText(password, &text);
    WipeString(&text);
    const PasswordUse use = kept ? PasswordUse::Read : PasswordUse::Write;
    return CheckPassword(password, inCp932, MAX_WINDOW_PASSWORD_BYTES, use) == PasswordFault::None;
}

}  // namespace

ProtectOptions::ProtectOptions() : params(StrongKeyWriterParams()) {}

MemoryResult InspectProtected(const uint8_t* data, std::size_t n, ProtectedInfo* info)
{
    if (!info) return MemoryResult::BadArguments;
    ProtectedHeader header;
    return ReadHeaderOf(data, n, false, &header, info);
}

MemoryResult UnprotectMemory(const uint8_t* data, std::size_t n, const std::string* password, SecretBytes* plain,
                             ProtectedInfo* info, const std::atomic<int32_t>* stop)
{
    if (!plain) return MemoryResult::BadArguments;
    plain->Clear();
    const bool passwordGiven = password && !password->empty();
    ProtectedHeader header;
    MemoryResult result = ReadHeaderOf(data, n, passwordGiven, &header, info);
    if (result != MemoryResult::Ok) return result;
    if (!header.embedded && !passwordGiven) return MemoryResult::PasswordRules;
    try {
        result = header.strong ? UnprotectStrong(data, header, *password, plain, stop)
                               : UnprotectFirst(data, header, password, plain, stop);
    } catch (const std::bad_alloc&) {
        result = MemoryResult::NoMemory;
    }
    if (result != MemoryResult::Ok) plain->Clear();
    return result;
}

MemoryResult ProtectMemory(const uint8_t* plain, std::size_t n, const ProtectOptions& options,
                           std::vector<uint8_t>* out, const std::atomic<int32_t>* stop)
{
    if (!out) return MemoryResult::BadArguments;
    out->clear();
    // The largest plain file the file passes accept.
    if ((!plain && n > 0) || (options.cipher != 0 && options.cipher != 1)
        || n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return MemoryResult::BadArguments;
    }
    std::string recorded;
    if (CheckExtensionToRecord(options.extension, &recorded) != ExtensionCheck::Recordable)
        return MemoryResult::ExtensionNotRecordable;

    SecretString generated;
    const std::string* password = &options.password.text;
    if (options.embedded) {
        if (password->empty()) {
            if (MakeRandomPassword(GENERATED_PASSWORD_CHARS, RandomBytes, &generated.text) != 0)
                return MemoryResult::RandomFailed;
            password = &generated.text;
        } else if (password->size() > static_cast<std::size_t>(MAX_EMBEDDED_PASSWORD_CHARS)) {
            return MemoryResult::PasswordRules;
        }
    } else if (!PasswordToWriteAllowed(*password, options.passwordKept)) {
        return MemoryResult::PasswordRules;
    }
    // A file without a password stays in the first versions, whatever the
    // setting: its key is in the file anyway.
    const bool strong = options.strong && !options.embedded;
    if (strong && !StrongKeyParamsAllowed(options.params)) return MemoryResult::UnsupportedParameters;

    MemoryResult result = MemoryResult::Ok;
    try {
        result = strong ? ProtectStrong(plain, n, options, recorded, *password, out, stop)
                        : ProtectFirst(plain, n, options, recorded, *password, out, stop);
    } catch (const std::bad_alloc&) {
        result = MemoryResult::NoMemory;
    }
    if (result != MemoryResult::Ok) {
        // Nothing of a file cut short is handed out.
        std::vector<uint8_t>().swap(*out);
    }
    return result;
}

void KeepFileSettings(const ProtectedInfo& info, const std::string& password, ProtectOptions* options)
{
    options->embedded = info.embedded;
    WipeString(&options->password.text);
    options->password.text = info.embedded ? info.embeddedPassword.text : password;
    options->passwordKept = true;
    options->cipher = info.cipher;
    options->strong = info.version == VERSION_STRONG_KEY;
    if (options->strong) options->params = info.params;
    options->extension = info.extension;
}

bool ApplySettingsChange(const SettingsChange& change, ProtectOptions* options)
{
    const bool embedded = options->embedded && change.newPassword == nullptr;
    const bool strong = change.strong < 0 ? options->strong : change.strong == 1;
    if (strong && embedded) return false;
    if (change.newPassword != nullptr) {
        options->embedded = false;
        WipeString(&options->password.text);
        options->password.text = *change.newPassword;
        options->passwordKept = false;
    }
    if (strong && !options->strong) options->params = StrongKeyWriterParams();
    options->strong = strong;
    if (change.cipher >= 0) options->cipher = change.cipher;
    return true;
}

}  // namespace qn
