// The encryption pass: one plain file into one protected file.
#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/Aes.h"
#include "crypto/AesCbcHmac.h"
#include "crypto/Hmac.h"
#include "engine/CryptEngine.h"
#include "engine/ProtectedFormat.h"
#include "engine/Pipeline.h"
#include "crypto/Secret.h"
#include "engine/StreamIo.h"
#include "platform/Prompt.h"
#include "settings/SetData.h"

int CCryptEngine::BuildFirstHeader(const uint8_t* extField, uint8_t* header, std::size_t* headerLength)
{
    const bool embedded = m_strVersion == qn::VERSION_EMBEDDED_PASSWORD;
    qn::SecretString password;
    uint8_t filler[qn::MAX_EMBEDDED_PASSWORD_CHARS * qn::FILLER_BYTES_PER_CHAR] = {};
    if (embedded) {
        password.text = g_pSetData->GetPassword();
        const std::size_t chars = password.text.size();
        if (chars < 1 || chars > qn::MAX_EMBEDDED_PASSWORD_CHARS) {
            ReportError(ERR_EMBEDDED_PASSWORD);
            return -1;
        }
        if (FillRandomBytes(filler, static_cast<int32_t>(chars * qn::FILLER_BYTES_PER_CHAR)) != 0) {
            ReportError(ERR_RANDOM_FAILED);
            return -1;
        }
    }
    const std::string extension(reinterpret_cast<const char*>(extField + 1), extField[0]);
    *headerLength = qn::BuildFirstHeader(embedded ? &password.text : nullptr, filler, m_strCipherCode == "01" ? 1 : 0,
                                         extension, m_iv, header);
    if (*headerLength == 0) {
        ReportError(ERR_UNEXPECTED);
        return -1;
    }
    return 0;
}

int CCryptEngine::EncryptFile(const std::string& inputPath, const std::string& outputPath)
{
    m_bOutputDone = false;
    // The extension field is released on every path out of the pass. The
    // strong version's header was built whole, with its tag.
    std::unique_ptr<uint8_t[]> extField = std::move(m_pExtField);
    if (!extField && !m_bStrong) return -1;

    qn::File input;
    if (!input.Open(inputPath, qn::File::Mode::ReadExclusive)) {
        qn::ShowSystemErrorFor(inputPath, input.LastError());
        return -1;
    }

    // The first versions' header, with the embedded password when there is
    // one: secret. The strong version's was built whole, with its tag.
    uint8_t header[qn::MAX_FIRST_HEADER_BYTES];
    qn::WipeOnExit wipeHeader(header, sizeof header);
    const uint8_t* headerBytes = header;
    std::size_t headerLength = 0;
    if (m_bStrong) {
        headerBytes = m_strongHeader.data();
        headerLength = m_strongHeader.size();
    } else if (BuildFirstHeader(extField.get(), header, &headerLength) != 0) {
        return -1;
    }
    extField.reset();
    // PrepareHeader placed the tag block after exactly these bytes.
    if (static_cast<int64_t>(headerLength) != m_nHeaderLength) {
        ReportError(ERR_UNEXPECTED);
        return -1;
    }

    // Drawn now rather than after the body, so that a failing random source
    // stops the job before any output exists. (The strong version has its
    // salt in the header.)
    if (!m_bStrong) {
        uint8_t salt[qn::SALT_BYTES];
        if (FillRandomBytes(salt, qn::SALT_BYTES) != 0) {
            ReportError(ERR_RANDOM_FAILED);
            return -1;
        }
        std::memcpy(m_saltHead, salt, 2);
        std::memcpy(m_saltTail, salt + 2, 2);
    }

    qn::TemporaryOutput output;
    // Where the file system allows, the body is stored through a mapping of
    // the output (declared after it: unmapped before the file is dropped).
    qn::MappedOutput mapped(&output);
    AesCbcContext aes;    // secret; set up below
    HmacContext mac;      // secret; set up below
    qn::WipeOnExit wipeAes(&aes, sizeof aes);
    qn::WipeOnExit wipeMac(&mac, sizeof mac);
    // The body the file's size promises; a file that changes meanwhile is
    // still read to its end. The first versions leave room for the tag
    // block before the body; the strong version puts its tag after it.
    const int64_t bodyOffset = m_nHeaderLength + (m_bStrong ? 0 : qn::TAG_BLOCK_BYTES);
    const int64_t expectedBody = (m_nTotal + qn::BLOCK_BYTES - 1) / qn::BLOCK_BYTES * qn::BLOCK_BYTES;
    if (!output.Allocate(static_cast<std::size_t>(std::min<int64_t>(bodyOffset + expectedBody, qn::IO_BUFFER_BYTES)))) {
        ReportError(ERR_NO_MEMORY);
        return -1;
    }
    if (!output.Create(outputPath)) {
        ReportError(ERR_CREATE_FAILED);
        return -1;
    }
    // The space is reserved before any byte is written. The strong version
    // appends its trailer after the body, so it is written, not mapped.
    const qn::MappedOutput::StartResult how =
        m_bStrong ? qn::MappedOutput::StartResult::Write : mapped.Start(bodyOffset, expectedBody);
    if (how == qn::MappedOutput::StartResult::Failed) {
        ReportError(ERR_WRITE_FAILED);
        return -1;
    }
    const bool mapping = how == qn::MappedOutput::StartResult::Mapped;
    // Each step is read into a buffer and encrypted: written through the
    // mapping, encrypted from a buffer of the job's own (the plaintext never
    // touches the output's pages) into its place there; otherwise encrypted
    // in place in a slot. The hash thread feeds the ciphertext to the HMAC
    // and, without the mapping, writes it out. It touches mac and output
    // only for the steps handed to it. Slots are sized one byte past the
    // expected plaintext, so that a small file's first read already meets
    // its end.
    //
    // Where AES-NI and the SHA extensions run AES-CBC and the HMAC in one
    // stitched loop, this thread does both, at about the cost of AES-CBC
    // alone, and the other thread only reads ahead and writes.
    const bool stitched = AesCbcHmacIsStitched();
    qn::HashPipeline pipeline(stitched ? nullptr : &mac, mapping ? nullptr : &output, &m_bStop);
    const bool readAhead = stitched && !mapping;
    if (readAhead) pipeline.ReadAhead([&input](uint8_t* to, std::size_t n) { return input.ReadFull(to, n); });
    // Mapping only: the plaintext of one step, the job's own.
    std::unique_ptr<uint8_t[]> own(mapping ? new (std::nothrow) uint8_t[qn::STEP_BYTES] : nullptr);
    if ((mapping && !own) || !pipeline.Start(m_nTotal + 1, !mapping)) {
        ReportError(ERR_NO_MEMORY);
        return -1;
    }
    const std::size_t stepBytes = mapping ? qn::STEP_BYTES : pipeline.SlotBytes();
    qn::WipeOnExit wipeOwn(own.get(), own ? qn::STEP_BYTES : 0);
    // While a place in the mapping is still to be hashed, its window stays
    // mapped (MappedOutput keeps the window before the current one).
    static_assert(qn::HashPipeline::RING_SLOTS - 1 <= qn::MAP_WINDOW_BYTES / qn::STEP_BYTES,
                  "a step in the hash thread's hands is never unmapped");
    // The tag block reads as zero until it is written after the body.
    static const uint8_t openTagBlock[qn::TAG_BLOCK_BYTES] = {};
    if (!output.Append(headerBytes, headerLength) || (!m_bStrong && !output.Append(openTagBlock, sizeof openTagBlock))) {
        ReportError(ERR_WRITE_FAILED);
        return -1;
    }

    const bool aes256 = m_strCipherCode == "01";
    m_nFileCipher = aes256 ? 1 : 0;
    if (aes256)
        AesCbcInit256(&aes, CipherKey(), m_iv, AES_ENCRYPT);
    else
        AesCbcInit128(&aes, CipherKey(), m_iv, AES_ENCRYPT);
    InitBodyMac(&mac);

    // One CBC chain from the IV; the last step is padded with zero bytes
    // to whole blocks. The pad count follows the bytes actually read, so a
    // file that changed size since the job started still round-trips.
    int64_t lastStep = 0;
    for (bool atEnd = false; !atEnd;) {
        int64_t n = 0;
        uint8_t* plain = readAhead ? pipeline.AcquireRead(&n)
                         : mapping ? (pipeline.WaitForRoom() ? own.get() : nullptr)
                                   : pipeline.Acquire();
        if (!plain) {
            ReportError(ERR_WRITE_FAILED);
            break;
        }
        if (!readAhead) n = input.ReadFull(plain, stepBytes);
        if (n < 0) {
            ReportError(ERR_READ_FAILED);
            break;
        }
        if (n == 0) break;
        // A short read is the end of the file; a file that grows meanwhile
        // is not read further.
        atEnd = n < static_cast<int64_t>(stepBytes);
        // The stop flag is looked at once per step, after the read.
        if (m_bStop.load()) {
            m_nState.store(ES_CANCELLED);
            break;
        }
        const int64_t m = (n + qn::BLOCK_BYTES - 1) / qn::BLOCK_BYTES * qn::BLOCK_BYTES;
        std::memset(plain + n, 0, static_cast<std::size_t>(m - n));
        uint8_t* cipher = plain;
        if (mapping) {
            cipher = mapped.Next(static_cast<std::size_t>(m), [&pipeline] { return pipeline.WaitUntilTaken(); });
        }
        if (!cipher) {
            if (m_bStop.load())
                m_nState.store(ES_CANCELLED);
            else
                ReportError(ERR_WRITE_FAILED);
            break;
        }
        if (stitched)
            AesCbcEncryptHmac(&aes, &mac, cipher, plain, static_cast<int32_t>(m));
        else
            AesCbcProcess(&aes, cipher, plain, static_cast<int32_t>(m));
        pipeline.SubmitAt(cipher, static_cast<std::size_t>(m));
        lastStep = n;
        Advance(m);
    }
    if (m_bStop.load())
        pipeline.Abandon();
    else if (!pipeline.Finish() || (mapping && !mapped.Finish()))
        ReportError(ERR_WRITE_FAILED);
    m_byPadCount = qn::PadCountFor(static_cast<uint64_t>(lastStep));
    input.Close();
    if (m_bStop.load()) return 0;

    ComputeHeaderTag(&mac);
    if (m_bStrong) {
        // Pad count and tag close the file; no seek back.
        if (!output.Append(&m_byPadCount, 1) || !output.Append(m_strongTag, sizeof m_strongTag)) {
            ReportError(ERR_WRITE_FAILED);
            return 0;
        }
        CommitOutput(&output, outputPath);
        return 0;
    }
    uint8_t tagBlock[qn::TAG_BLOCK_BYTES];
    qn::BuildFirstTagBlock(m_saltHead, m_tag, m_saltTail, m_byPadCount, tagBlock);
    if (!output.WriteAt(m_nHeaderLength, tagBlock, sizeof tagBlock)) {
        ReportError(ERR_WRITE_FAILED);
        return 0;
    }
    CommitOutput(&output, outputPath);
    return 0;
}
