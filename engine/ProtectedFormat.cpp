#include "engine/ProtectedFormat.h"

#include <cstring>

#include "crypto/Digest.h"
#include "crypto/Hmac.h"
#include "crypto/LittleEndian.h"
#include "crypto/Wipe.h"
#include "platform/FileText.h"
#include "platform/LargePages.h"
#include "platform/Text.h"

namespace qn {

bool IsSafeRecordedExtension(const std::string& extension, unsigned codePage)
{
    if (extension == "." || extension == "..") return false;
    // '/', ':' and the control characters are never the second byte of a
    // double-byte character, so every byte is looked at.
    for (char c : extension) {
        if (c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return FindLastChar(extension, '\\', codePage) == std::string::npos;
}

unsigned RecordedExtensionCodePage()
{
    // Paths reach the system as UTF-16 (Windows) or UTF-8 (Linux), where no
    // character of an extension recorded in CP932 has a byte that
    // separates: an extension like 0x95 0x5C (U+8868) stays one name, and a
    // lone '\\' is still refused, as every reader of the same file refuses it.
    return CP_JAPANESE;
}

ExtensionCheck CheckExtensionToRecord(const std::string& extension, std::string* recorded)
{
    recorded->clear();
    std::string fileText, restored;
    // Some characters convert one way only (U+00A5 to 0x5C, U+203E to 0x7E,
    // U+301C to 0x81 0x60...): the name would come back different.
    if (!ToFileText(extension, &fileText) || !FromFileText(fileText, &restored) || restored != extension) {
        return ExtensionCheck::NotCp932;
    }
    if (fileText.size() > static_cast<std::size_t>(MAX_EXTENSION_BYTES)) return ExtensionCheck::TooLong;
    if (!IsSafeRecordedExtension(fileText, RecordedExtensionCodePage())) return ExtensionCheck::NotAllowed;
    *recorded = fileText;
    return ExtensionCheck::Recordable;
}

namespace {
// Null: the fixed parameters. Set by tests only, before any job runs.
const StrongKeyParams* g_testWriterParams = nullptr;
}  // namespace

bool StrongKeyParamsAllowed(const StrongKeyParams& params)
{
    // In 64 bits: 8 * p and m * 1024 do not wrap on any build.
    return params.lanes >= 1 && params.lanes <= STRONG_MAX_LANES
           && params.memoryKiB >= 8ull * params.lanes && params.memoryKiB <= STRONG_MAX_MEMORY_KIB
           && params.passes >= 1 && params.passes <= STRONG_MAX_PASSES;
}

StrongKeyParams StrongKeyWriterParams()
{
    return g_testWriterParams ? *g_testWriterParams : StrongKeyParams();
}

void SetStrongKeyWriterParamsForTests(const StrongKeyParams* params)
{
    g_testWriterParams = params;
}

std::vector<uint8_t> StrongHeader::Serialise() const
{
    std::vector<uint8_t> bytes(SignedBytes());
    uint8_t* p = bytes.data();
    std::memcpy(p, VERSION_STRONG_KEY, VERSION_BYTES);
    std::memcpy(p + CIPHER_OFFSET, cipher == 1 ? "01" : "00", CIPHER_CODE_BYTES);
    p[KDF_OFFSET] = KDF_ARGON2ID;
    StoreLe32(p + MEMORY_OFFSET, params.memoryKiB);
    StoreLe32(p + PASSES_OFFSET, params.passes);
    p[LANES_OFFSET] = static_cast<uint8_t>(params.lanes);
    std::memcpy(p + SALT_OFFSET, salt, STRONG_SALT_BYTES);
    p[EXTENSION_LENGTH_OFFSET] = static_cast<uint8_t>(extension.size());
    if (!extension.empty()) std::memcpy(p + STRONG_FIXED_BYTES, extension.data(), extension.size());
    std::memcpy(p + STRONG_FIXED_BYTES + extension.size(), iv, IV_BYTES);
    return bytes;
}

StrongHeader::Parsed StrongHeader::ParseFixed(const uint8_t* fixed, std::size_t* extensionLength)
{
    if (std::memcmp(fixed, VERSION_STRONG_KEY, VERSION_BYTES) != 0) return Parsed::NotValid;
    const uint8_t* code = fixed + CIPHER_OFFSET;
    if (code[0] != '0' || (code[1] != '0' && code[1] != '1')) return Parsed::NotValid;
    if (fixed[KDF_OFFSET] != KDF_ARGON2ID) return Parsed::NotValid;
    cipher = code[1] == '1' ? 1 : 0;
    params.memoryKiB = LoadLe32(fixed + MEMORY_OFFSET);
    params.passes = LoadLe32(fixed + PASSES_OFFSET);
    params.lanes = fixed[LANES_OFFSET];
    std::memcpy(salt, fixed + SALT_OFFSET, STRONG_SALT_BYTES);
    *extensionLength = fixed[EXTENSION_LENGTH_OFFSET];
    return StrongKeyParamsAllowed(params) ? Parsed::Ok : Parsed::Unsupported;
}

void StrongHeader::ParseRest(const uint8_t* rest, std::size_t extensionLength)
{
    extension.assign(reinterpret_cast<const char*>(rest), extensionLength);
    std::memcpy(iv, rest + extensionLength, IV_BYTES);
}

// ---- key material ------------------------------------------------------------

void DeriveFirstKey(const uint8_t* password, std::size_t length, uint8_t out[FIRST_KEY_BYTES])
{
    // The context is wiped by DigestFinal.
    DigestContext ctx;
    DigestInit(&ctx, DIGEST_SHA256);
    DigestUpdate(&ctx, password, static_cast<uint32_t>(length));
    DigestFinal(out, &ctx);
}

Argon2Result DeriveStrongKey(const uint8_t* password, std::size_t length, const StrongKeyParams& params,
                             const uint8_t salt[STRONG_SALT_BYTES], uint8_t out[STRONG_KEY_BYTES],
                             const std::atomic<int32_t>* stop)
{
    const Argon2Params argon = {params.memoryKiB, params.passes, params.lanes};
    Argon2SetWorkAreaHint(PreferLargePages);
    return Argon2id(password, length, salt, STRONG_SALT_BYTES, nullptr, 0, nullptr, 0, argon, out, STRONG_KEY_BYTES,
                    stop);
}

// ---- tags ---------------------------------------------------------------------

void InitFirstBodyMac(HmacContext* mac, const uint8_t key[FIRST_KEY_BYTES], int32_t cipher, bool keyTag)
{
    const int keyLength = CipherKeyBytes(cipher);
    HmacSha1Init(mac, key, keyLength);
    // Kind 2: the tag proves the password and says nothing of the body.
    if (keyTag) HmacUpdate(mac, key, static_cast<uint32_t>(keyLength));
}

void FinishFirstTag(HmacContext* mac, const uint8_t saltHead[2], const uint8_t saltTail[2], uint8_t out[TAG_BYTES])
{
    HmacUpdate(mac, saltHead, 2);
    HmacUpdate(mac, saltTail, 2);
    HmacFinal(mac, out);
}

void StrongHeaderTag(const uint8_t* header, std::size_t length, const uint8_t key[STRONG_KEY_BYTES],
                     uint8_t out[STRONG_TAG_BYTES])
{
    HmacSha256(header, static_cast<int32_t>(length), key + STRONG_MAC_KEY_OFFSET,
               STRONG_KEY_BYTES - STRONG_MAC_KEY_OFFSET, out);
}

void InitStrongBodyMac(HmacContext* mac, const uint8_t key[STRONG_KEY_BYTES], const uint8_t* header,
                       std::size_t headerLength)
{
    HmacSha256Init(mac, key + STRONG_MAC_KEY_OFFSET, STRONG_KEY_BYTES - STRONG_MAC_KEY_OFFSET);
    HmacUpdate(mac, header, static_cast<uint32_t>(headerLength));
}

void FinishStrongTag(HmacContext* mac, uint8_t padCount, uint8_t out[STRONG_TAG_BYTES])
{
    HmacUpdate(mac, &padCount, 1);
    HmacFinal(mac, out);
}

// ---- writing --------------------------------------------------------------------

std::size_t BuildFirstHeader(const std::string* embeddedPassword, const uint8_t* filler, int32_t cipher,
                             const std::string& recordedExtension, const uint8_t iv[IV_BYTES], uint8_t* out)
{
    if ((cipher != 0 && cipher != 1) || recordedExtension.size() > static_cast<std::size_t>(MAX_EXTENSION_BYTES))
        return 0;
    const std::size_t chars = embeddedPassword ? embeddedPassword->size() : 0;
    if (embeddedPassword && (chars < 1 || chars > static_cast<std::size_t>(MAX_EMBEDDED_PASSWORD_CHARS))) return 0;
    std::size_t length = 0;
    auto put = [&](const void* data, std::size_t n) {
        if (n > 0) std::memcpy(out + length, data, n);
        length += n;
    };
    put(embeddedPassword ? VERSION_EMBEDDED_PASSWORD : VERSION_USER_PASSWORD, VERSION_BYTES);
    if (embeddedPassword) {
        const uint8_t count = static_cast<uint8_t>(chars);
        put(&count, 1);
        for (std::size_t i = 0; i < chars; ++i) {
            const uint8_t triple[3] = {static_cast<uint8_t>((*embeddedPassword)[i]),
                                       static_cast<uint8_t>(filler[2 * i] & FILLER_MASK),
                                       static_cast<uint8_t>(filler[2 * i + 1] & FILLER_MASK)};
            put(triple, sizeof triple);
        }
    }
    put(cipher == 1 ? "01" : "00", CIPHER_CODE_BYTES);
    const uint8_t kindAndLength[2] = {KIND_BODY_TAG, static_cast<uint8_t>(recordedExtension.size())};
    put(kindAndLength, sizeof kindAndLength);
    put(recordedExtension.data(), recordedExtension.size());
    put(iv, IV_BYTES);
    return length;
}

void BuildFirstTagBlock(const uint8_t saltHead[2], const uint8_t tag[TAG_BYTES], const uint8_t saltTail[2],
                        uint8_t padCount, uint8_t out[TAG_BLOCK_BYTES])
{
    std::memcpy(out, saltHead, 2);
    std::memcpy(out + 2, tag, TAG_BYTES);
    std::memcpy(out + 2 + TAG_BYTES, saltTail, 2);
    out[TAG_BLOCK_BYTES - 1] = padCount;
}

// ---- reading ----------------------------------------------------------------------

HeaderSource::Got MemoryHeaderSource::Read(void* to, std::size_t n)
{
    const std::size_t left = m_size - m_at;
    const std::size_t got = n < left ? n : left;
    if (got > 0) std::memcpy(to, m_data + m_at, got);
    m_at += got;
    if (got == n) return Got::Whole;
    return got == 0 ? Got::Nothing : Got::Partial;
}

bool MemoryHeaderSource::ReadAt(int64_t offset, void* to, std::size_t n)
{
    if (offset < 0 || static_cast<uint64_t>(offset) > m_size || n > m_size - static_cast<std::size_t>(offset))
        return false;
    std::memcpy(to, m_data + offset, n);
    m_at = static_cast<std::size_t>(offset) + n;
    return true;
}

namespace {

using Got = HeaderSource::Got;

// The extension by the first version's rules: it becomes part of the
// output path, so it must name a file in the output folder and nothing
// else; and it is CP932 text, other bytes are damaged data.
bool AcceptRecordedExtension(ProtectedHeader* header)
{
    return IsSafeRecordedExtension(header->extension, RecordedExtensionCodePage())
           && FromFileText(header->extension, &header->processExtension);
}

HeaderRead ReadStrongHeader(HeaderSource& source, int64_t fileLength, ProtectedHeader* header)
{
    // Every check that needs no key comes first, so that a hostile file is
    // refused at once, without the key's memory and time. The header is
    // read once; its tag is computed over the very bytes parsed here.
    if (fileLength < STRONG_MIN_FILE_BYTES) return HeaderRead::NotValid;
    std::vector<uint8_t> bytes(STRONG_FIXED_BYTES);
    std::memcpy(bytes.data(), VERSION_STRONG_KEY, VERSION_BYTES);
    auto readAll = [&source](uint8_t* to, std::size_t n) { return source.Read(to, n) == Got::Whole; };
    if (!readAll(bytes.data() + VERSION_BYTES, STRONG_FIXED_BYTES - VERSION_BYTES)) return HeaderRead::ReadFailed;
    StrongHeader parsed;
    std::size_t extensionLength = 0;
    switch (parsed.ParseFixed(bytes.data(), &extensionLength)) {
    case StrongHeader::Parsed::Ok: break;
    case StrongHeader::Parsed::NotValid: return HeaderRead::NotValid;
    case StrongHeader::Parsed::Unsupported: return HeaderRead::Unsupported;
    }
    // Header, its tag, whole blocks of body, pad count and tag.
    const int64_t bodyLength = fileLength - STRONG_MIN_FILE_BYTES - static_cast<int64_t>(extensionLength);
    if (bodyLength < 0 || bodyLength % BLOCK_BYTES != 0) return HeaderRead::NotValid;

    const std::size_t signedLength = STRONG_FIXED_BYTES + extensionLength + IV_BYTES;
    bytes.resize(signedLength + STRONG_TAG_BYTES);
    if (!readAll(bytes.data() + STRONG_FIXED_BYTES, bytes.size() - STRONG_FIXED_BYTES)) return HeaderRead::ReadFailed;
    parsed.ParseRest(bytes.data() + STRONG_FIXED_BYTES, extensionLength);
    header->extension = parsed.extension;
    if (!AcceptRecordedExtension(header)) return HeaderRead::NotValid;
    uint8_t trailer[STRONG_TRAILER_BYTES];
    if (!source.ReadAt(fileLength - STRONG_TRAILER_BYTES, trailer, sizeof trailer)) return HeaderRead::ReadFailed;

    header->version = VERSION_STRONG_KEY;
    header->strong = true;
    header->cipher = parsed.cipher;
    header->params = parsed.params;
    std::memcpy(header->strongSalt, parsed.salt, STRONG_SALT_BYTES);
    std::memcpy(header->iv, parsed.iv, IV_BYTES);
    header->padCount = trailer[0];
    std::memcpy(header->strongTag, trailer + 1, STRONG_TAG_BYTES);
    header->strongHeader = std::move(bytes);
    header->headerLength = static_cast<int64_t>(header->strongHeader.size());
    header->bodyLength = bodyLength;
    return HeaderRead::Ok;
}

}  // namespace

HeaderRead ReadProtectedHeader(HeaderSource& source, int64_t fileLength, bool passwordGiven, ProtectedHeader* header)
{
    header->headerLength = 0;
    // Each field is read whole. Outcomes of one read: the field, a read
    // error, or the end of the file inside the header; the last two are
    // ReadFailed, except where a partial field is refused as not valid.
    auto readField = [&](void* field, std::size_t n) {
        const Got got = source.Read(field, n);
        if (got == Got::Whole) header->headerLength += static_cast<int64_t>(n);
        return got;
    };

    uint8_t version[VERSION_BYTES];
    Got got = readField(version, sizeof version);
    if (got == Got::Error || got == Got::Nothing) return HeaderRead::ReadFailed;
    if (got == Got::Whole && std::memcmp(version, VERSION_STRONG_KEY, VERSION_BYTES) == 0)
        return ReadStrongHeader(source, fileLength, header);
    // A shorter read cannot match either version.
    const bool embedded = got == Got::Whole && std::memcmp(version, VERSION_EMBEDDED_PASSWORD, VERSION_BYTES) == 0;
    if (got == Got::Partial || (!embedded && std::memcmp(version, VERSION_USER_PASSWORD, VERSION_BYTES) != 0))
        return HeaderRead::NotValid;

    if (embedded) {
        uint8_t count = 0;
        if (readField(&count, 1) != Got::Whole) return HeaderRead::ReadFailed;
        if (count == 0 || count > MAX_EMBEDDED_PASSWORD_CHARS) return HeaderRead::NotValid;
        // A password must not be given for a file made without one.
        if (passwordGiven) return HeaderRead::PasswordNotWanted;
        uint8_t triples[3 * MAX_EMBEDDED_PASSWORD_CHARS];  // secret
        WipeOnExit wipeTriples(triples, sizeof triples);
        got = readField(triples, 3u * count);
        if (got == Got::Error || got == Got::Nothing) return HeaderRead::ReadFailed;
        if (got == Got::Partial) return HeaderRead::NotValid;
        // Sized once: growing it would free partial copies unwiped.
        header->embeddedPassword.text.assign(count, '\0');
        for (int i = 0; i < count; ++i) header->embeddedPassword.text[i] = static_cast<char>(triples[3 * i]);
    }

    uint8_t code[CIPHER_CODE_BYTES];
    uint8_t kind = 0;
    uint8_t extensionLength = 0;
    if (readField(code, sizeof code) != Got::Whole) return HeaderRead::ReadFailed;
    if (code[0] != '0' || (code[1] != '0' && code[1] != '1')) return HeaderRead::NotValid;
    if (readField(&kind, 1) != Got::Whole) return HeaderRead::ReadFailed;
    if (kind != KIND_BODY_TAG && kind != KIND_KEY_TAG) return HeaderRead::NotValid;
    if (readField(&extensionLength, 1) != Got::Whole) return HeaderRead::ReadFailed;
    header->extension.assign(extensionLength, '\0');
    if (extensionLength > 0 && readField(&header->extension[0], extensionLength) != Got::Whole)
        return HeaderRead::ReadFailed;
    if (!AcceptRecordedExtension(header)) return HeaderRead::NotValid;

    if (readField(header->iv, IV_BYTES) != Got::Whole || readField(header->saltHead, 2) != Got::Whole
        || readField(header->tag, TAG_BYTES) != Got::Whole || readField(header->saltTail, 2) != Got::Whole
        || readField(&header->padCount, 1) != Got::Whole) {
        return HeaderRead::ReadFailed;
    }

    // The body runs to the end of the file in whole blocks. For kind 1 the
    // pad count is taken from the last block, so it is below 16, and an
    // empty body has none. Kind 2 does not use it.
    const int64_t bodyLength = fileLength - header->headerLength;
    if (bodyLength < 0 || bodyLength % BLOCK_BYTES != 0) return HeaderRead::NotValid;
    if (kind == KIND_BODY_TAG && (header->padCount >= BLOCK_BYTES || (bodyLength == 0 && header->padCount != 0)))
        return HeaderRead::NotValid;

    header->version.assign(reinterpret_cast<const char*>(version), VERSION_BYTES);
    header->embedded = embedded;
    header->cipher = code[1] == '1' ? 1 : 0;
    header->keyTag = kind == KIND_KEY_TAG;
    header->bodyLength = bodyLength;
    return HeaderRead::Ok;
}

bool StrongHeaderTagMatches(const ProtectedHeader& header, const uint8_t key[STRONG_KEY_BYTES])
{
    const std::size_t signedLength = header.strongHeader.size() - STRONG_TAG_BYTES;
    uint8_t computed[STRONG_TAG_BYTES];
    StrongHeaderTag(header.strongHeader.data(), signedLength, key, computed);
    return ConstantTimeEqual(computed, header.strongHeader.data() + signedLength, STRONG_TAG_BYTES) == 1;
}

bool StrongPadCountValid(const ProtectedHeader& header)
{
    return header.padCount < BLOCK_BYTES && header.padCount <= header.bodyLength;
}

}  // namespace qn
