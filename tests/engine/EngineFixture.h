// A job record, a recording prompt and a private folder per test, with the
// helpers that run one job and look at what it left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/CryptEngine.h"
#include "engine/ProtectedFormat.h"
#include "settings/SetData.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempDir.h"

namespace qn_engine_test {

using Bytes = std::vector<uint8_t>;

// Empty for anything but a regular file.
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
// Bytes that differ from position to position and from seed to seed.
Bytes Pattern(std::size_t n, uint32_t seed = 1);
// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// Every regular file below a folder, by path, with its content.
std::map<std::string, Bytes> Snapshot(const std::string& folder);
Bytes ToBytes(const std::string& text);

// While it lives, a file with a password is written in the strong version,
// with small key parameters that keep a test's many jobs quick.
class ScopedStrongKey {
public:
    explicit ScopedStrongKey(bool strong = true);
    ~ScopedStrongKey();
    ScopedStrongKey(const ScopedStrongKey&) = delete;
    ScopedStrongKey& operator=(const ScopedStrongKey&) = delete;

    qn::StrongKeyParams params;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest();
    ~EngineTest() override;

    std::string In() const { return m_root.Path() + "/in"; }
    std::string Out() const { return m_root.Path() + "/out"; }

    // Puts a file in In() and makes it the job's input.
    std::string UseInput(const std::string& name, const Bytes& content);

    // One job for the record as it stands; the engine's end state.
    int32_t RunJob();
    // Encrypts path: with password, or with a generated one when it is empty.
    int32_t Encrypt(const std::string& path, const std::string& password, int32_t cipher = 0);
    // Decrypts path, typing password (empty: none typed).
    int32_t Decrypt(const std::string& path, const std::string& password);
    // Encrypts content under name in In() and returns the protected file's
    // path, after checking that the job finished.
    std::string MakeProtected(const std::string& name, const Bytes& content, const std::string& password,
                              int32_t cipher = 0);

    // Temporary output files left anywhere in the test's folders.
    std::vector<std::string> LeftoverTemporaries() const;

    qn::test::TempDir m_root;
    qn::test::ScopedHome m_home;
    qn::test::RecordingPrompt m_prompt;
    qn::test::ScopedPrompt m_scopedPrompt;
};

}  // namespace qn_engine_test

// Reaches the engine's private fields for the checks that a whole job cannot
// reach deterministically (a chosen total, a stop between two exact steps).
class CryptEngineTestAccess {
public:
    static void SetTotal(CCryptEngine& e, int64_t total) { e.m_nTotal = total; }
    static int64_t HeaderLength(const CCryptEngine& e) { return e.m_nHeaderLength; }
    static void CommitOutput(CCryptEngine& e, qn::TemporaryOutput* out, const std::string& path)
    {
        e.CommitOutput(out, path);
    }
    static bool OutputDone(const CCryptEngine& e) { return e.m_bOutputDone; }
    static void EndUnfinished(CCryptEngine& e) { e.EndUnfinished(); }
};
