// CCryptEngine: the object that carries out one job, encrypting one plain
// file into a protected file or decrypting one protected file (the layout is
// docs/FORMAT.md). Everything the job needs comes from the job record
// g_pSetData; the engine reaches the user only through qn::CurrentPrompt().
//
// Threads: the job runs on one thread (a worker in window mode, the main
// thread in command-line mode). Only m_nState, m_nPercent and m_bStop are
// touched by the progress window's thread too; they are atomics. No other
// field is shared. While a pass or the tag check runs, its hash thread
// (engine/Pipeline.h) touches only that pass's HMAC context, ring slots and
// output file, and is joined before the pass returns.
//
// Secret: m_keyMaterial (wiped when the engine is destroyed) and, while a
// pass runs, the cipher and HMAC contexts and the plaintext buffers of the
// pass (wiped before the pass returns).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AesCbcContext;
struct HmacContext;
namespace qn {
class TemporaryOutput;
class HashPipeline;
class BodyCopy;
class File;
struct StrongKeyParams;
struct ProtectedHeader;

// Where a decryption can send the plain file instead of an output file: a
// stream whose bytes cannot be taken back once written (standard output).
class PlainStream {
public:
    virtual ~PlainStream() = default;
    // Writes all n bytes, or returns false.
    virtual bool Write(const void* data, std::size_t n) = 0;
    // What messages call it, in place of an output path.
    virtual std::string Name() const = 0;
};
}

enum EngineState : int32_t {
    ES_IDLE = 0,
    ES_CANCELLED = 1,  // end state: a stop request was seen
    ES_STOPPED = 3,    // end state: an error, or a declined overwrite
    ES_PREPARING = 4,
    ES_RUNNING = 5,
    ES_FINISHED = 6,   // end state: the output file is complete and in place
    ES_VERIFYING = 7,
    ES_FINISHING = 8,
};

// The error codes of the error dialog; GetErrorText (engine/ErrorText.h)
// gives their texts.
enum : int32_t {
    ERR_ENCRYPT_FAILED = 32785,    // 0x8011 an encryption buffer could not be allocated
    ERR_FILE_NOT_FOUND = 32786,    // 0x8012 the input's status could not be read
    ERR_CREATE_FAILED = 32787,     // 0x8013 the output file could not be created
    ERR_WRITE_FAILED = 32788,      // 0x8014 writing the output failed
    ERR_READ_FAILED = 32789,       // 0x8015 reading the input failed, or it ended too early
    ERR_PASSWORD_OR_DATA = 32790,  // 0x8016 header not valid, wrong password, or damaged data
    ERR_FILE_LOCKED = 32791,       // 0x8017 an existing output file cannot be replaced
    ERR_DECRYPT_FAILED = 32792,    // 0x8018 a decryption buffer could not be allocated
    ERR_NO_MEMORY = 32793,         // 0x8019 the buffers of the encryption pass could not be allocated
};

// Failures that have no code of their own in the dialog's table. They are
// reported like the others, so the job stops with one dialog, and the dialog
// shows the general text for them.
enum : int32_t {
    ERR_RANDOM_FAILED = 0x8020,       // the random source failed (IV, salt, filler bytes)
    ERR_UNKNOWN_CIPHER = 0x8021,      // the job record's cipher is neither 0 nor 1
    ERR_EXTENSION_TOO_LONG = 0x8022,  // an extension of more than 255 bytes
    ERR_EMBEDDED_PASSWORD = 0x8023,   // no user password, and no 1 to 32 bytes to embed
    ERR_UNEXPECTED = 0x8024,          // anything else that ended a job (never expected)
    ERR_EXTENSION_NOT_CP932 = 0x8025, // an extension that the files' code page cannot hold
    ERR_EXTENSION_NOT_ALLOWED = 0x8026, // an extension that the reader would refuse
    // The strong version tells a wrong password from damage, and names key
    // parameters beyond what this version reads.
    ERR_WRONG_PASSWORD = 0x8027,      // the header tag differs: the password is wrong
    ERR_DATA_DAMAGED = 0x8028,        // the header is proven, the rest differs
    ERR_UNSUPPORTED_PARAMETERS = 0x8029, // key parameters beyond this version's limits
};

constexpr int KEY_MATERIAL_BYTES = 32;
// Argon2id's output for the strong version: AES key, then the tags' key.
constexpr int STRONG_KEY_MATERIAL_BYTES = 64;

class CCryptEngine {
public:
    CCryptEngine();
    ~CCryptEngine();
    CCryptEngine(const CCryptEngine&) = delete;
    CCryptEngine& operator=(const CCryptEngine&) = delete;

    // Observed and steered from the progress window's thread.
    int32_t GetState() const { return m_nState.load(); }
    void SetState(int32_t state) { m_nState.store(state); }
    int32_t GetPercent() const { return m_nPercent.load(); }
    void RequestStop() { m_bStop.store(1); }

    // Adds count to the bytes processed and recomputes the percentage:
    // processed / (total / 100), or 100 when the total is below 100.
    void Advance(int64_t count);
    // Shows the error dialog for code, then sets ES_STOPPED and the stop
    // flag; does nothing once the stop flag is set (one dialog per job).
    void ReportError(int32_t code);

    // Key material, header and tag.
    // 0; -1 when password or out is missing or count is negative.
    int DeriveKeyMaterial(const uint8_t* password, uint8_t out[KEY_MATERIAL_BYTES], int32_t count);
    // 0; -1 when the buffer is missing or the random source failed.
    int FillRandomBytes(uint8_t* buffer, int32_t count);
    // 0; -1 when the job cannot be written (reported, except a failed
    // allocation): unknown cipher, extension that cannot be recorded,
    // nothing to embed, random source failed.
    int PrepareHeader();
    // Finishes the tag of a body whose ciphertext has been fed to bodyMac:
    // appends the salt (m_saltHead, m_saltTail), enters ES_FINISHING and
    // writes the result into m_tag. 0. The strong version appends the pad
    // count instead and writes m_strongTag.
    int ComputeHeaderTag(HmacContext* bodyMac);

    // The passes. Each writes a temporary file beside outputPath and moves
    // it onto outputPath only when it is complete; on a stop or an error
    // the temporary file is removed. 0 when the pass ran to its end
    // (finished, cancelled or stopped by a reported error); -1 when it
    // could not begin.
    int EncryptFile(const std::string& inputPath, const std::string& outputPath);
    // 0 header accepted; -1 failure already shown (system error text or
    // ERR_READ_FAILED); -2 header not valid, nothing shown.
    int ReadHeader(const std::string& inputPath);
    // 0 the tag matches; -1 otherwise (shown, except a failed allocation).
    int VerifyTag(const std::string& inputPath);
    // A decryption asks about a file at outputPath only once its tag has
    // matched, and then writes to the path the answer gives (SettleOutput).
    int DecryptFile(const std::string& inputPath, const std::string& outputPath);

    // Sends the plain file of a decryption to stream (not owned; it must
    // outlive the job) instead of an output file; no output path is built
    // and nothing is asked. The body is checked and kept in a private copy
    // first, and only that copy is decrypted, so that every byte written is
    // one the tag check saw. An encryption job refuses a stream.
    void SetPlainStream(qn::PlainStream* stream) { m_pPlainStream = stream; }

    // The one entry: runs the job of g_pSetData. Always ends in an end
    // state. 0 the job ran through its pass; -1 it ended before the pass.
    int RunJob();
    // 0 go on; 1 do not go on; -1 an existing file cannot be replaced.
    int ResolveExistingOutput(const std::string& path);

private:
    friend class CryptEngineTestAccess;

    int RunJobSteps();
    // Leaves a job that did not finish in an end state.
    void EndUnfinished();
    // Asks about a file at *outputPath (ResolveExistingOutput) and makes
    // *outputPath the path the output goes to: the picked one, when another
    // was picked, which output (when not null: a file written already)
    // then moves to. False when the job goes no further (a stop, declined,
    // a file that cannot be replaced: shown, or the move failed: reported).
    bool SettleOutput(qn::TemporaryOutput* output, std::string* outputPath);
    // True when the file at path may be replaced by this job's output.
    bool CanReplaceExistingFile(const std::string& path);
    // Appends what follows the body in the tag's message (the salt, or the
    // strong version's pad count) and writes the tag into out (20 or 32
    // bytes).
    void FinishTag(HmacContext* mac, uint8_t* out);
    // Finishes a tag and compares it with the file's in constant time.
    bool TagMatches(HmacContext* mac);
    // Sets up the body tag's HMAC for the file of the job; the strong
    // version's message starts with the header and its tag.
    void InitBodyMac(HmacContext* mac);
    // The error of a body tag that differs.
    int32_t TagMismatchCode() const { return m_bStrong ? int32_t{ERR_DATA_DAMAGED} : int32_t{ERR_PASSWORD_OR_DATA}; }
    // The AES key's bytes (16 or 32 are used).
    const uint8_t* CipherKey() const { return m_bStrong ? m_strongKey : m_keyMaterial; }
    // Argon2id of the job's password into m_strongKey; the stop flag ends
    // it. 0; -1 stopped (ES_CANCELLED) or failed (reported).
    int DeriveStrongKey(const qn::StrongKeyParams& params, const uint8_t* salt);
    // The strong version's header once read: derives the key, checks the
    // header tag and the pad count; the results of ReadHeader.
    int AcceptStrongHeader(qn::ProtectedHeader& header);
    // The first versions' key material from the job's password (the one
    // typed, or the embedded one once the header gave it); the strong
    // version never has it.
    void DeriveFirstKeyMaterial();
    // Builds the strong version's header and derives its key.
    int PrepareStrongHeader(const std::string& recordedExtension);
    // The first versions' header before the tag block into header
    // (MAX_FIRST_HEADER_BYTES); -1 after reporting an error.
    int BuildFirstHeader(const uint8_t* extField, uint8_t* header, std::size_t* headerLength);
    // Moves a complete temporary output onto outputPath, unless a stop came
    // first; reports a failure. Sets m_bOutputDone when the file is in place.
    void CommitOutput(qn::TemporaryOutput* output, const std::string& outputPath);
    // The decryption of the stream job: from the checked copy to the stream.
    int DecryptToStream();
    // The decryption loop of both kinds of output: takes the body from read
    // in steps and writes the plain bytes to write; reports what fails.
    // Returns the body bytes read.
    // With stitchMac, each step is hashed into it and decrypted in one
    // stitched call on this thread; otherwise the pipeline hashes.
    template <typename Read, typename Write>
    int64_t DecryptSteps(qn::HashPipeline& pipeline, AesCbcContext& aes, HmacContext* stitchMac, uint8_t* plain,
                         Read read, Write write);

    // Fields of the Parts, in their order. m_nProcessed and m_nTotal are
    // 64-bit: the body of the largest accepted file (2^31 - 1 bytes and one
    // pad byte) is 2^31 bytes, one more than a signed 32-bit count holds.
    int64_t m_nProcessed = 0;
    std::atomic<int32_t> m_nPercent{0};
    int64_t m_nTotal = 0;
    std::atomic<int32_t> m_bStop{0};
    int64_t m_nHeaderLength = 0;
    std::atomic<int32_t> m_nState{ES_IDLE};
    int32_t m_bKeyTag = 0;
    int32_t m_nFileCipher = 0;
    uint8_t m_keyMaterial[KEY_MATERIAL_BYTES] = {};  // secret
    std::string m_strVersion;
    std::string m_strCipherCode;
    uint8_t m_byKind = 0;
    std::unique_ptr<uint8_t[]> m_pExtField;
    int32_t m_nExtFieldLength = 0;
    uint8_t m_iv[16] = {};
    uint8_t m_byPadCount = 0;
    uint8_t m_saltHead[2] = {};
    uint8_t m_tag[20] = {};
    uint8_t m_saltTail[2] = {};

    // The strong version ("0300") of the file being written or read: its
    // Argon2id output (secret), its header with the header tag, which
    // starts the body tag's message, and the body tag.
    bool m_bStrong = false;
    uint8_t m_strongKey[STRONG_KEY_MATERIAL_BYTES] = {};  // secret
    std::vector<uint8_t> m_strongHeader;
    uint8_t m_strongTag[32] = {};

    // Set by a pass when its output has been moved onto the output path.
    bool m_bOutputDone = false;

    // The files of the job, named in the messages about them; empty until
    // known.
    std::string m_strReportInput;
    std::string m_strReportOutput;
    // The plain file's destination instead of an output file, and the
    // checked copy of the body that it is decrypted from.
    qn::PlainStream* m_pPlainStream = nullptr;
    std::unique_ptr<qn::BodyCopy> m_pBodyCopy;
};
