// The protected file's format (docs/FORMAT.md) in one place: its layout,
// the header reader and writers, the key material and the tags. The file
// passes of CCryptEngine and the memory path (engine/ProtectedMemory.h)
// both call these; nothing here reads the job record or asks anything.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/Argon2.h"
#include "crypto/Secret.h"

struct HmacContext;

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
// Everything before the tag block: version, count and triples (up to 32),
// cipher code, kind, extension field, IV.
constexpr std::size_t MAX_FIRST_HEADER_BYTES = VERSION_BYTES + 1 + 3 * MAX_EMBEDDED_PASSWORD_CHARS
                                               + CIPHER_CODE_BYTES + 1 + 1 + MAX_EXTENSION_BYTES + IV_BYTES;
// The first versions' key material: SHA-256 of the password.
constexpr int FIRST_KEY_BYTES = 32;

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

// ---- key material ---------------------------------------------------------

// The AES key length of a cipher: 32 bytes for 1 (AES-256), else 16.
inline int CipherKeyBytes(int32_t cipher) { return cipher == 1 ? 32 : 16; }

// The first versions' key material: one SHA-256 of exactly the password's
// bytes, no salt, no iteration, no trimming or case folding.
void DeriveFirstKey(const uint8_t* password, std::size_t length, uint8_t out[FIRST_KEY_BYTES]);
// The strong version's key: Argon2id of the password with the header's
// salt and parameters (STRONG_KEY_BYTES into out); stop, when not null,
// ends it with Argon2Result::Stopped.
Argon2Result DeriveStrongKey(const uint8_t* password, std::size_t length, const StrongKeyParams& params,
                             const uint8_t salt[STRONG_SALT_BYTES], uint8_t out[STRONG_KEY_BYTES],
                             const std::atomic<int32_t>* stop);

// ---- tags -----------------------------------------------------------------

// The first versions' tag: HMAC-SHA1 under the cipher's first K key bytes.
// Kind 1 (keyTag false) over the body, which the caller feeds; kind 2 over
// the K key bytes, fed here. FinishFirstTag appends the salt and writes the
// TAG_BYTES result.
void InitFirstBodyMac(HmacContext* mac, const uint8_t key[FIRST_KEY_BYTES], int32_t cipher, bool keyTag);
void FinishFirstTag(HmacContext* mac, const uint8_t saltHead[2], const uint8_t saltTail[2], uint8_t out[TAG_BYTES]);
// The strong version's tags: HMAC-SHA256 under the last 32 key bytes. The
// header tag over the signed header bytes; the body tag over the header
// with its tag (InitStrongBodyMac), the body (the caller's) and the pad
// count (FinishStrongTag).
void StrongHeaderTag(const uint8_t* header, std::size_t length, const uint8_t key[STRONG_KEY_BYTES],
                     uint8_t out[STRONG_TAG_BYTES]);
void InitStrongBodyMac(HmacContext* mac, const uint8_t key[STRONG_KEY_BYTES], const uint8_t* header,
                       std::size_t headerLength);
void FinishStrongTag(HmacContext* mac, uint8_t padCount, uint8_t out[STRONG_TAG_BYTES]);

// ---- writing ----------------------------------------------------------------

// The first versions' header before the tag block into out
// (MAX_FIRST_HEADER_BYTES): "0200" with the count, each character of
// embeddedPassword (1 to MAX_EMBEDDED_PASSWORD_CHARS bytes) and two filler
// bytes from filler (2 per character, masked here), when embeddedPassword is
// not null; else "0100". Kind 1; extension as recorded (CP932, at most
// MAX_EXTENSION_BYTES). The length written, or 0 when an argument is out of
// range.
std::size_t BuildFirstHeader(const std::string* embeddedPassword, const uint8_t* filler, int32_t cipher,
                             const std::string& recordedExtension, const uint8_t iv[IV_BYTES], uint8_t* out);
// The tag block that follows it: salt head, tag, salt tail, pad count.
void BuildFirstTagBlock(const uint8_t saltHead[2], const uint8_t tag[TAG_BYTES], const uint8_t saltTail[2],
                        uint8_t padCount, uint8_t out[TAG_BLOCK_BYTES]);
// The pad count of a plaintext of n bytes: zero bytes to whole blocks.
inline uint8_t PadCountFor(uint64_t n)
{
    return static_cast<uint8_t>((BLOCK_BYTES - n % BLOCK_BYTES) % BLOCK_BYTES);
}

// ---- reading ----------------------------------------------------------------

// Where a header is read from, one field at a time: a file, or bytes in
// memory.
class HeaderSource {
public:
    enum class Got {
        Whole,    // the field
        Partial,  // the end came inside the field
        Nothing,  // the end came before it
        Error,    // a read error
    };
    virtual ~HeaderSource() = default;
    // The next n bytes into to.
    virtual Got Read(void* to, std::size_t n) = 0;
    // Exactly n bytes from offset into to; false on any failure.
    virtual bool ReadAt(int64_t offset, void* to, std::size_t n) = 0;
};

// Bytes in memory as a header source.
class MemoryHeaderSource : public HeaderSource {
public:
    MemoryHeaderSource(const uint8_t* data, std::size_t n) : m_data(data), m_size(n) {}
    Got Read(void* to, std::size_t n) override;
    bool ReadAt(int64_t offset, void* to, std::size_t n) override;

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Everything a header says, as read and checked without a key.
struct ProtectedHeader {
    std::string version;       // "0100", "0200" or "0300"
    bool strong = false;       // "0300"
    bool embedded = false;     // "0200"
    SecretString embeddedPassword;  // "0200": the characters of the triples
    int32_t cipher = 0;        // 0: AES-128, 1: AES-256
    bool keyTag = false;       // kind 2 (first versions only)
    std::string extension;     // as recorded (CP932)
    std::string processExtension;  // the same as process text
    uint8_t iv[IV_BYTES] = {};
    uint8_t padCount = 0;
    // The first versions' tag block.
    uint8_t saltHead[2] = {};
    uint8_t tag[TAG_BYTES] = {};
    uint8_t saltTail[2] = {};
    // The strong version: key parameters and salt, the header with its
    // tag (the start of the body tag's message; its header tag is checked
    // once the key is known), and the body tag.
    StrongKeyParams params;
    uint8_t strongSalt[STRONG_SALT_BYTES] = {};
    std::vector<uint8_t> strongHeader;
    uint8_t strongTag[STRONG_TAG_BYTES] = {};
    // Bytes before the body, and the body's length.
    int64_t headerLength = 0;
    int64_t bodyLength = 0;
};

enum class HeaderRead {
    Ok,
    ReadFailed,         // a read error, or the end inside a first version's header
    NotValid,           // not a protected file's header, or damaged
    Unsupported,        // strong key parameters beyond the reader's limits
    PasswordNotWanted,  // a password was given for a file that embeds its own
};

// Reads and checks a protected file's header from source, in the order and
// with the outcomes of docs/FORMAT.md, for a file of fileLength bytes;
// passwordGiven tells whether the user gave a password. Everything that
// needs no key: the first versions' tag and the strong version's header tag
// are checked by the caller once it has the key (StrongHeaderTagMatches).
// *header is filled on Ok; on any other outcome only
// header->headerLength (the bytes read so far) counts.
HeaderRead ReadProtectedHeader(HeaderSource& source, int64_t fileLength, bool passwordGiven,
                               ProtectedHeader* header);

// The strong version, once its key is known: whether the header tag is the
// one of this key (the password is right), then whether the pad count
// fits the body (a header proven, a trailer damaged otherwise).
bool StrongHeaderTagMatches(const ProtectedHeader& header, const uint8_t key[STRONG_KEY_BYTES]);
bool StrongPadCountValid(const ProtectedHeader& header);

}  // namespace qn
