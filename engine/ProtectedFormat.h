// Constants of the protected file's layout (docs/FORMAT.md) and the check
// on an extension read from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

constexpr char VERSION_USER_PASSWORD[] = "0100";
constexpr char VERSION_EMBEDDED_PASSWORD[] = "0200";
constexpr int VERSION_BYTES = 4;
constexpr int CIPHER_CODE_BYTES = 2;
constexpr int IV_BYTES = 16;
constexpr int SALT_BYTES = 4;
constexpr int TAG_BYTES = 20;
// Salt head, tag, salt tail and pad count.
constexpr int TAG_BLOCK_BYTES = 25;
constexpr int MAX_EXTENSION_BYTES = 255;
// Characters of an embedded password: 16 in every file written; a reader
// holds up to 32.
constexpr int EMBEDDED_PASSWORD_CHARS = 16;
constexpr int MAX_EMBEDDED_PASSWORD_CHARS = 32;
// Filler bytes after each embedded character are random values 0 to 0x3F.
constexpr int FILLER_BYTES_PER_CHAR = 2;
constexpr uint8_t FILLER_MASK = 0x3F;
constexpr uint8_t KIND_BODY_TAG = 1;  // the tag covers the body (written)
constexpr uint8_t KIND_KEY_TAG = 2;   // the tag covers only the key (read only)
constexpr int BLOCK_BYTES = 16;

// The strong version: a key from Argon2id over a salted password, and
// HMAC-SHA256 tags over the header and over every byte before the tag.
// Chosen by the user; never for a file without a password.
constexpr char VERSION_STRONG_KEY[] = "0300";
constexpr uint8_t KDF_ARGON2ID = 0x01;  // Argon2id, version 0x13
constexpr int STRONG_SALT_BYTES = 16;
constexpr int STRONG_TAG_BYTES = 32;
// Version, cipher code, KDF, m, t, p, salt and the extension length.
constexpr int STRONG_FIXED_BYTES = 33;
// Argon2id's output: the AES key from its first 16 or 32 bytes, the tags'
// key from the last 32.
constexpr int STRONG_KEY_BYTES = 64;
constexpr int STRONG_MAC_KEY_OFFSET = 32;
// Pad count and tag after the body.
constexpr int STRONG_TRAILER_BYTES = 1 + STRONG_TAG_BYTES;
// The smallest file: the header of an empty extension, its tag, no body,
// the trailer.
constexpr int STRONG_MIN_FILE_BYTES = STRONG_FIXED_BYTES + IV_BYTES + STRONG_TAG_BYTES + STRONG_TRAILER_BYTES;
// What every writer uses (RFC 9106's second recommended option): fixed, so
// that every reader can open every file.
constexpr uint32_t STRONG_MEMORY_KIB = 65536;
constexpr uint32_t STRONG_PASSES = 3;
constexpr uint32_t STRONG_LANES = 4;
// What a reader accepts, and a writer may use: small enough for a 32-bit
// process to hold the memory.
constexpr uint32_t STRONG_MAX_LANES = 16;
constexpr uint32_t STRONG_MAX_MEMORY_KIB = 262144;
constexpr uint32_t STRONG_MAX_PASSES = 8;

struct StrongKeyParams {
    uint32_t memoryKiB = STRONG_MEMORY_KIB;
    uint32_t passes = STRONG_PASSES;
    uint32_t lanes = STRONG_LANES;
};
// True when a reader accepts the parameters: 1 <= p <= 16, 8p <= m <= 256 MiB,
// 1 <= t <= 8.
bool StrongKeyParamsAllowed(const StrongKeyParams& params);
// The parameters the writer uses: the fixed ones, unless a test chose
// others (within the limits) to keep its many small jobs quick.
StrongKeyParams StrongKeyWriterParams();
void SetStrongKeyWriterParamsForTests(const StrongKeyParams* params);

// The strong version's header, the part its header tag covers: version,
// cipher code, KDF, m and t (little-endian), p, salt, the extension's length
// and bytes, and the IV. The tag follows it; the body follows the tag.
struct StrongHeader {
    // Where the fixed part's fields lie.
    static constexpr int CIPHER_OFFSET = VERSION_BYTES;
    static constexpr int KDF_OFFSET = CIPHER_OFFSET + CIPHER_CODE_BYTES;
    static constexpr int MEMORY_OFFSET = KDF_OFFSET + 1;
    static constexpr int PASSES_OFFSET = MEMORY_OFFSET + 4;
    static constexpr int LANES_OFFSET = PASSES_OFFSET + 4;
    static constexpr int SALT_OFFSET = LANES_OFFSET + 1;
    static constexpr int EXTENSION_LENGTH_OFFSET = SALT_OFFSET + STRONG_SALT_BYTES;
    static_assert(EXTENSION_LENGTH_OFFSET + 1 == STRONG_FIXED_BYTES, "the fixed part ends with the length");

    enum class Parsed {
        Ok,
        NotValid,     // not this version's header, or damaged
        Unsupported,  // key parameters beyond the reader's limits
    };

    int32_t cipher = 0;  // 0: AES-128, 1: AES-256
    StrongKeyParams params;
    uint8_t salt[STRONG_SALT_BYTES] = {};
    std::string extension;  // as recorded (CP932)
    uint8_t iv[IV_BYTES] = {};

    // The bytes the header tag covers, as written.
    std::size_t SignedBytes() const { return STRONG_FIXED_BYTES + extension.size() + IV_BYTES; }
    std::vector<uint8_t> Serialise() const;
    // Reads the fixed part (STRONG_FIXED_BYTES at fixed): every field but
    // the extension's bytes and the IV, whose *extensionLength bytes and
    // IV_BYTES follow it (ParseRest).
    Parsed ParseFixed(const uint8_t* fixed, std::size_t* extensionLength);
    void ParseRest(const uint8_t* rest, std::size_t extensionLength);
};

// True when an extension read from a protected file may become part of the
// output path: no path separator ('\\' or '/'), no drive or stream colon, no
// control character, and not "." or "..". A '\\' that is the second byte of
// a double-byte character of codePage is not a separator.
bool IsSafeRecordedExtension(const std::string& extension, unsigned codePage);

// The code page in which the operating system will read an output path
// built from a recorded extension (see IsSafeRecordedExtension).
unsigned RecordedExtensionCodePage();

enum class ExtensionCheck {
    Recordable,
    NotCp932,    // the files' code page cannot hold it, or gives it back changed
    TooLong,     // more than MAX_EXTENSION_BYTES once in the files' code page
    NotAllowed,  // the reader would refuse it (see IsSafeRecordedExtension)
};

// The writer's check on an input's extension (process text), by the
// reader's own rules: the recorded bytes must convert back to exactly the
// same text and pass IsSafeRecordedExtension, so that every file written
// opens again under the name it had. *recorded gets the bytes to record
// when the answer is Recordable.
ExtensionCheck CheckExtensionToRecord(const std::string& extension, std::string* recorded);

}  // namespace qn
