// Key material, the header of a new file, and its tag.
#include <cstring>
#include <new>

#include "crypto/Digest.h"
#include "crypto/Hmac.h"
#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ProtectedFormat.h"
#include "platform/Random.h"
#include "settings/SetData.h"

int CCryptEngine::DeriveKeyMaterial(const uint8_t* password, uint8_t out[KEY_MATERIAL_BYTES], int32_t count)
{
    if (!password || !out || count < 0) return -1;
    // One SHA-256 of exactly the password's bytes: no salt, no iteration,
    // no trimming or case folding. The context is wiped by DigestFinal.
    DigestContext ctx;
    DigestInit(&ctx, DIGEST_SHA256);
    DigestUpdate(&ctx, password, static_cast<uint32_t>(count));
    DigestFinal(out, &ctx);
    return 0;
}

int CCryptEngine::FillRandomBytes(uint8_t* buffer, int32_t count)
{
    if (!buffer || count < 0) return -1;
    return qn::RandomBytes(buffer, static_cast<std::size_t>(count)) ? 0 : -1;
}

int CCryptEngine::PrepareHeader()
{
    m_nHeaderLength = 0;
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

int CCryptEngine::ComputeHeaderTag(HmacContext* bodyMac)
{
    // The salt was drawn before the output was created, so that a failing
    // random source stops the job before anything exists on disk.
    m_nState.store(ES_FINISHING);
    FinishTag(bodyMac, m_tag);
    return 0;
}

void CCryptEngine::FinishTag(HmacContext* mac, uint8_t out[20])
{
    HmacSha1Update(mac, m_saltHead, sizeof m_saltHead);
    HmacSha1Update(mac, m_saltTail, sizeof m_saltTail);
    HmacSha1Final(mac, out);
}

bool CCryptEngine::TagMatches(HmacContext* mac)
{
    uint8_t computed[qn::TAG_BYTES];
    FinishTag(mac, computed);
    return ConstantTimeEqual(computed, m_tag, sizeof computed) == 1;
}
