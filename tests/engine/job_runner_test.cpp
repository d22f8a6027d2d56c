// Whole jobs: every error a job can meet provoked for real, the overwrite
// question's outcomes, the output that never replaces its own input, stops.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "engine/StreamIo.h"
#include "platform/File.h"
#include "platform/IoFault.h"
#include "platform/Prompt.h"
#include "tests/engine/FileBuilder.h"

namespace fs = std::filesystem;

namespace qn_engine_test {
namespace {

// A tmpfs of a few KiB: the disk that fills up. Needs the right to mount.
class SmallDisk {
public:
    // Mounting can be refused, so the constructor does not fail: it leaves the folder unmounted,
    // and a test must ask Mounted() before it takes the path for a small disk. Otherwise its files
    // would go to the ordinary file system and fit.
    explicit SmallDisk(const std::string& path) : m_path(path)
    {
        fs::create_directories(path);
        // The size option bounds what the file system holds, so a write or reservation past 64 KiB
        // fails for want of space while the real disk stays untouched.
        m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        // Unmounts just what this object mounted. MNT_DETACH takes the mount out of the folder
        // tree at once, even if a file on it is still open, where a plain unmount would fail as
        // busy and leave the mount behind.
        if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// The immutable attribute: a file that can be opened but not replaced,
// even by root. Cleared again when the object dies.
class Immutable {
public:
    // Needs an existing file, since the attribute belongs to the inode. Setting it takes a
    // privilege and a file system that knows it, so a caller must ask Set() and skip its case when
    // the answer is false.
    explicit Immutable(const std::string& path) : m_path(path) { m_set = Change(true); }
    ~Immutable()
    {
        // Without this the file could be neither deleted nor renamed afterwards, and clearing the
        // test's folder would fail on it.
        if (m_set) Change(false);
    }
    bool Set() const { return m_set; }

private:
    // Reads the file's attribute flags, changes the one bit and writes them back, so that the
    // file's other flags stay as they were. Returns false if the open or either call fails.
    bool Change(bool on)
    {
        // Opened for reading because an immutable file refuses to be opened for writing, and
        // clearing the flag has to work on just such a file. The attribute calls do not need a
        // writable descriptor.
        int fd = open(m_path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int attr = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &attr) == 0;
        attr = on ? (attr | FS_IMMUTABLE_FL) : (attr & ~FS_IMMUTABLE_FL);
        // Skipped when the flags could not be read: attr would then hold no real flags, and
        // writing it would wipe the others.
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &attr) == 0;
        close(fd);
        return ok;
    }
    std::string m_path;
    bool m_set = false;
};

// Encryptions map their output while this lives.
struct MappingAllowed {
    // The switch lies outside the object, and the destructor sets it to false rather than to its
    // former value. Two of these must not be nested: the end of the inner one would turn mapping
    // off for the rest of the outer one.
    MappingAllowed() { qn::AllowMappedOutput(true); }
    ~MappingAllowed() { qn::AllowMappedOutput(false); }
};

using JobErrors = EngineTest;

// Each case starts from an emptied output folder and a job record set to working values, and its
// arrange step then breaks one thing. The whole test folder is compared before and after, so a
// stray temporary file, a changed input or a touched old output all show up.
TEST_F(JobErrors, EachErrorOfAJobShowsOneDialogAndLeavesNothing)
{
    struct Case {
        const char* what;
        // Sets up the job; what it returns is kept alive while the job runs.
        std::function<std::shared_ptr<void>()> arrange;
        int32_t code;
    };
    const Case cases[] = {
        {"input deleted after it was chosen",
         [this]() -> std::shared_ptr<void> {
             // UseInput makes the file, names it as the job's input and returns its path, so
             // removing it at once leaves a job record that points at nothing.
             fs::remove(UseInput("gone.txt", Pattern(10)));
             return nullptr;
         },
         ERR_FILE_NOT_FOUND},
        {"output folder does not exist",
         [this]() -> std::shared_ptr<void> {
             UseInput("plain.txt", Pattern(10));
             g_pSetData->SetOutputFolder(m_root.Path() + "/nowhere");
             return nullptr;
         },
         ERR_CREATE_FAILED},
        {"protected file ends inside its header",
         [this]() -> std::shared_ptr<void> {
             const Bytes whole = BuildFile(FileRecipe());
             // The header of this recipe is 52 bytes: 4 of version, 2 of cipher code, 1 of kind, 1
             // of extension length, 3 of "txt", 16 of IV, 24 of tag block and 1 of pad count. The
             // tag block starts at byte 27, so 30 bytes end three bytes into it.
             UseInput("cut.qndl", Bytes(whole.begin(), whole.begin() + 30));
             return nullptr;
         },
         ERR_READ_FAILED},
        {"wrong password",
         [this]() -> std::shared_ptr<void> {
             FileRecipe recipe;
             // The loop sets "correct horse" for the job, so the key it derives differs from the
             // one this file was tagged with.
             recipe.password = "another one";
             UseInput("other.qndl", BuildFile(recipe));
             // Asked before the body is read; replacing is agreed, and
             // still the old file stays as it was.
             WriteBytes(Out() + "/other.txt", ToBytes("old"));
             m_prompt.Script(qn::OverwriteAnswer::Replace);
             return nullptr;
         },
         ERR_PASSWORD_OR_DATA},
        {"output held open by another",
         [this]() -> std::shared_ptr<void> {
             UseInput("plain.txt", Pattern(10));
             WriteBytes(Out() + "/plain.qndl", ToBytes("old"));
             auto holder = std::make_shared<qn::File>();
             EXPECT_TRUE(holder->Open(Out() + "/plain.qndl", qn::File::Mode::ReadExclusive));
             m_prompt.Script(qn::OverwriteAnswer::Replace);
             // The shared pointer to void still destroys the File properly. The loop holds it to
             // the end of the case, so the output stays held through the job and through the
             // comparison after it.
             return holder;
         },
         ERR_FILE_LOCKED},
        {"a folder where the output goes",
         [this]() -> std::shared_ptr<void> {
             UseInput("plain.txt", Pattern(10));
             // The folder is not empty, so it could not be cleared out of the way as an empty one
             // either. The job reports it with the same code as a held file.
             fs::create_directories(Out() + "/plain.qndl/inside");
             m_prompt.Script(qn::OverwriteAnswer::Replace);
             return nullptr;
         },
         ERR_FILE_LOCKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        fs::create_directories(Out());
        m_prompt.Clear();
        // Set again for each case because the record outlives the case: the one with the missing
        // folder would otherwise hand its path to those after it.
        g_pSetData->SetOutputFolder(Out());
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword("correct horse");
        // Runs after the defaults are set, so that it can override them, and before the snapshot,
        // so that the files it makes count as the state to be kept.
        std::shared_ptr<void> keep = c.arrange();
        // The input, and any file already where the output goes.
        const auto before = Snapshot(m_root.Path());

        EXPECT_EQ(RunJob(), ES_STOPPED);
        // Comparing the whole list checks two things at once: the code is the right one, and no
        // second dialog followed it.
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{c.code});
        EXPECT_TRUE(m_prompt.Messages().empty());
        EXPECT_TRUE(Snapshot(m_root.Path()) == before) << "nothing written, nothing changed";
    }
}

TEST_F(JobErrors, FullDiskIsAWriteErrorInBothDirections)
{
    SmallDisk disk(m_root.Path() + "/full");
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk case is not run";
    // Several steps: the write fails while later steps are still coming.
    // An encryption through a mapping fails as it reserves the space, before
    // any byte; one that writes fails at a write.
    const Bytes plain = Pattern(6 * qn::STEP_BYTES + 5);
    // Made while the output folder is still the ordinary one. After the next line an encryption
    // would run into the small disk, and there would be no protected file for the decryption
    // below.
    const std::string protectedFile = MakeProtected("big.txt", plain, "correct horse");
    g_pSetData->SetOutputFolder(m_root.Path() + "/full");
    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "written");
        qn::AllowMappedOutput(mapped);
        m_prompt.Clear();
        EXPECT_EQ(Encrypt(In() + "/big.txt", "correct horse"), ES_STOPPED);
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_WRITE_FAILED});
        EXPECT_TRUE(ListFolder(m_root.Path() + "/full").empty()) << "the temporary file is removed";
    }
    // The loop ends with mapping off already; this states it for the decryption and for later
    // tests, whatever the order of the two passes.
    qn::AllowMappedOutput(false);
    m_prompt.Clear();
    EXPECT_EQ(Decrypt(protectedFile, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_WRITE_FAILED});
    EXPECT_TRUE(ListFolder(m_root.Path() + "/full").empty()) << "the temporary file is removed";
}

// The Reserve fault counts the reservation and the mappings together, so the number of the failing
// call picks the stage. Before the first window is mapped there is a way back, to plain writes; at
// call 3 the first window is already in use, and the job stops with the write error.
TEST_F(JobErrors, AMappedOutputThatFailsGivesTheWriteErrorOrIsWrittenInstead)
{
    // The calls of a mapped encryption, in order: the space reserved, the
    // first window mapped, then each later window. More than two windows.
    const Bytes plain = Pattern(2 * qn::MAP_WINDOW_BYTES + qn::STEP_BYTES + 5);
    const std::string input = UseInput("big.txt", plain);
    const MappingAllowed mapped;
    struct Case {
        const char* what;
        int64_t nth;      // the reservation or mapping that fails
        int32_t state;
    };
    const Case cases[] = {
        {"no space can be reserved", 1, ES_STOPPED},
        {"the file cannot be mapped: written instead", 2, ES_FINISHED},
        {"a later window cannot be mapped", 3, ES_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Out());
        fs::create_directories(Out());
        m_prompt.Clear();
        qn::ArmIoFaultOn(qn::IoCall::Reserve, c.nth);
        const int32_t state = Encrypt(input, "correct horse");
        // Disarmed before the assertion, which would leave the test on failure with the fault
        // still armed, and before the decryption below, which must run without it. What
        // IoFaultFired reports outlasts the disarming.
        qn::DisarmIoFault();
        qn::IoCall fired{};
        // Shows that the job got as far as the chosen call. Without it the case that finishes
        // would also pass if no mapping had been tried at all.
        ASSERT_TRUE(qn::IoFaultFired(&fired));
        EXPECT_EQ(state, c.state);
        if (c.state == ES_FINISHED) {
            EXPECT_EQ(m_prompt.Shown(), 0u);
            fs::remove(input);
            ASSERT_EQ(Decrypt(Out() + "/big.qndl", "correct horse"), ES_FINISHED);
            EXPECT_TRUE(ReadBytes(Out() + "/big.txt") == plain);
            // The next case encrypts the same input, so it is put back after the round trip.
            WriteBytes(input, plain);
        } else {
            EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_WRITE_FAILED});
            EXPECT_TRUE(ListFolder(Out()).empty());
        }
        EXPECT_TRUE(LeftoverTemporaries().empty());
    }
}

// The holder's exclusive open makes the job's own open fail with a sharing violation. This failure
// is shown as a message with the system's text, not as one of the numbered codes, so the list of
// codes must stay empty.
TEST_F(JobErrors, InputThatCannotBeOpenedShowsTheSystemTextAndStops)
{
    const std::string input = UseInput("plain.txt", Pattern(10));
    qn::File holder;
    ASSERT_TRUE(holder.Open(input, qn::File::Mode::ReadExclusive));
    g_pSetData->SetNoPassword(0);
    g_pSetData->SetPassword("correct horse");
    EXPECT_EQ(RunJob(), ES_STOPPED) << "a pass that wrote nothing is not finished";
    EXPECT_TRUE(m_prompt.Codes().empty());
    // The expected text is put together by the same functions, so the test fixes which system
    // error is shown and not its wording, which depends on the system.
    EXPECT_EQ(m_prompt.Messages(), std::vector<std::string>{qn::SystemErrorMessage(
                                       qn::SHARING_VIOLATION, qn::SystemErrorText(qn::SHARING_VIOLATION))});
    EXPECT_TRUE(ListFolder(Out()).empty());
}

// An old output stands in the way, so a job that got past the check of its record would ask about
// it. The empty list of questions therefore proves the order: refusal first.
TEST_F(JobErrors, JobRecordThatCannotMakeAFileIsRefusedBeforeTheQuestion)
{
    struct Case {
        const char* what;
        int32_t cipher;
        int32_t noPassword;
        std::string password;
        int32_t code;
    };
    const Case cases[] = {
        {"cipher 2", 2, 0, "correct horse", ERR_UNKNOWN_CIPHER},
        {"cipher -1", -1, 0, "correct horse", ERR_UNKNOWN_CIPHER},
        {"nothing to embed", 0, 1, "", ERR_EMBEDDED_PASSWORD},
        {"more than a reader holds", 0, 1, std::string(33, 'p'), ERR_EMBEDDED_PASSWORD},
    };
    UseInput("plain.txt", Pattern(10));
    WriteBytes(Out() + "/plain.qndl", ToBytes("old"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompt.Clear();
        // All three values are set in each pass because the record keeps them between jobs; a bad
        // cipher from one case would otherwise hide the password error of the next.
        g_pSetData->SetCipher(c.cipher);
        g_pSetData->SetNoPassword(c.noPassword);
        g_pSetData->SetPassword(c.password);
        EXPECT_EQ(RunJob(), ES_STOPPED);
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{c.code});
        EXPECT_TRUE(m_prompt.Questions().empty());
        EXPECT_TRUE(ReadBytes(Out() + "/plain.qndl") == ToBytes("old"));
    }
}

using Overwrite = EngineTest;

// The blocks share one output path and depend on their order: the old file written in the first
// must survive the first three, and is replaced in the last.
TEST_F(Overwrite, TheThreeAnswers)
{
    const std::string input = UseInput("plain.txt", Pattern(40));
    const std::string standard = Out() + "/plain.qndl";
    {
        SCOPED_TRACE("declined");
        WriteBytes(standard, ToBytes("old"));
        m_prompt.Script(qn::OverwriteAnswer::Declined);
        EXPECT_EQ(Encrypt(input, "correct horse"), ES_STOPPED);
        EXPECT_EQ(m_prompt.Questions(), std::vector<std::string>{standard});
        EXPECT_EQ(m_prompt.Shown(), 0u) << "declining is no error";
        EXPECT_TRUE(ReadBytes(standard) == ToBytes("old"));
    }
    {
        SCOPED_TRACE("another file picked");
        m_prompt.Clear();
        // The action stands in for the file picker: while the question is open it puts the path in
        // the record and sets the flag that tells the job to use it.
        m_prompt.Script(qn::OverwriteAnswer::PickedOther, [&] {
            g_pSetData->SetChosenOutputPath(Out() + "/picked.dat");
            g_pSetData->SetUseChosenPath(1);
        });
        EXPECT_EQ(Encrypt(input, "correct horse"), ES_FINISHED);
        EXPECT_TRUE(ReadBytes(standard) == ToBytes("old"));
        // The header is 49 bytes without the extension, "txt" adds 3, and the 40 bytes of input
        // are padded to three blocks of 16, which makes 48: 100 bytes in all. The picked name
        // ended in .dat, yet the file is found as picked.qndl.
        EXPECT_EQ(ReadBytes(Out() + "/picked.qndl").size(), 49u + 3 + 48) << "an encryption always ends in .qndl";
        EXPECT_EQ(g_pSetData->GetUseChosenPath(), 0) << "the pick is used once";
    }
    {
        SCOPED_TRACE("a pick that the record does not hold is no pick");
        m_prompt.Clear();
        // The answer comes without an action, so nothing fills the record. The pick of the block
        // before must have been used up for this to test anything, which is what its last check
        // confirms.
        m_prompt.Script(qn::OverwriteAnswer::PickedOther);
        EXPECT_EQ(Encrypt(input, "correct horse"), ES_STOPPED);
        EXPECT_EQ(m_prompt.Shown(), 0u);
        EXPECT_TRUE(ReadBytes(standard) == ToBytes("old"));
    }
    {
        SCOPED_TRACE("replaced");
        m_prompt.Clear();
        m_prompt.Script(qn::OverwriteAnswer::Replace);
        EXPECT_EQ(Encrypt(input, "correct horse"), ES_FINISHED);
        EXPECT_EQ(ReadBytes(standard).size(), 49u + 3 + 48);
    }
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

// A check that follows links finds no file here, although the name is taken. The job must see the
// link itself, or it would replace it without asking.
TEST_F(Overwrite, ALinkThatPointsNowhereIsAskedAboutToo)
{
    const std::string input = UseInput("plain.txt", Pattern(40));
    const std::string standard = Out() + "/plain.qndl", picked = Out() + "/picked.qndl";
    fs::create_symlink(Out() + "/nowhere", standard);
    m_prompt.Script(qn::OverwriteAnswer::Declined);
    EXPECT_EQ(Encrypt(input, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Questions(), std::vector<std::string>{standard});
    EXPECT_TRUE(fs::is_symlink(standard));

    // A picked path holding such a link is taken as the pick says: the
    // picker has asked about it.
    fs::create_symlink(Out() + "/nowhere", picked);
    m_prompt.Clear();
    m_prompt.Script(qn::OverwriteAnswer::PickedOther, [&] {
        g_pSetData->SetChosenOutputPath(picked);
        g_pSetData->SetUseChosenPath(1);
    });
    EXPECT_EQ(Encrypt(input, "correct horse"), ES_FINISHED);
    EXPECT_FALSE(fs::is_symlink(picked));
    EXPECT_EQ(ReadBytes(picked).size(), 49u + 3 + 48);

    m_prompt.Clear();
    m_prompt.Script(qn::OverwriteAnswer::Replace);
    EXPECT_EQ(Encrypt(input, "correct horse"), ES_FINISHED);
    EXPECT_FALSE(fs::is_symlink(standard));
    EXPECT_EQ(ReadBytes(standard).size(), 49u + 3 + 48);
    // The links were replaced by regular files, not written through: a write that followed one
    // would have created its target.
    EXPECT_FALSE(fs::exists(Out() + "/nowhere"));
}

// Each of the three parts agrees to the output path, by replacing or by picking, and is still
// refused with the locked-file code. The comparison has to go by the file itself and not by its
// path, since two of the parts reach the input under a different name.
TEST_F(Overwrite, AnOutputThatIsTheInputIsNeverReplaced)
{
    // A decryption whose recorded extension is "qndl", written into the
    // input's own folder: the output path names the input.
    FileRecipe recipe;
    recipe.extension = "qndl";
    const Bytes file = BuildFile(recipe);
    const std::string input = UseInput("same.qndl", file);
    g_pSetData->SetOutputFolder(In());
    m_prompt.Script(qn::OverwriteAnswer::Replace);
    EXPECT_EQ(Decrypt(input, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_FILE_LOCKED});
    EXPECT_TRUE(ReadBytes(input) == file);

    // The same file under another name: a hard link at the output path.
    const std::string plain = UseInput("linked.txt", Pattern(30));
    g_pSetData->SetOutputFolder(Out());
    // Both names now lead to one inode, so the paths differ while the file is the same.
    fs::create_hard_link(plain, Out() + "/linked.qndl");
    m_prompt.Clear();
    m_prompt.Script(qn::OverwriteAnswer::Replace);
    EXPECT_EQ(Encrypt(plain, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_FILE_LOCKED});
    EXPECT_TRUE(ReadBytes(plain) == Pattern(30));

    // And as the picked file.
    m_prompt.Clear();
    m_prompt.Script(qn::OverwriteAnswer::PickedOther, [&] {
        g_pSetData->SetChosenOutputPath(In() + "/linked.qndl");
        g_pSetData->SetUseChosenPath(1);
    });
    // A rename keeps the inode, so the link is still the input under a second name, now where the
    // pick will point. The scripted action runs during the job, so it may be set up before this
    // move.
    fs::rename(Out() + "/linked.qndl", In() + "/linked.qndl");
    // An unrelated file takes the standard path. Without it no question would be asked, and the
    // pick would never be made.
    WriteBytes(Out() + "/linked.qndl", ToBytes("old"));
    EXPECT_EQ(Encrypt(plain, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_FILE_LOCKED});
    EXPECT_TRUE(ReadBytes(plain) == Pattern(30));
    EXPECT_EQ(g_pSetData->GetUseChosenPath(), 0);
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

TEST_F(Overwrite, AReplaceThatFailsAtTheEndKeepsTheOldFile)
{
    const std::string input = UseInput("plain.txt", Pattern(300));
    const std::string standard = Out() + "/plain.qndl";
    WriteBytes(standard, ToBytes("old"));
    // Set after the old content is written, because an immutable file can no longer be written. It
    // is cleared as the test body ends, before the fixture is torn down.
    Immutable pinned(standard);
    if (!pinned.Set()) GTEST_SKIP() << "the file system here has no immutable attribute: case not run";
    m_prompt.Script(qn::OverwriteAnswer::Replace);
    EXPECT_EQ(Encrypt(input, "correct horse"), ES_STOPPED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_FILE_LOCKED});
    EXPECT_TRUE(ReadBytes(standard) == ToBytes("old"));
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

TEST_F(Overwrite, AnInputChangedWhileTheQuestionIsOpenChangesNothing)
{
    // The question comes after the pass that decrypted and checked the
    // body: what the input holds afterwards is never read, and the output
    // is the plaintext the tag vouched for.
    const Bytes plain = Pattern(1000);
    const std::string protectedFile = MakeProtected("plain.txt", plain, "correct horse");
    const Bytes original = ReadBytes(protectedFile);
    const std::pair<const char*, std::function<void(Bytes&)>> changes[] = {
        {"a body byte flipped", [](Bytes& f) { f[f.size() - 40] ^= 0x80; }},
        {"one block cut off", [](Bytes& f) { f.resize(f.size() - 16); }},
        {"a block appended", [](Bytes& f) { f.insert(f.end(), 16, 0x55); }},
    };
    for (const auto& [change, edit] : changes) {
        SCOPED_TRACE(change);
        WriteBytes(protectedFile, original);
        WriteBytes(Out() + "/plain.txt", ToBytes("old"));
        m_prompt.Clear();
        // The edit is copied into the action by name because C++17 does not let a lambda capture a
        // structured binding by reference. Each change starts from the original bytes, so the
        // cases do not add up.
        m_prompt.Script(qn::OverwriteAnswer::Replace, [&, edit = edit] {
            Bytes changed = original;
            edit(changed);
            WriteBytes(protectedFile, changed);
        });
        EXPECT_EQ(Decrypt(protectedFile, "correct horse"), ES_FINISHED);
        EXPECT_TRUE(ReadBytes(Out() + "/plain.txt") == plain);
        EXPECT_EQ(m_prompt.Shown(), 0u);
        EXPECT_TRUE(LeftoverTemporaries().empty());
    }
}

// The plain file changes while the question is open, before its body is read. With 150 bytes cut
// to 20, the pass reads 20, pads them to 32 and must record a pad count of 12; a count taken from
// the old size would be 10, and the restored file would have the wrong length.
TEST_F(Overwrite, APlainFileThatChangedSizeAfterTheStartGivesWhatWasRead)
{
    // The size is read at the start of the job; the pad count follows the
    // bytes the pass actually read. Large files are written through a
    // mapping whose space was reserved for the size at the start: it grows
    // with the file (within a window and across windows), or is cut back.
    const std::size_t window = qn::MAP_WINDOW_BYTES;
    const MappingAllowed mapped;
    const std::pair<std::size_t, std::size_t> changes[] = {
        {150, 20}, {150, 301}, {150, 7}, {150, 3 * qn::STEP_BYTES + 1},
        {window + 5, window + qn::STEP_BYTES / 2}, {window + 5, 3 * window + 7}, {3 * window, window - 3},
    };
    for (const auto& [from, to] : changes) {
        SCOPED_TRACE(std::to_string(from) + " bytes, then " + std::to_string(to));
        const std::string input = UseInput("plain.txt", Pattern(from));
        WriteBytes(Out() + "/plain.qndl", ToBytes("old"));
        m_prompt.Script(qn::OverwriteAnswer::Replace, [&] { WriteBytes(input, Pattern(to, 9)); });
        ASSERT_EQ(Encrypt(input, "correct horse"), ES_FINISHED);
        fs::remove(input);
        ASSERT_EQ(Decrypt(Out() + "/plain.qndl", "correct horse"), ES_FINISHED);
        EXPECT_TRUE(ReadBytes(Out() + "/plain.txt") == Pattern(to, 9));
        // The restored plain.txt must go before the next pass: its decryption would find it at the
        // output path and ask a question for which no answer is scripted.
        fs::remove_all(Out());
        fs::create_directories(Out());
    }
}

using Stops = EngineTest;

// The engine is built here rather than by the fixture's helper because the scripted action needs
// it, to read its state and to ask for the stop. The answer is still Replace, so it is the stop
// and not a refusal that keeps the old file.
TEST_F(Stops, StopDuringTheQuestionCancelsAtTheFirstChunkAndKeepsTheOldFile)
{
    const std::string input = UseInput("plain.txt", Pattern(1000));
    WriteBytes(Out() + "/plain.qndl", ToBytes("old"));
    g_pSetData->SetNoPassword(0);
    g_pSetData->SetPassword("correct horse");
    CCryptEngine engine;
    int32_t stateAtQuestion = -1;
    m_prompt.Script(qn::OverwriteAnswer::Replace, [&] {
        stateAtQuestion = engine.GetState();
        engine.RequestStop();
    });
    engine.RunJob();
    EXPECT_EQ(stateAtQuestion, ES_PREPARING);
    EXPECT_EQ(engine.GetState(), ES_CANCELLED);
    // No chunk was counted, so the stop took effect before the first one was done.
    EXPECT_EQ(engine.GetPercent(), 0);
    EXPECT_EQ(m_prompt.Shown(), 0u);
    EXPECT_TRUE(ReadBytes(Out() + "/plain.qndl") == ToBytes("old"));
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

TEST_F(Stops, StopWhileThePassRunsLeavesNoFile)
{
    // Large enough that the pass is still running when the watcher sees 20 percent; a small file
    // could finish before the stop arrives.
    const Bytes plain = Pattern(16 * 1024 * 1024);
    const std::string protectedFile = MakeProtected("big.txt", plain, "correct horse");
    for (const bool decrypting : {false, true}) {
        SCOPED_TRACE(decrypting ? "decryption" : "encryption");
        EXPECT_EQ(g_pSetData->CheckInputFile(decrypting ? protectedFile : In() + "/big.txt"), 0);
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword("correct horse");
        CCryptEngine engine;
        std::thread job([&] { engine.RunJob(); });
        // As the progress window does: watch the percentage, then stop.
        auto ended = [&] {
            // Lets the wait below end when a job finishes or fails early. Its percentage might
            // then stay under 20, and the loop would spin for good.
            const int32_t state = engine.GetState();
            return state == ES_FINISHED || state == ES_STOPPED || state == ES_CANCELLED;
        };
        while (engine.GetPercent() < 20 && !ended()) std::this_thread::yield();
        engine.RequestStop();
        // The thread uses the engine by reference, so it must have ended before the engine goes
        // out of scope; joining first also makes the state and the folder final before they are
        // checked.
        job.join();
        EXPECT_EQ(engine.GetState(), ES_CANCELLED);
        EXPECT_LT(engine.GetPercent(), 100);
        EXPECT_TRUE(ListFolder(Out()).empty());
        EXPECT_TRUE(LeftoverTemporaries().empty());
        EXPECT_EQ(m_prompt.Shown(), 0u);
    }
}

TEST_F(Stops, StopDuringTheTagCheckEndsTheJobBeforeTheQuestion)
{
    // Nothing has been written while the tag is checked, so a stop (Ctrl+C
    // in the console; the window offers none then) ends the job there, with
    // the old output untouched and no question asked.
    const std::string protectedFile = MakeProtected("plain.txt", Pattern(3 * qn::STEP_BYTES + 100), "");
    WriteBytes(Out() + "/plain.txt", ToBytes("old"));

    // The tag check itself: a stop set while it runs is honoured at its
    // next step, not after the whole body.
    ASSERT_EQ(g_pSetData->CheckInputFile(protectedFile), 0);
    g_pSetData->SetNoPassword(0);
    g_pSetData->SetPassword("");
    {
        CCryptEngine engine;
        // The steps that come before the tag check are done by hand here: the total for the
        // progress, the header with the values the check needs, then the state. The stop is set
        // before VerifyTag, so its first look at the request must end it.
        CryptEngineTestAccess::SetTotal(engine, static_cast<int64_t>(fs::file_size(protectedFile)));
        ASSERT_EQ(engine.ReadHeader(protectedFile), 0);
        engine.SetState(ES_VERIFYING);
        engine.RequestStop();
        EXPECT_EQ(engine.VerifyTag(protectedFile), -1);
        EXPECT_EQ(engine.GetState(), ES_CANCELLED);
    }

    // A whole job stopped from its start.
    ASSERT_EQ(g_pSetData->CheckInputFile(protectedFile), 0);
    // The record is filled afresh for the second job, since decrypting a file that embeds its
    // password leaves that password in the record.
    g_pSetData->SetPassword("");
    m_prompt.Script(qn::OverwriteAnswer::Replace);
    CCryptEngine engine;
    // Asked for before RunJob, so the job must not clear the request when it starts. The scripted
    // Replace would let a job that did reach the question go on and overwrite the old file.
    engine.RequestStop();
    engine.RunJob();
    EXPECT_EQ(engine.GetState(), ES_CANCELLED);
    EXPECT_TRUE(m_prompt.Questions().empty());
    EXPECT_EQ(m_prompt.Shown(), 0u);
    EXPECT_TRUE(ReadBytes(Out() + "/plain.txt") == ToBytes("old"));
    EXPECT_TRUE(LeftoverTemporaries().empty());
}

TEST_F(Stops, StopAfterTheLastChunkStillCancels)
{
    // The pass is over and its file complete, but not yet in place.
    CCryptEngine engine;
    // The last stage of a job is set up by hand, because a stop between the last chunk and the
    // replacement is too brief a moment to hit with a running job.
    engine.SetState(ES_FINISHING);
    {
        // The inner scope destroys the temporary output before the folder is listed, so the
        // listing holds whether the refused commit or the destructor removes the file.
        qn::TemporaryOutput output;
        ASSERT_TRUE(output.Allocate());
        ASSERT_TRUE(output.Create(Out() + "/late.qndl"));
        ASSERT_TRUE(output.Append("data", 4));
        engine.RequestStop();
        CryptEngineTestAccess::CommitOutput(engine, &output, Out() + "/late.qndl");
    }
    // The commit saw the stop and did not mark the output as done. EndUnfinished then turns the
    // open state into cancelled, as it does for a stop earlier in the job.
    EXPECT_FALSE(CryptEngineTestAccess::OutputDone(engine));
    CryptEngineTestAccess::EndUnfinished(engine);
    EXPECT_EQ(engine.GetState(), ES_CANCELLED);
    EXPECT_TRUE(ListFolder(Out()).empty());
}

}  // namespace
}  // namespace qn_engine_test
