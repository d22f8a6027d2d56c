// The reading side: the header reader, the tag check and the decryption
// pass.
#include <cstring>
#include <new>

#include "crypto/Aes.h"
#include "crypto/AesCbcHmac.h"
#include "crypto/Hmac.h"
#include "crypto/Wipe.h"
#include "engine/BodyCopy.h"
#include "engine/CryptEngine.h"
#include "engine/ProtectedFormat.h"
#include "engine/Pipeline.h"
#include "engine/Secret.h"
#include "engine/StreamIo.h"
#include "platform/FileText.h"
#include "platform/Prompt.h"
#include "settings/SetData.h"

int CCryptEngine::ReadHeader(const std::string& inputPath)
{
    qn::File input;
    if (!input.Open(inputPath, qn::File::Mode::ReadExclusive)) {
        qn::ShowSystemErrorFor(inputPath, input.LastError());
        return -1;
    }
    m_nHeaderLength = 0;

    // Each field is read whole. Outcomes of one read: the field, a read
    // error, or the end of the file inside the header; the last two are
    // ERR_READ_FAILED, except where a partial field is refused as not valid.
    enum class Got { Whole, Partial, Nothing, Error };
    auto readField = [&](void* field, std::size_t n) {
        const int64_t got = input.ReadFull(field, n);
        if (got < 0) return Got::Error;
        m_nHeaderLength += got;
        if (static_cast<std::size_t>(got) == n) return Got::Whole;
        return got == 0 ? Got::Nothing : Got::Partial;
    };
    auto failed = [&]() {
        ReportError(ERR_READ_FAILED);
        return -1;
    };

    m_bStrong = false;
    uint8_t version[qn::VERSION_BYTES];
    Got got = readField(version, sizeof version);
    if (got == Got::Error || got == Got::Nothing) return failed();
    if (got == Got::Whole && std::memcmp(version, qn::VERSION_STRONG_KEY, 4) == 0) return ReadStrongHeader(input, version);
    // A shorter read cannot match either version.
    const bool embedded = got == Got::Whole && std::memcmp(version, qn::VERSION_EMBEDDED_PASSWORD, 4) == 0;
    if (got == Got::Partial || (!embedded && std::memcmp(version, qn::VERSION_USER_PASSWORD, 4) != 0)) return -2;

    qn::SecretString embeddedPassword;
    if (embedded) {
        uint8_t count = 0;
        if (readField(&count, 1) != Got::Whole) return failed();
        if (count == 0 || count > qn::MAX_EMBEDDED_PASSWORD_CHARS) return -2;
        {
            // A password must not be given for a file made without one.
            qn::SecretString given(g_pSetData->GetPassword());
            if (!given.text.empty()) return -2;
        }
        uint8_t triples[3 * qn::MAX_EMBEDDED_PASSWORD_CHARS];  // secret
        qn::WipeOnExit wipeTriples(triples, sizeof triples);
        got = readField(triples, 3u * count);
        if (got == Got::Error || got == Got::Nothing) return failed();
        if (got == Got::Partial) return -2;
        // Sized once: growing it would free partial copies unwiped.
        embeddedPassword.text.assign(count, '\0');
        for (int i = 0; i < count; ++i) embeddedPassword.text[i] = static_cast<char>(triples[3 * i]);
    }

    uint8_t code[qn::CIPHER_CODE_BYTES];
    uint8_t kind = 0;
    uint8_t extensionLength = 0;
    if (readField(code, sizeof code) != Got::Whole) return failed();
    if (code[0] != '0' || (code[1] != '0' && code[1] != '1')) return -2;
    if (readField(&kind, 1) != Got::Whole) return failed();
    if (kind != qn::KIND_BODY_TAG && kind != qn::KIND_KEY_TAG) return -2;
    if (readField(&extensionLength, 1) != Got::Whole) return failed();
    std::string extension(extensionLength, '\0');
    if (extensionLength > 0 && readField(&extension[0], extensionLength) != Got::Whole) return failed();
    // The extension becomes part of the output path: it must name a file
    // in the output folder and nothing else.
    if (!qn::IsSafeRecordedExtension(extension, qn::RecordedExtensionCodePage())) return -2;
    // Recorded in CP932; bytes that are no CP932 text are damaged data.
    std::string processExtension;
    if (!qn::FromFileText(extension, &processExtension)) return -2;

    uint8_t iv[qn::IV_BYTES];
    uint8_t saltHead[2];
    uint8_t tag[qn::TAG_BYTES];
    uint8_t saltTail[2];
    uint8_t padCount = 0;
    if (readField(iv, sizeof iv) != Got::Whole || readField(saltHead, sizeof saltHead) != Got::Whole
        || readField(tag, sizeof tag) != Got::Whole || readField(saltTail, sizeof saltTail) != Got::Whole
        || readField(&padCount, 1) != Got::Whole) {
        return failed();
    }
    input.Close();

    // The body runs to the end of the file in whole blocks. For kind 1 the
    // pad count is taken from the last block, so it is below 16, and an
    // empty body has none. Kind 2 does not use it.
    const int64_t bodyLength = m_nTotal - m_nHeaderLength;
    if (bodyLength < 0 || bodyLength % qn::BLOCK_BYTES != 0) return -2;
    if (kind == qn::KIND_BODY_TAG && (padCount >= qn::BLOCK_BYTES || (bodyLength == 0 && padCount != 0))) {
        return -2;
    }

    // The header is accepted: only now does it change the engine and the
    // job record.
    m_strVersion.assign(reinterpret_cast<const char*>(version), sizeof version);
    m_nFileCipher = code[1] == '1' ? 1 : 0;
    m_bKeyTag = kind == qn::KIND_KEY_TAG ? 1 : 0;
    std::memcpy(m_iv, iv, sizeof iv);
    std::memcpy(m_saltHead, saltHead, sizeof saltHead);
    std::memcpy(m_tag, tag, sizeof tag);
    std::memcpy(m_saltTail, saltTail, sizeof saltTail);
    m_byPadCount = padCount;
    if (embedded) g_pSetData->SetPassword(embeddedPassword.text);
    DeriveFirstKeyMaterial();
    g_pSetData->SetExtension(processExtension);
    return 0;
}

int CCryptEngine::ReadStrongHeader(qn::File& input, const uint8_t version[4])
{
    // Every check that needs no key comes first, so that a hostile file is
    // refused at once, without the key's memory and time. The header is
    // read once; its tag is computed over the very bytes parsed here.
    const int64_t fileLength = m_nTotal;
    if (fileLength < qn::STRONG_MIN_FILE_BYTES) return -2;
    std::vector<uint8_t> bytes(qn::STRONG_FIXED_BYTES);
    std::memcpy(bytes.data(), version, qn::VERSION_BYTES);
    auto readAll = [&input](uint8_t* to, std::size_t n) { return input.ReadFull(to, n) == static_cast<int64_t>(n); };
    auto failed = [&]() {
        ReportError(ERR_READ_FAILED);
        return -1;
    };
    if (!readAll(bytes.data() + qn::VERSION_BYTES, qn::STRONG_FIXED_BYTES - qn::VERSION_BYTES)) return failed();
    qn::StrongHeader header;
    std::size_t extensionLength = 0;
    switch (header.ParseFixed(bytes.data(), &extensionLength)) {
    case qn::StrongHeader::Parsed::Ok: break;
    case qn::StrongHeader::Parsed::NotValid: return -2;
    case qn::StrongHeader::Parsed::Unsupported: ReportError(ERR_UNSUPPORTED_PARAMETERS); return -1;
    }
    // Header, its tag, whole blocks of body, pad count and tag.
    const int64_t bodyLength = fileLength - qn::STRONG_MIN_FILE_BYTES - static_cast<int64_t>(extensionLength);
    if (bodyLength < 0 || bodyLength % qn::BLOCK_BYTES != 0) return -2;

    const std::size_t signedLength = qn::STRONG_FIXED_BYTES + extensionLength + qn::IV_BYTES;
    bytes.resize(signedLength + qn::STRONG_TAG_BYTES);
    if (!readAll(bytes.data() + qn::STRONG_FIXED_BYTES, bytes.size() - qn::STRONG_FIXED_BYTES)) return failed();
    header.ParseRest(bytes.data() + qn::STRONG_FIXED_BYTES, extensionLength);
    // The extension by the first version's rules: it becomes part of the
    // output path, and it is CP932 text.
    std::string processExtension;
    if (!qn::IsSafeRecordedExtension(header.extension, qn::RecordedExtensionCodePage())
        || !qn::FromFileText(header.extension, &processExtension)) {
        return -2;
    }
    uint8_t trailer[qn::STRONG_TRAILER_BYTES];
    if (!input.Seek(fileLength - qn::STRONG_TRAILER_BYTES) || !readAll(trailer, sizeof trailer)) return failed();
    input.Close();

    if (DeriveStrongKey(header.params, header.salt) != 0) return -1;
    uint8_t headerTag[qn::STRONG_TAG_BYTES];
    StrongHeaderTag(bytes.data(), signedLength, headerTag);
    if (ConstantTimeEqual(headerTag, &bytes[signedLength], sizeof headerTag) != 1) {
        ReportError(ERR_WRONG_PASSWORD);
        return -1;
    }
    // The password is proven; what is wrong from here is damage.
    const uint8_t padCount = trailer[0];
    if (padCount >= qn::BLOCK_BYTES || padCount > bodyLength) {
        ReportError(ERR_DATA_DAMAGED);
        return -1;
    }

    // The header is accepted: only now does it change the engine and the
    // job record. From here the file's length counts to the body's end.
    m_bStrong = true;
    m_strVersion.assign(reinterpret_cast<const char*>(version), qn::VERSION_BYTES);
    m_nFileCipher = header.cipher;
    m_bKeyTag = 0;
    std::memcpy(m_iv, header.iv, qn::IV_BYTES);
    m_byPadCount = padCount;
    std::memcpy(m_strongTag, trailer + 1, sizeof m_strongTag);
    m_strongHeader = std::move(bytes);
    m_nHeaderLength = static_cast<int64_t>(m_strongHeader.size());
    m_nTotal = fileLength - qn::STRONG_TRAILER_BYTES;
    g_pSetData->SetExtension(processExtension);
    return 0;
}

int CCryptEngine::VerifyTag(const std::string& inputPath)
{
    const int keyLength = KeyLength(m_nFileCipher);
    HmacContext mac;
    qn::WipeOnExit wipeMac(&mac, sizeof mac);
    InitBodyMac(&mac);
    // Kind 2: the tag proves the password and says nothing of the body.
    if (m_bKeyTag) HmacUpdate(&mac, m_keyMaterial, static_cast<uint32_t>(keyLength));
    // Kind 1: the body is streamed through the HMAC, read on this thread
    // and hashed on the hash thread; memory does not grow with the file. A
    // stream job keeps a copy of the body, of either kind, as it is read.
    if (!m_bKeyTag || m_pPlainStream) {
        qn::File input;
        if (!input.Open(inputPath, qn::File::Mode::ReadExclusive)) {
            qn::ShowSystemErrorFor(inputPath, input.LastError());
            return -1;
        }
        const int64_t bodyLength = m_nTotal - m_nHeaderLength;
        auto copyFailed = [&]() {
            qn::ShowSystemErrorFor(m_pBodyCopy->Folder(), m_pBodyCopy->LastError());
            return -1;
        };
        if (m_pPlainStream) {
            m_pBodyCopy.reset(new qn::BodyCopy);
            if (!m_pBodyCopy->Begin(bodyLength)) return copyFailed();
        }
        qn::HashPipeline pipeline(m_bKeyTag ? nullptr : &mac, nullptr, &m_bStop);
        if (!pipeline.Start(bodyLength)) return -1;
        if (!input.Seek(m_nHeaderLength)) {
            ReportError(ERR_READ_FAILED);
            return -1;
        }
        for (int64_t left = bodyLength; left > 0;) {
            // Nothing has been written yet: a stop ends the job here.
            if (m_bStop.load()) {
                m_nState.store(ES_CANCELLED);
                return -1;
            }
            const std::size_t want =
                left < static_cast<int64_t>(qn::STEP_BYTES) ? static_cast<std::size_t>(left) : qn::STEP_BYTES;
            uint8_t* slot = pipeline.Acquire();
            if (!slot) {  // stopped while waiting for room
                m_nState.store(ES_CANCELLED);
                return -1;
            }
            // A read error, or a file that ended before the body it had.
            if (input.ReadFull(slot, want) != static_cast<int64_t>(want)) {
                ReportError(ERR_READ_FAILED);
                return -1;
            }
            if (m_pBodyCopy && !m_pBodyCopy->Append(slot, want)) return copyFailed();
            pipeline.Submit(want);
            left -= static_cast<int64_t>(want);
        }
        pipeline.Finish();
        if (m_pBodyCopy && !m_pBodyCopy->Rewind()) return copyFailed();
    }
    if (!TagMatches(&mac)) {
        ReportError(TagMismatchCode());
        return -1;
    }
    return 0;
}

template <typename Read, typename Write>
int64_t CCryptEngine::DecryptSteps(qn::HashPipeline& pipeline, AesCbcContext& aes, HmacContext* stitchMac,
                                   uint8_t* plain, Read read, Write write)
{
    // From here m_nTotal is the body length, the base of the percentage.
    m_nTotal -= m_nHeaderLength;
    const int64_t bodyLength = m_nTotal;
    int64_t bodyRead = 0;
    // Only the body whose tag was checked is read, however the file has
    // grown since. With stitchMac, the pipeline reads ahead (bounded the
    // same way by the caller) and writes what this thread decrypts.
    while (bodyRead < bodyLength) {
        const int64_t left = bodyLength - bodyRead;
        const std::size_t want =
            left < static_cast<int64_t>(qn::STEP_BYTES) ? static_cast<std::size_t>(left) : qn::STEP_BYTES;
        int64_t n = 0;
        uint8_t* slot = stitchMac ? pipeline.AcquireRead(&n) : pipeline.Acquire();
        if (!slot) {
            ReportError(ERR_WRITE_FAILED);
            break;
        }
        if (!stitchMac) n = read(slot, want);
        if (n < 0) {
            ReportError(ERR_READ_FAILED);
            break;
        }
        if (n == 0) break;  // the file has shrunk: reported by the caller
        // The stop flag is looked at once per step, after the read.
        if (m_bStop.load()) {
            m_nState.store(ES_CANCELLED);
            break;
        }
        // Steps hold whole blocks up to the body's end; a partial block
        // means the file has shrunk since its header was read.
        if (n % qn::BLOCK_BYTES != 0) {
            ReportError(ERR_READ_FAILED);
            break;
        }
        if (stitchMac) {
            AesCbcDecryptHmac(&aes, stitchMac, slot, slot, static_cast<int32_t>(n));
        } else {
            pipeline.Submit(static_cast<std::size_t>(n));
            AesCbcProcess(&aes, plain, slot, static_cast<int32_t>(n));
        }
        bodyRead += n;
        int64_t keep = n;
        if (!m_bKeyTag) {
            if (bodyRead == bodyLength) keep -= m_byPadCount;
        } else {
            // Kind 2 drops every zero byte, the plaintext's own included.
            keep = 0;
            for (int64_t i = 0; i < n; ++i) {
                if (plain[i] != 0) plain[keep++] = plain[i];
            }
            m_nTotal -= n - keep;
        }
        if (stitchMac) {
            pipeline.Submit(static_cast<std::size_t>(keep));
        } else if (!write(plain, static_cast<std::size_t>(keep))) {
            ReportError(ERR_WRITE_FAILED);
            break;
        }
        Advance(keep);
    }
    return bodyRead;
}

namespace {

void InitCipher(AesCbcContext* aes, int32_t cipher, const uint8_t* keyMaterial, const uint8_t* iv)
{
    if (cipher == 1)
        AesCbcInit256(aes, keyMaterial, iv, AES_DECRYPT);
    else
        AesCbcInit128(aes, keyMaterial, iv, AES_DECRYPT);
}

}  // namespace

int CCryptEngine::DecryptFile(const std::string& inputPath, const std::string& outputPath)
{
    m_bOutputDone = false;
    qn::File input;
    if (!input.Open(inputPath, qn::File::Mode::ReadExclusive)) {
        qn::ShowSystemErrorFor(inputPath, input.LastError());
        return -1;
    }
    qn::TemporaryOutput output;
    AesCbcContext aes;  // secret; set up below
    HmacContext mac;    // secret; set up below
    qn::WipeOnExit wipeAes(&aes, sizeof aes);
    qn::WipeOnExit wipeMac(&mac, sizeof mac);
    // Each step of ciphertext is read into a slot and handed to the hash
    // thread, then decrypted from the same slot while it is hashed: the tag
    // checked at the end is over the very bytes decrypted. Kind 2 has no
    // body tag, so nothing is hashed. Where AES-NI and the SHA extensions
    // stitch the two, this thread hashes and decrypts each step in place in
    // one call, and the other thread reads the steps ahead and writes them.
    const bool stitched = !m_bKeyTag && AesCbcHmacIsStitched();
    qn::HashPipeline pipeline(m_bKeyTag || stitched ? nullptr : &mac, stitched ? &output : nullptr, &m_bStop);
    const int64_t bodyLength = m_nTotal - m_nHeaderLength;
    if (!input.Seek(m_nHeaderLength)) {
        ReportError(ERR_READ_FAILED);
        return 0;
    }
    // Only the body whose tag was checked is read, however the file has
    // grown since.
    int64_t unread = bodyLength;
    if (stitched) {
        pipeline.ReadAhead([&input, &unread](uint8_t* to, std::size_t n) {
            const int64_t got = input.ReadFull(to, unread < static_cast<int64_t>(n) ? static_cast<std::size_t>(unread) : n);
            if (got > 0) unread -= got;
            return got;
        });
    }
    // The buffers are sized to the body, one step at most.
    const bool started = pipeline.Start(bodyLength);
    // Stitched, each step is decrypted in place in its slot: no buffer of
    // plaintext besides.
    const std::size_t plainBytes = stitched ? 0 : pipeline.SlotBytes();
    std::unique_ptr<uint8_t[]> plain(started && !stitched ? new (std::nothrow) uint8_t[plainBytes] : nullptr);
    if (!started || (!stitched && !plain) || !output.Allocate(pipeline.SlotBytes())) {
        ReportError(ERR_DECRYPT_FAILED);
        return -1;
    }
    qn::WipeOnExit wipePlain(plain.get(), plainBytes);
    if (!output.Create(outputPath)) {
        ReportError(ERR_CREATE_FAILED);
        return -1;
    }

    InitCipher(&aes, m_nFileCipher, CipherKey(), m_iv);
    InitBodyMac(&mac);
    const int64_t bodyRead = DecryptSteps(
        pipeline, aes, stitched ? &mac : nullptr, plain.get(),
        [&](void* to, std::size_t n) { return input.ReadFull(to, n); },
        [&](const void* from, std::size_t n) { return output.Append(from, n); });
    // The other thread may still be reading: it ends before the input closes.
    if (m_bStop.load()) {
        pipeline.Abandon();
        return 0;
    }
    const bool written = pipeline.Finish();
    input.Close();
    if (!written) {
        ReportError(ERR_WRITE_FAILED);
        return 0;
    }
    if (bodyRead != bodyLength) {
        ReportError(ERR_READ_FAILED);
        return 0;
    }
    if (!m_bKeyTag) {
        // The tag is checked again over the very bytes decrypted here, so
        // no plaintext reaches the output path from a body that changed
        // after VerifyTag. (The strong version has no first check: its
        // header tag proved the password, and this is the body's check.)
        if (!TagMatches(&mac)) {
            ReportError(TagMismatchCode());
            return 0;
        }
    }
    CommitOutput(&output, outputPath);
    return 0;
}

int CCryptEngine::DecryptToStream()
{
    m_bOutputDone = false;
    AesCbcContext aes;  // secret; set up below
    qn::WipeOnExit wipeAes(&aes, sizeof aes);
    // The copy was checked as it was made: nothing to hash again.
    qn::HashPipeline pipeline(nullptr, nullptr, &m_bStop);
    // The buffers are sized to the body, one step at most.
    const int64_t bodyLength = m_nTotal - m_nHeaderLength;
    const bool started = m_pBodyCopy && pipeline.Start(bodyLength);
    const std::size_t plainBytes = pipeline.SlotBytes();
    std::unique_ptr<uint8_t[]> plain(started ? new (std::nothrow) uint8_t[plainBytes] : nullptr);
    if (!plain) {
        ReportError(ERR_DECRYPT_FAILED);
        return -1;
    }
    qn::WipeOnExit wipePlain(plain.get(), plainBytes);
    InitCipher(&aes, m_nFileCipher, CipherKey(), m_iv);
    const int64_t bodyRead = DecryptSteps(
        pipeline, aes, nullptr, plain.get(), [&](void* to, std::size_t n) { return m_pBodyCopy->ReadFull(to, n); },
        [&](const void* from, std::size_t n) { return m_pPlainStream->Write(from, n); });
    pipeline.Finish();
    if (m_bStop.load()) return 0;
    if (bodyRead != bodyLength) {
        ReportError(ERR_READ_FAILED);
        return 0;
    }
    m_bOutputDone = true;
    return 0;
}
