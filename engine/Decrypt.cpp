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
#include "crypto/Secret.h"
#include "engine/StreamIo.h"
#include "platform/FileText.h"
#include "platform/Prompt.h"
#include "settings/SetData.h"

namespace {

// An open protected file as the source of its header.
class FileHeaderSource : public qn::HeaderSource {
public:
    explicit FileHeaderSource(qn::File& file) : m_file(file) {}
    Got Read(void* to, std::size_t n) override
    {
        const int64_t got = m_file.ReadFull(to, n);
        if (got < 0) return Got::Error;
        if (static_cast<std::size_t>(got) == n) return Got::Whole;
        return got == 0 ? Got::Nothing : Got::Partial;
    }
    bool ReadAt(int64_t offset, void* to, std::size_t n) override
    {
        return m_file.Seek(offset) && m_file.ReadFull(to, n) == static_cast<int64_t>(n);
    }

private:
    qn::File& m_file;
};

}  // namespace

int CCryptEngine::ReadHeader(const std::string& inputPath)
{
    qn::File input;
    if (!input.Open(inputPath, qn::File::Mode::ReadExclusive)) {
        qn::ShowSystemErrorFor(inputPath, input.LastError());
        return -1;
    }
    m_bStrong = false;
    FileHeaderSource source(input);
    qn::ProtectedHeader header;
    bool passwordGiven = false;
    {
        qn::SecretString given(g_pSetData->GetPassword());
        passwordGiven = !given.text.empty();
    }
    const qn::HeaderRead read = qn::ReadProtectedHeader(source, m_nTotal, passwordGiven, &header);
    m_nHeaderLength = header.headerLength;
    switch (read) {
    case qn::HeaderRead::Ok: break;
    case qn::HeaderRead::ReadFailed: ReportError(ERR_READ_FAILED); return -1;
    case qn::HeaderRead::NotValid:
    case qn::HeaderRead::PasswordNotWanted: return -2;
    case qn::HeaderRead::Unsupported: ReportError(ERR_UNSUPPORTED_PARAMETERS); return -1;
    }
    input.Close();
    if (header.strong) return AcceptStrongHeader(header);

    // The header is accepted: only now does it change the engine and the
    // job record.
    m_strVersion = header.version;
    m_nFileCipher = header.cipher;
    m_bKeyTag = header.keyTag ? 1 : 0;
    std::memcpy(m_iv, header.iv, sizeof m_iv);
    std::memcpy(m_saltHead, header.saltHead, sizeof m_saltHead);
    std::memcpy(m_tag, header.tag, sizeof m_tag);
    std::memcpy(m_saltTail, header.saltTail, sizeof m_saltTail);
    m_byPadCount = header.padCount;
    if (header.embedded) g_pSetData->SetPassword(header.embeddedPassword.text);
    DeriveFirstKeyMaterial();
    g_pSetData->SetExtension(header.processExtension);
    return 0;
}

int CCryptEngine::AcceptStrongHeader(qn::ProtectedHeader& header)
{
    if (DeriveStrongKey(header.params, header.strongSalt) != 0) return -1;
    if (!qn::StrongHeaderTagMatches(header, m_strongKey)) {
        ReportError(ERR_WRONG_PASSWORD);
        return -1;
    }
    // The password is proven; what is wrong from here is damage.
    if (!qn::StrongPadCountValid(header)) {
        ReportError(ERR_DATA_DAMAGED);
        return -1;
    }

    // The header is accepted: only now does it change the engine and the
    // job record. From here the file's length counts to the body's end.
    m_bStrong = true;
    m_strVersion = header.version;
    m_nFileCipher = header.cipher;
    m_bKeyTag = 0;
    std::memcpy(m_iv, header.iv, qn::IV_BYTES);
    m_byPadCount = header.padCount;
    std::memcpy(m_strongTag, header.strongTag, sizeof m_strongTag);
    m_strongHeader = std::move(header.strongHeader);
    m_nHeaderLength = static_cast<int64_t>(m_strongHeader.size());
    m_nTotal = m_nHeaderLength + header.bodyLength;
    g_pSetData->SetExtension(header.processExtension);
    return 0;
}

int CCryptEngine::VerifyTag(const std::string& inputPath)
{
    HmacContext mac;
    qn::WipeOnExit wipeMac(&mac, sizeof mac);
    // Kind 2: the tag proves the password and says nothing of the body.
    InitBodyMac(&mac);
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
        // The body's one check, over the very bytes decrypted here: no
        // plaintext reaches the output path unless it matches, and a body
        // that changes while it is read cannot pass one check and be
        // decrypted from other bytes.
        if (!TagMatches(&mac)) {
            ReportError(TagMismatchCode());
            return 0;
        }
    }
    // Every byte is checked: only now is a file at the output path asked
    // about, and the answer names the file already written.
    std::string finalPath = outputPath;
    if (!SettleOutput(&output, &finalPath)) return 0;
    CommitOutput(&output, finalPath);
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
