/*
 * Runs whole engine jobs for tests through one shared settings record, g_pSetData, which the
 * fixture creates before each test and deletes after it. Encrypt and Decrypt put the input and
 * password on that record, then RunJob lets a new engine act on it, so a setting made for one job
 * stays in place for the next unless it is set again. The free functions write input files and
 * read back files and folders for comparison.
 */
#include "tests/engine/EngineFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/StreamIo.h"

namespace fs = std::filesystem;

namespace qn_engine_test {

Bytes ReadBytes(const std::string& path)
{
    std::error_code ec;
    // With an error_code a missing path gives false instead of an exception, so a missing file and
    // an empty one both come back as empty Bytes.
    if (!fs::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Pattern(std::size_t n, uint32_t seed)
{
    // xorshift32: cheap, and never the same byte pattern twice in a row.
    Bytes out(n);
    // The + 1 makes seed 0 start from state 1; from state 0 the shifts and xors would give nothing
    // but zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so a comparison with a fixed list needs the sort.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, Bytes> Snapshot(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) files[entry.path().string()] = ReadBytes(entry.path().string());
    }
    return files;
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

ScopedStrongKey::ScopedStrongKey(bool strong)
{
    params.memoryKiB = 64;
    params.passes = 1;
    params.lanes = 2;
    qn::SetStrongKeyWriterParamsForTests(&params);
    g_pSetData->SetStrongKey(strong ? 1 : 0);
}

// Withdraws the pointer to params before that member dies. The null check allows for this object
// outliving the settings record; the constructor has no such check and needs the record to exist.
ScopedStrongKey::~ScopedStrongKey()
{
    qn::SetStrongKeyWriterParamsForTests(nullptr);
    if (g_pSetData) g_pSetData->SetStrongKey(0);
}

EngineTest::EngineTest() : m_home(m_root.Path() + "/home"), m_scopedPrompt(m_prompt)
{
    fs::create_directories(In());
    fs::create_directories(Out());
    g_pSetData = new CSetData;
    g_pSetData->SetOutputFolder(Out());
}

EngineTest::~EngineTest()
{
    delete g_pSetData;
    g_pSetData = nullptr;
}

std::string EngineTest::UseInput(const std::string& name, const Bytes& content)
{
    std::string path = In() + "/" + name;
    WriteBytes(path, content);
    EXPECT_EQ(g_pSetData->CheckInputFile(path), 0) << path;
    return path;
}

int32_t EngineTest::RunJob()
{
    CCryptEngine engine;
    engine.RunJob();
    return engine.GetState();
}

int32_t EngineTest::Encrypt(const std::string& path, const std::string& password, int32_t cipher)
{
    EXPECT_EQ(g_pSetData->CheckInputFile(path), 0) << path;
    g_pSetData->SetCipher(cipher);
    // Both branches set the no-password flag, because the record still holds the value from the
    // previous job.
    if (password.empty()) {
        g_pSetData->SetNoPassword(1);
        EXPECT_EQ(g_pSetData->GeneratePassword(16), 0);
    } else {
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword(password);
    }
    return RunJob();
}

int32_t EngineTest::Decrypt(const std::string& path, const std::string& password)
{
    EXPECT_EQ(g_pSetData->CheckInputFile(path), 0) << path;
    g_pSetData->SetNoPassword(password.empty() ? 1 : 0);
    g_pSetData->SetPassword(password);
    return RunJob();
}

std::string EngineTest::MakeProtected(const std::string& name, const Bytes& content, const std::string& password,
                                      int32_t cipher)
{
    std::string plain = UseInput(name, content);
    EXPECT_EQ(Encrypt(plain, password, cipher), ES_FINISHED);
    std::string made = g_pSetData->GetOutputPath();
    // Kept in In(), so that Out() holds only what a later job writes.
    std::string moved = In() + "/" + fs::path(made).filename().string();
    fs::rename(made, moved);
    // Drops what the prompt recorded during this encryption, so a test sees only its own job's
    // prompts.
    m_prompt.Clear();
    return moved;
}

std::vector<std::string> EngineTest::LeftoverTemporaries() const
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.Path(), ec)) {
        std::string name = entry.path().filename().string();
        // The suffix is compared as 9 characters, and a name consisting of the suffix alone does
        // not count.
        if (name.size() > 9 && name.compare(name.size() - 9, 9, qn::TEMPORARY_SUFFIX) == 0) found.push_back(name);
    }
    return found;
}

}  // namespace qn_engine_test
