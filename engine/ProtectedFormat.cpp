#include "engine/ProtectedFormat.h"

#include <cstring>

#include "crypto/LittleEndian.h"
#include "platform/FileText.h"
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

}  // namespace qn
