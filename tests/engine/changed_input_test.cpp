// A protected file that changes after its check (while the overwrite
// question is open) or while a pass reads it: cut by whole blocks or by part
// of one, grown, or with a byte changed. Every pass (the stitched one with
// its read-ahead thread, the hash thread, the job's thread alone; the
// portable code in the portable run), both file versions, to a file and to a
// stream: the job ends with its text, nothing written, an existing output
// untouched and no temporary file left, or, for a file that only grew,
// with the plaintext that was checked.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "crypto/AesCbcHmac.h"
#include "crypto/CpuFeatures.h"
#include "engine/Pipeline.h"
#include "engine/StreamIo.h"
#include "platform/IoFault.h"
#include "tests/engine/EngineFixture.h"

namespace fs = std::filesystem;

namespace qn_engine_test {
namespace {

const char* const PASSWORD = "correct horse";

class BytesStream : public qn::PlainStream {
public:
    bool Write(const void* data, std::size_t n) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        written.insert(written.end(), p, p + n);
        return true;
    }
    std::string Name() const override { return "stream"; }
    Bytes written;
};

// A job that never ends fails the whole program with a message rather
// than leaving the suite hanging until something kills it.
class Watchdog {
public:
    explicit Watchdog(const char* what) : m_what(what)
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::minutes(2), [this] { return m_finished; })) {
                std::fprintf(stderr, "FATAL: %s has not ended after two minutes: it hangs\n", m_what);
                std::abort();
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

struct Restore {
    ~Restore()
    {
        qn::DisarmIoFault();
        qn::SetPassThreads(0);
        CryptoAllowFeatures(saved);
    }
    uint32_t saved;
};

class ChangedInput : public EngineTest {
protected:
    int32_t DecryptToStream(const std::string& path, BytesStream* stream)
    {
        EXPECT_EQ(g_pSetData->CheckInputFile(path), 0);
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword(PASSWORD);
        CCryptEngine engine;
        engine.SetPlainStream(stream);
        engine.RunJob();
        return engine.GetState();
    }

    // Read calls of the job as it runs on the unchanged file.
    int64_t CountReads(const std::string& path, bool toStream)
    {
        fs::remove_all(Out());
        fs::create_directories(Out());
        m_prompt.Clear();
        qn::ArmIoFaultOn(qn::IoCall::Read, 0);
        BytesStream stream;
        const int32_t state = toStream ? DecryptToStream(path, &stream) : Decrypt(path, PASSWORD);
        const int64_t reads = qn::CountedIoCalls();
        qn::DisarmIoFault();
        EXPECT_EQ(state, ES_FINISHED);
        return reads;
    }
};

TEST_F(ChangedInput, AfterTheCheckOrDuringThePassEndsWithItsTextAndLeavesNothing)
{
    // More steps than the ring holds, so that the read-ahead thread is
    // well ahead when the file changes.
    const std::size_t steps = 3 * qn::HashPipeline::RING_SLOTS;
    const Bytes plain = Pattern(steps * qn::STEP_BYTES - 100, 7);
    const Bytes old = ToBytes("old");

    Restore restore{CryptoActiveFeatures()};
    struct Path {
        std::string name;
        int threads;
        uint32_t features;
    };
    std::vector<Path> paths;
    for (int threads : {2, 1}) {
        const std::string alone = threads == 1 ? ", the job's thread alone" : ", two threads";
        paths.push_back({CryptoFeatureNames(restore.saved) + alone, threads, restore.saved});
        // The same processor without the SHA extensions: AES-NI, and the
        // HMAC apart from it rather than stitched.
        if (restore.saved & CRYPTO_SHANI) {
            const uint32_t features = restore.saved & ~uint32_t{CRYPTO_SHANI};
            paths.push_back({CryptoFeatureNames(features) + alone, threads, features});
        }
    }

    enum class When { AfterTheCheck, DuringThePass };
    struct Change {
        const char* name;
        // Bytes cut from the body's end (the strong version's trailer is
        // cut with them), or a negative count appended; 0 flips a body byte.
        int64_t cut;
    };
    const Change changes[] = {
        {"cut by whole blocks", 1000 * 16},
        {"cut by part of a block", 1000 * 16 + 1},
        {"grown by a block", -16},
        {"a body byte changed", 0},
    };

    for (const bool strong : {false, true}) {
        ScopedStrongKey version(strong);
        const std::string file = MakeProtected("config.txt", plain, PASSWORD);
        const Bytes original = ReadBytes(file);
        const int64_t trailer = strong ? static_cast<int64_t>(qn::STRONG_TRAILER_BYTES) : 0;
        const int32_t tagMismatch = strong ? int32_t{ERR_DATA_DAMAGED} : int32_t{ERR_PASSWORD_OR_DATA};
        auto changed = [&](const Change& c) {
            Bytes f = original;
            if (c.cut > 0) f.resize(f.size() - static_cast<std::size_t>(c.cut + trailer));
            else if (c.cut < 0) f.insert(f.end(), static_cast<std::size_t>(-c.cut), 0x55);
            else f[f.size() - static_cast<std::size_t>(trailer) - 40] ^= 0x80;
            return f;
        };
        for (const Path& path : paths) {
            qn::SetPassThreads(path.threads);
            CryptoAllowFeatures(path.features);
            // The reads of a whole job, to place a change inside its last
            // pass over the input: a file's decryption reads the input last;
            // a stream's reads its checked copy last, after the input.
            WriteBytes(file, original);
            const int64_t fileReads = CountReads(file, false);
            const int64_t streamReads = CountReads(file, true);
            for (const bool toStream : {false, true})
            for (const When when : {When::AfterTheCheck, When::DuringThePass})
            for (const Change& c : changes) {
                SCOPED_TRACE(std::string(strong ? "0300" : "0100") + ", " + path.name + (toStream ? ", to a stream" : ", to a file")
                             + (when == When::AfterTheCheck ? ", after the check, " : ", during the pass, ") + c.name);
                WriteBytes(file, original);
                WriteBytes(Out() + "/config.txt", old);
                m_prompt.Clear();
                auto change = [&] { WriteBytes(file, changed(c)); };
                // A stream has no question: after its check it reads only
                // the copy it checked.
                const int64_t changeAtRead = toStream ? (when == When::AfterTheCheck ? streamReads - steps + 1
                                                                                      : streamReads - steps - steps / 2)
                                                      : fileReads - steps / 2;
                if (when == When::DuringThePass || toStream) qn::ArmIoActionOn(qn::IoCall::Read, changeAtRead, change);
                else m_prompt.Script(qn::OverwriteAnswer::Replace, change);
                if (when == When::DuringThePass && !toStream) m_prompt.Script(qn::OverwriteAnswer::Replace);

                BytesStream stream;
                int32_t state;
                {
                    Watchdog watchdog("a decryption of a changed file");
                    state = toStream ? DecryptToStream(file, &stream) : Decrypt(file, PASSWORD);
                }
                qn::IoCall fired;
                EXPECT_TRUE(qn::IoFaultFired(&fired) || !m_prompt.Questions().empty()) << "the change was made";
                qn::DisarmIoFault();

                // After the check nothing of the input is read again: a
                // file's question comes once its one pass is over, and a
                // stream reads only the copy it checked.
                const bool survives = c.cut < 0 || when == When::AfterTheCheck;
                const int32_t code = survives ? 0 : c.cut == 0 ? tagMismatch : ERR_READ_FAILED;
                if (code == 0) {
                    EXPECT_EQ(state, ES_FINISHED);
                    EXPECT_TRUE(m_prompt.Codes().empty());
                    EXPECT_TRUE((toStream ? stream.written : ReadBytes(Out() + "/config.txt")) == plain);
                } else {
                    EXPECT_EQ(state, ES_STOPPED);
                    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{code});
                    EXPECT_TRUE(stream.written.empty());
                    EXPECT_TRUE(ReadBytes(Out() + "/config.txt") == old);
                }
                EXPECT_TRUE(LeftoverTemporaries().empty());
            }
        }
        fs::remove(file);
    }
}

}  // namespace
}  // namespace qn_engine_test
