// Key material, the header of a new file, and its tag.
#include <cstring>
#include <new>

#include "crypto/Argon2.h"
#include "crypto/Hmac.h"
#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ProtectedFormat.h"
#include "crypto/Secret.h"
#include "platform/Random.h"
#include "settings/SetData.h"

int CCryptEngine::DeriveKeyMaterial(const uint8_t* password, uint8_t out[KEY_MATERIAL_BYTES], int32_t count)
{
    if (!password || !out || count < 0) return -1;
    qn::DeriveFirstKey(password, static_cast<std::size_t>(count), out);
    return 0;
}

void CCryptEngine::DeriveFirstKeyMaterial()
{
    qn::SecretString password(g_pSetData->GetPassword());
    DeriveKeyMaterial(reinterpret_cast<const uint8_t*>(password.text.data()), m_keyMaterial,
                      static_cast<int32_t>(password.text.size()));
}

int CCryptEngine::FillRandomBytes(uint8_t* buffer, int32_t count)
{
    if (!buffer || count < 0) return -1;
    return qn::RandomBytes(buffer, static_cast<std::size_t>(count)) ? 0 : -1;
}

int CCryptEngine::PrepareHeader()
{
    m_nHeaderLength = 0;
    m_bStrong = false;
    const int32_t cipher = g_pSetData->GetCipher();
    if (cipher != 0 && cipher != 1) {
        ReportError(ERR_UNKNOWN_CIPHER);
        return -1;
    }
    if (g_pSetData->GetNoPassword() == 1) {
        // The embedded password goes into the file as count and triples;
        // a reader holds 1 to 32 characters.
        std::string password = g_pSetData->GetPassword();
        const std::size_t chars = password.size();
        WipeString(&password);
        if (chars < 1 || chars > qn::MAX_EMBEDDED_PASSWORD_CHARS) {
            ReportError(ERR_EMBEDDED_PASSWORD);
            return -1;
        }
        m_strVersion = qn::VERSION_EMBEDDED_PASSWORD;
        m_nHeaderLength += 1 + static_cast<int64_t>(chars) * (1 + qn::FILLER_BYTES_PER_CHAR);
    } else {
        m_strVersion = qn::VERSION_USER_PASSWORD;
    }
    m_nHeaderLength += qn::VERSION_BYTES;

    m_strCipherCode = cipher == 1 ? "01" : "00";
    m_byKind = qn::KIND_BODY_TAG;
    m_nHeaderLength += qn::CIPHER_CODE_BYTES + 1;

    // Recorded in the files' code page, so that the file restores under
    // the same name on every platform; never one that the reader refuses
    // or restores differently, nor one cut short to fit the length byte.
    std::string extension;
    switch (qn::CheckExtensionToRecord(g_pSetData->GetExtension(), &extension)) {
    case qn::ExtensionCheck::Recordable: break;
    case qn::ExtensionCheck::NotCp932: ReportError(ERR_EXTENSION_NOT_CP932); return -1;
    case qn::ExtensionCheck::TooLong: ReportError(ERR_EXTENSION_TOO_LONG); return -1;
    case qn::ExtensionCheck::NotAllowed: ReportError(ERR_EXTENSION_NOT_ALLOWED); return -1;
    }
    // A file without a password stays in the first versions, whatever the
    // setting: its key is in the file anyway.
    if (g_pSetData->GetNoPassword() != 1 && g_pSetData->GetStrongKey() == 1) return PrepareStrongHeader(extension);
    DeriveFirstKeyMaterial();
    const std::size_t length = extension.size();
    m_pExtField.reset(new (std::nothrow) uint8_t[length + 2]);
    if (!m_pExtField) return -1;
    m_pExtField[0] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(&m_pExtField[1], extension.data(), length);
    m_pExtField[length + 1] = 0;
    m_nExtFieldLength = static_cast<int32_t>(length + 1);
    m_nHeaderLength += m_nExtFieldLength;

    // No file is ever written with an IV that was not freshly drawn.
    if (FillRandomBytes(m_iv, qn::IV_BYTES) != 0) {
        m_pExtField.reset();
        ReportError(ERR_RANDOM_FAILED);
        return -1;
    }
    m_nHeaderLength += qn::IV_BYTES;
    return 0;
}

int CCryptEngine::PrepareStrongHeader(const std::string& recordedExtension)
{
    qn::StrongHeader header;
    header.cipher = m_strCipherCode == "01" ? 1 : 0;
    header.params = qn::StrongKeyWriterParams();
    header.extension = recordedExtension;
    // Never a file that a reader of this version would refuse.
    if (!qn::StrongKeyParamsAllowed(header.params)) {
        ReportError(ERR_UNEXPECTED);
        return -1;
    }
    // Fresh salt and IV for every file: no file is ever written with
    // values that were not freshly drawn.
    if (FillRandomBytes(header.salt, qn::STRONG_SALT_BYTES) != 0 || FillRandomBytes(m_iv, qn::IV_BYTES) != 0) {
        ReportError(ERR_RANDOM_FAILED);
        return -1;
    }
    std::memcpy(header.iv, m_iv, qn::IV_BYTES);
    if (DeriveStrongKey(header.params, header.salt) != 0) return -1;
    // The header, then its tag over it.
    std::vector<uint8_t> bytes = header.Serialise();
    const std::size_t signedLength = bytes.size();
    bytes.resize(signedLength + qn::STRONG_TAG_BYTES);
    qn::StrongHeaderTag(bytes.data(), signedLength, m_strongKey, &bytes[signedLength]);
    m_strVersion = qn::VERSION_STRONG_KEY;
    m_bStrong = true;
    m_strongHeader = std::move(bytes);
    m_nHeaderLength = static_cast<int64_t>(m_strongHeader.size());
    return 0;
}

int CCryptEngine::DeriveStrongKey(const qn::StrongKeyParams& params, const uint8_t* salt)
{
    // The same password bytes as the first version's key.
    qn::SecretString password(g_pSetData->GetPassword());
    const Argon2Result result = qn::DeriveStrongKey(reinterpret_cast<const uint8_t*>(password.text.data()),
                                                    password.text.size(), params, salt, m_strongKey, &m_bStop);
    switch (result) {
    case Argon2Result::Ok: return 0;
    case Argon2Result::Stopped: m_nState.store(ES_CANCELLED); return -1;
    case Argon2Result::NoMemory: ReportError(ERR_NO_MEMORY); return -1;
    case Argon2Result::BadParameters: break;
    }
    // The parameters were checked against the limits before: never expected.
    ReportError(ERR_UNEXPECTED);
    return -1;
}

void CCryptEngine::InitBodyMac(HmacContext* mac)
{
    if (m_bStrong)
        qn::InitStrongBodyMac(mac, m_strongKey, m_strongHeader.data(), m_strongHeader.size());
    else
        qn::InitFirstBodyMac(mac, m_keyMaterial, m_nFileCipher, m_bKeyTag != 0);
}

int CCryptEngine::ComputeHeaderTag(HmacContext* bodyMac)
{
    // The salt was drawn before the output was created, so that a failing
    // random source stops the job before anything exists on disk.
    m_nState.store(ES_FINISHING);
    FinishTag(bodyMac, m_bStrong ? m_strongTag : m_tag);
    return 0;
}

void CCryptEngine::FinishTag(HmacContext* mac, uint8_t* out)
{
    if (m_bStrong)
        qn::FinishStrongTag(mac, m_byPadCount, out);
    else
        qn::FinishFirstTag(mac, m_saltHead, m_saltTail, out);
}

bool CCryptEngine::TagMatches(HmacContext* mac)
{
    uint8_t computed[qn::STRONG_TAG_BYTES];
    FinishTag(mac, computed);
    if (m_bStrong) return ConstantTimeEqual(computed, m_strongTag, qn::STRONG_TAG_BYTES) == 1;
    return ConstantTimeEqual(computed, m_tag, qn::TAG_BYTES) == 1;
}
