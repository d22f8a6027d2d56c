// The memory path: protected bytes to plain bytes and back with no job
// record and no file. It reads what the file passes and the reference files
// hold, the file passes read what it writes, every refusal leaves nothing
// behind, and calls on several threads at once do not disturb each other.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "engine/ProtectedMemory.h"
#include "tests/engine/FileBuilder.h"

namespace qn_engine_test {
namespace {

using qn::MemoryResult;

const char* const PASSWORD = "correct horse";

Bytes PlainOf(const qn::SecretBytes& plain)
{
    return Bytes(plain.data(), plain.data() + plain.size());
}

// Small parameters keep the strong version's many keys quick.
qn::StrongKeyParams SmallParams()
{
    qn::StrongKeyParams params;
    params.memoryKiB = 64;
    params.passes = 1;
    params.lanes = 2;
    return params;
}

// The options of one file: "0100", "0200" or "0300".
void Configure(qn::ProtectOptions* options, const std::string& version, int32_t cipher,
               const std::string& extension = "txt")
{
    options->embedded = version == "0200";
    options->password.text = options->embedded ? "" : PASSWORD;
    options->cipher = cipher;
    options->strong = version == "0300";
    options->params = SmallParams();
    options->extension = extension;
}

Bytes Protect(const Bytes& plain, const qn::ProtectOptions& options)
{
    Bytes out;
    EXPECT_EQ(qn::ProtectMemory(plain.data(), plain.size(), options, &out, nullptr), MemoryResult::Ok);
    return out;
}

MemoryResult Unprotect(const Bytes& file, const char* password, Bytes* plain, qn::ProtectedInfo* info = nullptr)
{
    const std::string typed = password ? password : "";
    qn::SecretBytes got;
    const MemoryResult result = qn::UnprotectMemory(file.data(), file.size(), password ? &typed : nullptr, &got,
                                                    info, nullptr);
    if (result != MemoryResult::Ok) {
        EXPECT_TRUE(got.empty()) << "output left after a refusal";
    }
    *plain = PlainOf(got);
    return result;
}

TEST(MemoryPath, ReadsTheReferenceFiles)
{
    const struct {
        const char* file;
        const char* plain;
        const char* extension;
        qn::StrongKeyParams params;
    } kFiles[] = {
        {"format_example_0300.qndl", "port=8080\n", "ini", {65536, 3, 4}},
        {"format_largest_0300.qndl", "m=262144 t=8 p=16\n", "txt", {262144, 8, 16}},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.file);
        const Bytes file = ReadBytes(std::string(QN_VECTORS_DIR "/") + f.file);
        ASSERT_FALSE(file.empty());
        qn::ProtectedInfo header;
        ASSERT_EQ(qn::InspectProtected(file.data(), file.size(), &header), MemoryResult::Ok);
        EXPECT_EQ(header.version, "0300");
        EXPECT_EQ(header.extension, f.extension);
        EXPECT_EQ(header.params.memoryKiB, f.params.memoryKiB);
        EXPECT_EQ(header.params.passes, f.params.passes);
        EXPECT_EQ(header.params.lanes, f.params.lanes);
        Bytes plain;
        EXPECT_EQ(Unprotect(file, PASSWORD, &plain), MemoryResult::Ok);
        EXPECT_TRUE(plain == ToBytes(f.plain));
    }
}

TEST(MemoryPath, ReadsFilesMadeApartFromTheEngine)
{
    auto recipe = [](std::function<void(FileRecipe&)> change) {
        FileRecipe r;
        change(r);
        return r;
    };
    const struct {
        const char* what;
        FileRecipe recipe;
        const char* typed;  // null: none
        Bytes plain;
        const char* extension;
    } kFiles[] = {
        {"0100", FileRecipe(), PASSWORD, ToBytes("twenty bytes of text"), "txt"},
        {"0100 AES-256, 16 bytes", recipe([](FileRecipe& r) { r.cipherCode = "01"; r.plaintext = Pattern(16); }),
         PASSWORD, Pattern(16), "txt"},
        {"0100 empty", recipe([](FileRecipe& r) { r.plaintext = {}; r.extension = ""; }), PASSWORD, {}, ""},
        {"0200", recipe([](FileRecipe& r) { r.version = "0200"; r.embedded = "Ab3De6Gh9Jk2Mn5P"; }), nullptr,
         ToBytes("twenty bytes of text"), "txt"},
        {"0200, 32 characters, AES-256, empty typed password",
         recipe([](FileRecipe& r) { r.version = "0200"; r.embedded = std::string(32, 'k'); r.cipherCode = "01"; }),
         "", ToBytes("twenty bytes of text"), "txt"},
        {"kind 2 drops every zero byte",
         recipe([](FileRecipe& r) { r.kind = 2; r.plaintext = {'a', 0, 'b', 0, 0, 'c'}; }), PASSWORD,
         ToBytes("abc"), "txt"},
        {"a CP932 extension ending in 0x5C", recipe([](FileRecipe& r) { r.extension = "\x95\x5C"; }), PASSWORD,
         ToBytes("twenty bytes of text"), "表"},
    };
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.what);
        Bytes plain;
        qn::ProtectedInfo info;
        ASSERT_EQ(Unprotect(BuildFile(f.recipe), f.typed, &plain, &info), MemoryResult::Ok);
        EXPECT_TRUE(plain == f.plain);
        EXPECT_EQ(info.version, f.recipe.version);
        EXPECT_EQ(info.cipher, f.recipe.cipherCode == "01" ? 1 : 0);
        EXPECT_EQ(info.keyTag, f.recipe.kind == 2);
        EXPECT_EQ(info.extension, f.extension);
        EXPECT_EQ(info.embeddedPassword.text, f.recipe.version == "0200" ? f.recipe.embedded : "");
    }
}

// The two paths read each other's files, in every version and cipher, for
// an empty, an odd-length and a multi-step body.
class MemoryAndFilePaths : public EngineTest {
protected:
    ScopedStrongKey m_strong{false};
};

TEST_F(MemoryAndFilePaths, ReadEachOthersFiles)
{
    const std::size_t sizes[] = {0, 17, (1u << 20) + 33};
    for (const std::string version : {"0100", "0200", "0300"}) {
        for (int32_t cipher : {0, 1}) {
            for (std::size_t size : sizes) {
                SCOPED_TRACE(version + ", cipher " + std::to_string(cipher) + ", " + std::to_string(size) + " bytes");
                const Bytes plain = Pattern(size, static_cast<uint32_t>(size + cipher));

                // Memory to file.
                qn::ProtectOptions options;
                Configure(&options, version, cipher, "設定");
                const Bytes file = Protect(plain, options);
                ASSERT_EQ(std::string(file.begin(), file.begin() + 4), version);
                const std::string input = UseInput("m.qndl", file);
                EXPECT_EQ(Decrypt(input, version == "0200" ? "" : PASSWORD), ES_FINISHED);
                EXPECT_TRUE(ReadBytes(Out() + "/m.設定") == plain);
                EXPECT_EQ(m_prompt.Shown(), 0u);
                std::remove((Out() + "/m.設定").c_str());

                // File to memory.
                g_pSetData->SetStrongKey(version == "0300" ? 1 : 0);
                const Bytes made = ReadBytes(MakeProtected("f.設定", plain, version == "0200" ? "" : PASSWORD, cipher));
                ASSERT_EQ(std::string(made.begin(), made.begin() + 4), version);
                Bytes got;
                EXPECT_EQ(Unprotect(made, version == "0200" ? nullptr : PASSWORD, &got), MemoryResult::Ok);
                EXPECT_TRUE(got == plain);
            }
        }
    }
}

TEST(MemoryPath, WritesAFileAgainWithItsOwnSettings)
{
    for (const std::string version : {"0200", "0300"}) {
        SCOPED_TRACE(version);
        qn::ProtectOptions first;
        Configure(&first, version, 1, "ini");
        first.params = {128, 2, 1};
        const Bytes file = Protect(ToBytes("a=1\n"), first);
        Bytes plain;
        qn::ProtectedInfo info;
        ASSERT_EQ(Unprotect(file, version == "0200" ? nullptr : PASSWORD, &plain, &info), MemoryResult::Ok);

        qn::ProtectOptions again;
        qn::KeepFileSettings(info, PASSWORD, &again);
        const Bytes edited = Protect(ToBytes("a=2\n"), again);
        qn::ProtectedInfo after;
        ASSERT_EQ(Unprotect(edited, version == "0200" ? nullptr : PASSWORD, &plain, &after), MemoryResult::Ok);
        EXPECT_TRUE(plain == ToBytes("a=2\n"));
        EXPECT_EQ(after.cipher, 1);
        EXPECT_EQ(after.extension, "ini");
        EXPECT_EQ(after.embeddedPassword.text, info.embeddedPassword.text) << "the embedded password is kept";
        EXPECT_EQ(after.params.memoryKiB, version == "0300" ? 128u : qn::STRONG_MEMORY_KIB);
        EXPECT_EQ(after.params.passes, version == "0300" ? 2u : qn::STRONG_PASSES);
        EXPECT_FALSE(std::equal(file.begin(), file.end(), edited.begin(), edited.end()));
    }
}

// A password change from each version: the file written with the change
// opens with the password it should and no other, in the version and with
// the cipher and key parameters asked for; a strong file that would carry
// its own password is refused with the options untouched.
// A file whose password breaks the rule of a new one (an older program's
// with a control character) is saved again under it; a new password must
// keep the rule.
TEST(MemoryPath, KeepsAFilesOwnPasswordButANewOneKeepsTheRule)
{
    const std::string tabbed = "pass\tword123";
    qn::ProtectOptions first;
    Configure(&first, "0100", 0);
    first.password.text = tabbed;
    first.passwordKept = true;
    const Bytes file = Protect(ToBytes("a=1\n"), first);
    Bytes plain;
    qn::ProtectedInfo info;
    ASSERT_EQ(Unprotect(file, tabbed.c_str(), &plain, &info), MemoryResult::Ok);

    qn::ProtectOptions again;
    qn::KeepFileSettings(info, tabbed, &again);
    Bytes out;
    EXPECT_EQ(qn::ProtectMemory(plain.data(), plain.size(), again, &out, nullptr), MemoryResult::Ok);
    qn::SettingsChange change;
    const std::string fresh = "new\tpassword";
    change.newPassword = &fresh;
    ASSERT_TRUE(qn::ApplySettingsChange(change, &again));
    EXPECT_EQ(qn::ProtectMemory(plain.data(), plain.size(), again, &out, nullptr), MemoryResult::PasswordRules);
    EXPECT_TRUE(out.empty());
}

TEST(MemoryPath, ChangesAFilesPasswordVersionAndCipher)
{
    const qn::StrongKeyParams writer{256, 1, 1};
    qn::SetStrongKeyWriterParamsForTests(&writer);
    struct Restore {
        ~Restore() { qn::SetStrongKeyWriterParamsForTests(nullptr); }
    } restore;
    const std::string fresh = "fresh password";
    struct Case {
        const char* from;
        bool newPassword;
        int32_t strong;
        int32_t cipher;
        const char* want;  // the version written; null: refused
        int32_t wantCipher;
        uint32_t wantMemoryKiB;  // the strong version's: the file's own (128) or the writer's (256)
    };
    const Case cases[] = {
        {"0100", true, -1, -1, "0100", 0, 0},
        {"0100", true, 1, 1, "0300", 1, 256},
        {"0100", false, 1, -1, "0300", 0, 256},
        {"0200", true, -1, -1, "0100", 0, 0},
        {"0200", true, 1, -1, "0300", 0, 256},
        {"0200", false, -1, 1, "0200", 1, 0},
        {"0200", false, 1, -1, nullptr, 0, 0},
        {"0300", true, -1, -1, "0300", 0, 128},
        {"0300", false, 1, 1, "0300", 1, 128},
        {"0300", false, 0, -1, "0100", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.newPassword ? " new password" : " kept") + " strong " +
                     std::to_string(c.strong) + " cipher " + std::to_string(c.cipher));
        qn::ProtectOptions first;
        Configure(&first, c.from, 0);
        first.params = {128, 1, 1};
        const Bytes file = Protect(ToBytes("secret=1\n"), first);
        const char* oldPassword = std::string(c.from) == "0200" ? nullptr : PASSWORD;
        Bytes plain;
        qn::ProtectedInfo info;
        ASSERT_EQ(Unprotect(file, oldPassword, &plain, &info), MemoryResult::Ok);

        qn::ProtectOptions options;
        qn::KeepFileSettings(info, oldPassword ? PASSWORD : "", &options);
        qn::SettingsChange change;
        change.newPassword = c.newPassword ? &fresh : nullptr;
        change.strong = c.strong;
        change.cipher = c.cipher;
        if (c.want == nullptr) {
            EXPECT_FALSE(qn::ApplySettingsChange(change, &options));
            EXPECT_TRUE(options.embedded && !options.strong && options.cipher == 0 &&
                        options.password.text == info.embeddedPassword.text)
                << "the options were changed by a refused change";
            continue;
        }
        ASSERT_TRUE(qn::ApplySettingsChange(change, &options));
        const Bytes again = Protect(plain, options);
        const bool embedded = std::string(c.want) == "0200";
        const char* wantPassword = c.newPassword ? fresh.c_str() : oldPassword;
        qn::ProtectedInfo after;
        ASSERT_EQ(Unprotect(again, embedded ? nullptr : wantPassword, &plain, &after), MemoryResult::Ok);
        EXPECT_TRUE(plain == ToBytes("secret=1\n"));
        EXPECT_EQ(after.version, c.want);
        EXPECT_EQ(after.cipher, c.wantCipher);
        if (c.wantMemoryKiB != 0) {
            EXPECT_EQ(after.params.memoryKiB, c.wantMemoryKiB);
        }
        if (embedded) {
            EXPECT_EQ(after.embeddedPassword.text, info.embeddedPassword.text);
        }
        if (c.newPassword && oldPassword != nullptr) {
            EXPECT_NE(Unprotect(again, oldPassword, &plain), MemoryResult::Ok) << "the old password still opens it";
        }
    }
}

// One fault per file, each with the one result it must give and nothing
// handed out.
TEST(MemoryPath, EachRefusalGivesItsResultAndNoOutput)
{
    const Bytes first = BuildFile(FileRecipe());  // "txt": tag block at 27, body at 52
    FileRecipe embeddedRecipe;
    embeddedRecipe.version = "0200";
    embeddedRecipe.embedded = "Ab3De6Gh9Jk2Mn5P";
    const Bytes embedded = BuildFile(embeddedRecipe);
    qn::ProtectOptions options;
    Configure(&options, "0300", 0, "txt");  // header tag at 52, body at 84
    const Bytes strong = Protect(Pattern(40), options);
    const std::size_t F = strong.size();

    auto flip = [](Bytes f, std::size_t at) { f.at(at) ^= 0x01; return f; };
    auto cut = [](Bytes f, std::size_t n) { f.resize(n); return f; };
    auto set = [](Bytes f, std::size_t at, uint8_t v) { f.at(at) = v; return f; };
    const struct {
        const char* what;
        Bytes file;
        const char* typed;
        MemoryResult result;
    } kCases[] = {
        {"0100 wrong password", first, "correct horsE", MemoryResult::WrongPasswordOrDamaged},
        {"0100 body flipped", flip(first, first.size() - 1), PASSWORD, MemoryResult::WrongPasswordOrDamaged},
        {"0100 tag flipped", flip(first, 27 + 5), PASSWORD, MemoryResult::WrongPasswordOrDamaged},
        {"0100 salt flipped", flip(first, 27), PASSWORD, MemoryResult::WrongPasswordOrDamaged},
        {"0100 kind flipped", flip(first, 6), PASSWORD, MemoryResult::NotProtected},
        {"0100 cut inside the tag block", cut(first, 40), PASSWORD, MemoryResult::NotProtected},
        {"0100 a block short", cut(first, first.size() - 16), PASSWORD, MemoryResult::WrongPasswordOrDamaged},
        {"0100 a byte short", cut(first, first.size() - 1), PASSWORD, MemoryResult::NotProtected},
        {"0100 without a password", first, nullptr, MemoryResult::PasswordRules},
        {"0100 with an empty password", first, "", MemoryResult::PasswordRules},
        {"0200 with a password", embedded, "typed", MemoryResult::PasswordNotWanted},
        {"0200 triple flipped", flip(embedded, 5), nullptr, MemoryResult::WrongPasswordOrDamaged},
        {"0300 wrong password", strong, "correct horsE", MemoryResult::WrongPassword},
        {"0300 salt flipped", flip(strong, 20), PASSWORD, MemoryResult::WrongPassword},
        {"0300 IV flipped", flip(strong, 40), PASSWORD, MemoryResult::WrongPassword},
        {"0300 body flipped", flip(strong, 84), PASSWORD, MemoryResult::Damaged},
        {"0300 pad count flipped", flip(strong, F - 33), PASSWORD, MemoryResult::Damaged},
        {"0300 tag flipped", flip(strong, F - 1), PASSWORD, MemoryResult::Damaged},
        {"0300 a block short", cut(strong, F - 16), PASSWORD, MemoryResult::Damaged},
        {"0300 a byte short", cut(strong, F - 1), PASSWORD, MemoryResult::NotProtected},
        {"0300 p = 17", set(strong, 15, 17), PASSWORD, MemoryResult::UnsupportedParameters},
        {"0300 without a password", strong, nullptr, MemoryResult::PasswordRules},
        {"a plain file", ToBytes("[section]\nkey=value\n"), PASSWORD, MemoryResult::NotProtected},
        {"nothing", {}, PASSWORD, MemoryResult::NotProtected},
        {"three bytes", ToBytes("010"), PASSWORD, MemoryResult::NotProtected},
        {"version 0400", set(first, 1, '4'), PASSWORD, MemoryResult::UnsupportedVersion},
        {"version 0400 cut short", cut(set(first, 1, '4'), 4), PASSWORD, MemoryResult::UnsupportedVersion},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Bytes plain;
        EXPECT_EQ(Unprotect(c.file, c.typed, &plain), c.result);
        EXPECT_TRUE(plain.empty());
    }
    // A stop raised before the key, or between steps of a body.
    std::atomic<int32_t> stop{1};
    const std::string typed = PASSWORD;
    qn::SecretBytes plain;
    EXPECT_EQ(qn::UnprotectMemory(strong.data(), strong.size(), &typed, &plain, nullptr, &stop), MemoryResult::Stopped);
    EXPECT_TRUE(plain.empty());
    Configure(&options, "0100", 0);
    const Bytes big = Pattern(3u << 20);
    Bytes out = Protect(big, options);
    EXPECT_EQ(qn::UnprotectMemory(out.data(), out.size(), &typed, &plain, nullptr, &stop), MemoryResult::Stopped);
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(qn::ProtectMemory(big.data(), big.size(), options, &out, &stop), MemoryResult::Stopped);
    EXPECT_TRUE(out.empty());
}

TEST(MemoryPath, RefusesOptionsItCannotWrite)
{
    const struct {
        const char* what;
        std::function<void(qn::ProtectOptions&)> change;
        MemoryResult result;
    } kCases[] = {
        {"empty password", [](qn::ProtectOptions& o) { o.password.text.clear(); }, MemoryResult::PasswordRules},
        {"65-byte password", [](qn::ProtectOptions& o) { o.password.text.assign(65, 'p'); }, MemoryResult::PasswordRules},
        {"password not CP932", [](qn::ProtectOptions& o) { o.password.text = "pass\x85\x40word"; }, MemoryResult::PasswordRules},
        {"7-byte password", [](qn::ProtectOptions& o) { o.password.text = "seven77"; }, MemoryResult::PasswordRules},
        {"password with a line break", [](qn::ProtectOptions& o) { o.password.text = "pass\nword123"; },
         MemoryResult::PasswordRules},
        {"embedded password of 33", [](qn::ProtectOptions& o) { o.embedded = true; o.password.text.assign(33, 'k'); },
         MemoryResult::PasswordRules},
        {"cipher 2", [](qn::ProtectOptions& o) { o.cipher = 2; }, MemoryResult::BadArguments},
        {"extension with '/'", [](qn::ProtectOptions& o) { o.extension = "a/b"; }, MemoryResult::ExtensionNotRecordable},
        {"extension not CP932", [](qn::ProtectOptions& o) { o.extension = "\xF0\x9F\x98\x80"; },
         MemoryResult::ExtensionNotRecordable},
        {"p = 17", [](qn::ProtectOptions& o) { o.strong = true; o.params = {8 * 17, 1, 17}; },
         MemoryResult::UnsupportedParameters},
    };
    const Bytes plain = ToBytes("text");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        qn::ProtectOptions options;
        Configure(&options, "0100", 0);
        c.change(options);
        Bytes out = ToBytes("old");
        EXPECT_EQ(qn::ProtectMemory(plain.data(), plain.size(), options, &out, nullptr), c.result);
        EXPECT_TRUE(out.empty());
    }
    // Without a password to keep, an embedded file gets a fresh one each time.
    qn::ProtectOptions options;
    Configure(&options, "0200", 0);
    qn::ProtectedInfo a, b;
    Bytes got;
    ASSERT_EQ(Unprotect(Protect(plain, options), nullptr, &got, &a), MemoryResult::Ok);
    ASSERT_EQ(Unprotect(Protect(plain, options), nullptr, &got, &b), MemoryResult::Ok);
    EXPECT_EQ(a.embeddedPassword.text.size(), 16u);
    EXPECT_NE(a.embeddedPassword.text, b.embeddedPassword.text);
}

// Threads writing and reading at once, each its own data, version and key
// length: AES-128 and AES-256 keys are set up and used side by side.
TEST(MemoryPath, CallsOnSeveralThreadsAtOnce)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 24;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, &failures] {
            const char* const versions[] = {"0100", "0200", "0300"};
            for (int round = 0; round < ROUNDS; ++round) {
                const Bytes plain = Pattern(70000 + 1000 * t + round, static_cast<uint32_t>(100 * t + round));
                qn::ProtectOptions options;
                const std::string version = versions[(t + round) % 3];
                Configure(&options, version, (t + round) % 2);
                Bytes file;
                qn::SecretBytes got;
                const std::string typed = PASSWORD;
                if (qn::ProtectMemory(plain.data(), plain.size(), options, &file, nullptr) != MemoryResult::Ok
                    || qn::UnprotectMemory(file.data(), file.size(), version == "0200" ? nullptr : &typed, &got,
                                           nullptr, nullptr) != MemoryResult::Ok
                    || PlainOf(got) != plain) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qn_engine_test
