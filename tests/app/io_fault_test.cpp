// Every I/O call of a whole console run (settings load, input check, the
// pass, the commit, settings save) made to fail in turn, in both
// directions, with and without an existing output. After each run:
// exactly one message, the right one for the call that failed, and the
// failure status; or, where the program works around the failure (a folder
// that cannot be synced, a file system without unnamed files, settings that
// cannot be saved), a finished job. Never a file at the output path other
// than the old one or the complete new one, never a temporary file, the
// input unchanged, and the settings file always readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/RekeyCommand.h"
#include "engine/CryptEngine.h"
#include "platform/IoFault.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "settings/SettingsCodec.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/WholeFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using qn::test::ReadFile;
using qn::test::WriteFile;

namespace {

std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a failure of each kind of call may show: its system text (an open
// refused), or the engine's error dialog for one of these codes.
std::set<int32_t> CodesFor(qn::IoCall call)
{
    switch (call) {
    case qn::IoCall::Open: return {ERR_FILE_LOCKED};
    case qn::IoCall::Create: return {ERR_CREATE_FAILED, ERR_FILE_LOCKED};
    case qn::IoCall::Read: return {ERR_READ_FAILED};
    case qn::IoCall::Seek: return {ERR_READ_FAILED, ERR_WRITE_FAILED};
    case qn::IoCall::Write:
    case qn::IoCall::Flush:
    case qn::IoCall::Permissions:
    case qn::IoCall::Reserve: return {ERR_WRITE_FAILED};
    case qn::IoCall::Replace: return {ERR_WRITE_FAILED, ERR_CREATE_FAILED, ERR_FILE_LOCKED};
    case qn::IoCall::Remove:
    case qn::IoCall::SyncFolder: return {};
    }
    return {};
}

class IoFaultTest : public ::testing::Test {
protected:
    IoFaultTest() : m_home(m_dir.Path() + "/home"), m_scoped(m_prompt)
    {
        m_work = m_dir.Path() + "/work";
        m_out = m_dir.Path() + "/out";
        fs::create_directories(m_work);
        // Longer than the passes' whole ring of step buffers, so that they
        // read and write many times and reuse every buffer, and not a whole
        // number of blocks.
        m_plain.resize(1300 * 1024 + 5);
        for (size_t i = 0; i < m_plain.size(); ++i) m_plain[i] = static_cast<char>((i * 2654435761u) >> 11);
        WriteFile(m_work + "/data.txt", m_plain);
        EXPECT_EQ(Run({m_work + "/data.txt", "-o", m_work, "-p", kPassword}), qn::EXIT_DONE);
        m_protected = ReadFile(m_work + "/data.qndl");
        m_settings = ReadFile(SettingsFolder() + "/Quindel.ini");
    }
    ~IoFaultTest() override { qn::DisarmIoFault(); }

    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "qndld");
        m_prompt.Clear();
        // "はい" whenever the overwrite question comes.
        for (int i = 0; i < 2; ++i) m_prompt.Script(qn::OverwriteAnswer::Replace);
        return qn::RunCommandLine(args);
    }

    std::string SettingsFolder() const { return m_dir.Path() + "/home/.config/VANTREL/Quindel"; }

    static constexpr const char* kPassword = "correct horse";
    qn::test::TempDir m_dir;
    qn::test::ScopedHome m_home;
    qn::test::RecordingPrompt m_prompt;
    qn::test::ScopedPrompt m_scoped;
    std::string m_work, m_out, m_plain, m_protected, m_settings;
};

TEST_F(IoFaultTest, EveryFailingCallEndsTheRunCleanly)
{
    const std::string old = "the file that was there before\n";
    struct Scenario {
        const char* what;
        bool decrypt;
        bool existing;
    };
    for (const Scenario& s : {Scenario{"encryption", false, false}, Scenario{"encryption over a file", false, true},
                              Scenario{"decryption", true, false}, Scenario{"decryption over a file", true, true}}) {
        const std::string input = m_work + (s.decrypt ? "/data.qndl" : "/data.txt");
        const std::string output = m_out + (s.decrypt ? "/data.txt" : "/data.qndl");
        const std::vector<std::string> args = {input, "-o", m_out, "-p", kPassword};
        auto prepare = [&] {
            fs::remove_all(m_out);
            fs::create_directories(m_out);
            if (s.existing) WriteFile(output, old);
            // The settings as the first run left them, so that every run
            // changes them ("-o") and saves them: an unchanged settings
            // file is not written at all.
            WriteFile(SettingsFolder() + "/Quindel.ini", m_settings);
        };

        prepare();
        qn::ArmIoFault(0);
        ASSERT_EQ(Run(args), qn::EXIT_DONE) << s.what;
        const int64_t calls = qn::CountedIoCalls();
        ASSERT_GT(calls, 10) << s.what;

        std::set<qn::IoCall> failedKinds;
        for (int64_t n = 1; n <= calls; ++n) {
            prepare();
            const std::string settingsBefore = ReadFile(SettingsFolder() + "/Quindel.ini");
            qn::ArmIoFault(n);
            const int status = Run(args);
            qn::DisarmIoFault();
            qn::IoCall call{};
            ASSERT_TRUE(qn::IoFaultFired(&call)) << s.what << ", call " << n << " of " << calls;
            failedKinds.insert(call);
            const std::string where =
                std::string(s.what) + ", call " + std::to_string(n) + " (" + qn::IoCallName(call) + ") failing";

            const std::string now = ReadFile(output);
            if (status == qn::EXIT_DONE) {
                EXPECT_EQ(m_prompt.Shown(), 0u) << where;
                if (s.decrypt) {
                    EXPECT_EQ(now, m_plain) << where;
                } else {
                    EXPECT_EQ(now.size(), m_protected.size()) << where;
                }
            } else {
                EXPECT_TRUE(status == qn::EXIT_JOB_FAILED || status == qn::EXIT_REFUSED) << where << ": " << status;
                ASSERT_EQ(m_prompt.Shown(), 1u) << where;
                if (!m_prompt.Codes().empty()) {
                    EXPECT_EQ(CodesFor(call).count(m_prompt.Codes()[0]), 1u) << where << ": code " << m_prompt.Codes()[0];
                } else {
                    const uint32_t error = qn::IoFaultError(call);
                    EXPECT_EQ(m_prompt.Messages()[0], qn::SystemErrorMessage(error, qn::SystemErrorText(error)))
                        << where;
                }
                EXPECT_EQ(now, s.existing ? old : std::string()) << where;
            }
            const std::vector<std::string> left = FilesBelow(m_out);
            EXPECT_LE(left.size(), 1u) << where << ": " << (left.empty() ? "" : left.back());
            EXPECT_EQ(ReadFile(input), s.decrypt ? m_protected : m_plain) << where;

            // The settings file: the old one, or the new one, never broken,
            // and nothing else beside it.
            std::string folder;
            int32_t cipher = 0;
            const std::string settings = ReadFile(SettingsFolder() + "/Quindel.ini");
            if (settings != settingsBefore) {
                const std::vector<uint8_t> bytes(settings.begin(), settings.end());
                EXPECT_TRUE(qn::DecodeSettings(bytes, &folder, &cipher)) << where;
            }
            EXPECT_EQ(FilesBelow(SettingsFolder()), std::vector<std::string>{"Quindel.ini"}) << where;
        }
        // The run touched every kind of call that a job makes.
        for (qn::IoCall kind : {qn::IoCall::Open, qn::IoCall::Create, qn::IoCall::Read, qn::IoCall::Write,
                                qn::IoCall::Flush, qn::IoCall::Replace}) {
            EXPECT_EQ(failedKinds.count(kind), 1u) << s.what << ": no " << qn::IoCallName(kind) << " call";
        }
    }
}

// rekey checks every file before it writes any: a file that another
// program replaces after its check (here: while the next file is checked)
// keeps the newer content, and the others are written.
TEST_F(IoFaultTest, RekeyDoesNotWriteOverAFileReplacedAfterItsCheck)
{
    const std::string first = m_work + "/data.qndl";
    for (const char* name : {"second", "newer"}) {
        WriteFile(m_work + "/" + name + ".txt", name);
        ASSERT_EQ(Run({m_work + "/" + name + ".txt", "-o", m_work, "-p", kPassword}), qn::EXIT_DONE);
    }
    const std::string second = m_work + "/second.qndl";
    const std::string newer = ReadFile(m_work + "/newer.qndl");
    const std::string secondBefore = ReadFile(second);
    // Each check makes a file beside its file, to see that the folder takes
    // one: the second such call is the second file's check.
    qn::ArmIoActionOn(qn::IoCall::Create, 2, [&] { WriteFile(first, newer); });
    qn::ConsoleOptions console;
    m_prompt.Clear();
    const int status = qn::RunRekeyCommand({"qndld", "rekey", first, second, "-p", kPassword, "-c", "aes256"}, &console);
    qn::IoCall call = qn::IoCall::Open;
    EXPECT_TRUE(qn::IoFaultFired(&call));
    qn::DisarmIoFault();
    EXPECT_EQ(status, qn::EXIT_JOB_FAILED);
    EXPECT_EQ(ReadFile(first), newer);
    EXPECT_NE(ReadFile(second), secondBefore);
    EXPECT_EQ(m_prompt.Messages(),
              std::vector<std::string>{qn::Tr("the file was changed by another program since it was read: it is not "
                                              "written over")});
    ASSERT_EQ(m_prompt.Helps().size(), 2u);
    EXPECT_EQ(m_prompt.Helps()[0].rfind(second + ": ", 0), 0u) << m_prompt.Helps()[0];
}

}  // namespace
