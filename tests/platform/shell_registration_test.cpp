// What the registration in Explorer reads back: the program of a command
// line and whose registration it is.
#include "platform/ShellRegistration.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qn {
namespace {

TEST(ShellCommandTest, QuotesTheProgramAndTheFile)
{
    // The program is quoted because its path may hold spaces, and so is %1, in whose place
    // Explorer puts the path of the chosen file.
    EXPECT_EQ(ShellCommand("C:\\Users\\José\\My Tools\\Quindel.exe"),
              "\"C:\\Users\\José\\My Tools\\Quindel.exe\" \"%1\"");
    EXPECT_EQ(ShellEditCommand("C:\\My Tools\\Quindel.exe"), "\"C:\\My Tools\\Quindel.exe\" /edit \"%1\"");
    EXPECT_EQ(ShellRekeyCommand("C:\\My Tools\\Quindel.exe"), "\"C:\\My Tools\\Quindel.exe\" /rekey \"%1\"");
    // In an icon location a negative number names a resource by its ID and a number from 0 up is a
    // position, so the sign must be kept.
    EXPECT_EQ(ShellIcon("C:\\My Tools\\Quindel.exe", -145), "\"C:\\My Tools\\Quindel.exe\",-145");
    EXPECT_EQ(ShellIcon("C:\\Q.exe", 0), "\"C:\\Q.exe\",0");
}

// A text given and the text it gives.
struct TextCase {
    const char* given;
    const char* want;
};

TEST(ShellCommandTest, ProgramOfACommandLine)
{
    // Leading spaces are skipped. A quoted program ends at the next quote, or at the end of the
    // text if there is none, and an unquoted one at the first space or tab. Empty quotes and blank
    // text give an empty program.
    const TextCase cases[] = {
        {"\"C:\\My Tools\\Quindel.exe\" \"%1\"", "C:\\My Tools\\Quindel.exe"},
        {"  \"C:\\My Tools\\Quindel.exe\"", "C:\\My Tools\\Quindel.exe"},
        {"C:\\Tools\\Quindel.exe \"%1\"", "C:\\Tools\\Quindel.exe"},
        {"C:\\Tools\\Quindel.exe\t%1", "C:\\Tools\\Quindel.exe"},
        {"C:\\Tools\\Quindel.exe", "C:\\Tools\\Quindel.exe"},
        {"\"C:\\Unclosed quote\\Quindel.exe", "C:\\Unclosed quote\\Quindel.exe"},
        {"", ""},
        {"   ", ""},
        {"\"\" \"%1\"", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(CommandProgram(c.given), c.want) << "[" << c.given << "]";
    // What is written reads back as the program.
    const std::string program = "C:\\Users\\José\\My Tools\\Quindel.exe";
    // OwnerOfCommand has to recognise what these functions wrote, so the path must survive the
    // round trip with its spaces and non-ASCII letters.
    EXPECT_EQ(CommandProgram(ShellCommand(program)), program);
    EXPECT_EQ(CommandProgram(ShellEditCommand(program)), program);
    EXPECT_EQ(CommandProgram(ShellRekeyCommand(program)), program);
}

TEST(ShellCommandTest, OwnerOfARegistration)
{
    const std::string running = "C:\\Tools\\Quindel.exe";
    const std::set<std::string> present = {running, "D:\\Other\\Quindel.exe"};
    // This lookup is exact, unlike Windows: c:\tools\QUINDEL.EXE is not found in it, so that case
    // passes only if the running program is compared without regard to case.
    const auto exists = [&present](const std::string& path) { return present.count(path) != 0; };
    // E: is a USB stick that is out now; the share is out of reach.
    const std::set<std::string> volumes = {"C:\\", "D:\\", "\\\\server\\tools\\"};
    const auto volumePresent = [&volumes](const std::string& root) { return volumes.count(root) != 0; };
    const struct {
        const char* command;
        ShellOwner owner;
    } cases[] = {
        {"", ShellOwner::None},
        {"\"C:\\Tools\\Quindel.exe\" \"%1\"", ShellOwner::ThisProgram},
        // Windows compares paths without regard to case.
        {"\"c:\\tools\\QUINDEL.EXE\" \"%1\"", ShellOwner::ThisProgram},
        {"\"D:\\Other\\Quindel.exe\" \"%1\"", ShellOwner::OtherCopy},
        {"\"D:\\Gone\\Quindel.exe\" \"%1\"", ShellOwner::Missing},
        {"\"\\\\server\\tools\\Gone\\Quindel.exe\" \"%1\"", ShellOwner::Missing},
        // A longer path that begins with ours is another program.
        {"\"C:\\Tools\\Quindel.exe.old\" \"%1\"", ShellOwner::Missing},
        // Not found on a volume that is away now: still another copy's.
        {"\"E:\\Stick\\Quindel.exe\" \"%1\"", ShellOwner::OtherCopy},
        {"\"\\\\away\\share\\Quindel.exe\" \"%1\"", ShellOwner::OtherCopy},
        // Nor where the volume cannot be told.
        {"Quindel.exe \"%1\"", ShellOwner::OtherCopy},
    };
    // The owners are compared as int so that a failure prints plain numbers.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(OwnerOfCommand(c.command, running, exists, volumePresent)),
                  static_cast<int>(c.owner))
            << "[" << c.command << "]";
}

TEST(ShellCommandTest, VolumeOfAPath)
{
    // The root is cut from the path as it is spelled, so case and slashes stay, and it ends with a
    // separator. A share needs both a server and a share name with a separator after them.
    // E:Quindel.exe is relative to the current folder of that drive, so it has no root.
    const TextCase cases[] = {
        {"E:\\Stick\\Quindel.exe", "E:\\"},
        {"e:/Stick/Quindel.exe", "e:/"},
        {"\\\\server\\share\\Tools\\Quindel.exe", "\\\\server\\share\\"},
        {"\\\\server\\share\\Quindel.exe", "\\\\server\\share\\"},
        {"\\\\?\\E:\\Stick\\Quindel.exe", "\\\\?\\E:\\"},
        {"\\\\?\\UNC\\server\\share\\Quindel.exe", "\\\\?\\UNC\\server\\share\\"},
        // No volume to be told.
        {"Quindel.exe", ""},
        {"E:Quindel.exe", ""},
        {"\\Tools\\Quindel.exe", ""},
        {"\\\\server\\share", ""},
        {"\\\\server\\\\Quindel.exe", ""},
        {"\\\\server", ""},
        {"", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(VolumeRoot(c.given), c.want) << "[" << c.given << "]";
}

TEST(ShellCommandTest, APercentSignCannotBeNamed)
{
    EXPECT_TRUE(ShellCanNameProgram("C:\\Users\\José\\My Tools\\Quindel.exe"));
    // One percent sign is enough to refuse the path, even where it starts no known name, because
    // Explorer reads % in a command as the start of a placeholder such as %1.
    EXPECT_FALSE(ShellCanNameProgram("C:\\Tools\\100% safe\\Quindel.exe"));
    EXPECT_FALSE(ShellCanNameProgram("C:\\%USERPROFILE%\\Quindel.exe"));
}

// The registry and Send To folder as maps. Text values are stored as their
// UTF-8 bytes; a chosen write (keys made, texts and the shortcut written)
// fails.
class MapStore : public ShellStore {
public:
    // The outer map goes from a key's full path, with backslashes, to its values, and the value
    // named "" is the key's default. A key without values is still an entry, so leftover empty
    // keys show in a comparison.
    std::map<std::string, std::map<std::string, StoredValue>> keys;
    StoredFile shortcut;
    // Position, counted from 0, of the write that is to fail.
    int failingWrite = -1;  // none
    // Goes up with each call of Fails, the failing one included, and is copied with the store, so
    // a test sets it to 0 before it counts.
    int writes = 0;

    // The same keys, values and shortcut.
    bool operator==(const MapStore& other) const
    {
        // The two counters are left out, so a store that went through a failed write can equal the
        // one it started from.
        return keys == other.keys && shortcut.present == other.shortcut.present &&
               shortcut.bytes == other.shortcut.bytes;
    }

    bool KeyExists(const std::string& key) override { return keys.count(key) != 0; }
    // at() throws for a key that does not exist, so KeyExists has to be asked first.
    bool KeyEmpty(const std::string& key) override { return keys.at(key).empty() && !HasSubkeys(key); }
    long CreateKey(const std::string& key) override
    {
        // Fails is asked before anything changes, so a failed write leaves no trace of its own,
        // and whatever is left over comes from the writes before it.
        if (Fails()) return 8;
        // Keys must be made from the top down: a key with a backslash needs its parent in the map
        // already.
        EXPECT_TRUE(key.find('\\') == std::string::npos || keys.count(key.substr(0, key.rfind('\\'))))
            << "no parent: " << key;
        // Adds an empty entry for a new key and leaves the values of an existing one alone.
        keys[key];
        return 0;
    }
    long DeleteKey(const std::string& key) override
    {
        // Only a key without subkeys can be deleted, so a caller has to remove the children first.
        // Deletions are not counted as writes and so cannot be made to fail by failingWrite.
        if (HasSubkeys(key)) return 5;
        keys.erase(key);
        return 0;
    }
    long DeleteTree(const std::string& key) override
    {
        // erase() returns the following entry, which keeps the iterator valid. The backslash in
        // the prefix keeps a neighbour such as .qndlx from being deleted along with .qndl.
        for (auto it = keys.begin(); it != keys.end();)
            it = it->first == key || it->first.rfind(key + "\\", 0) == 0 ? keys.erase(it) : std::next(it);
        return 0;
    }
    long ReadValue(const std::string& key, const std::string& name, StoredValue* value) override
    {
        *value = StoredValue();
        // An absent key or value is no error: the caller gets 0 and a default StoredValue.
        const auto k = keys.find(key);
        if (k != keys.end() && k->second.count(name)) *value = k->second.at(name);
        return 0;
    }
    long WriteValue(const std::string& key, const std::string& name, const StoredValue& value) override
    {
        const auto k = keys.find(key);
        // Writing a value that is not present removes it, so what ReadValue gave earlier can be
        // put back as it was, absent values included.
        if (!value.present) {
            if (k != keys.end()) k->second.erase(name);
            return 0;
        }
        // Unlike Set, this does not make the key, so a value cannot be written before CreateKey.
        if (k == keys.end()) return 2;
        k->second[name] = value;
        return 0;
    }
    bool ReadText(const std::string& key, const std::string& name, std::string* text) override
    {
        StoredValue value;
        ReadValue(key, name, &value);
        // A value of another type, such as BINARY, counts as no text, and the caller's string
        // stays untouched.
        if (!value.present || (value.type != TEXT && value.type != EXPANDABLE_TEXT)) return false;
        *text = value.bytes;
        return true;
    }
    long WriteText(const std::string& key, const std::string& name, const std::string& text) override
    {
        // Counted here only: WriteValue does not ask Fails, so a text is one write, and values put
        // back through WriteValue cannot fail by design.
        if (Fails()) return 8;
        StoredValue value;
        value.present = true;
        value.type = TEXT;
        value.bytes = text;
        return WriteValue(key, name, value);
    }
    long ReadShortcut(StoredFile* file) override
    {
        *file = shortcut;
        return 0;
    }
    long WriteShortcut(const std::string& program) override
    {
        if (Fails()) return 8;
        // The bytes name the program, so the shortcuts of copies A and B differ when stores are
        // compared.
        shortcut = {true, "shortcut to " + program};
        return 0;
    }
    long RestoreShortcut(const StoredFile& file) override
    {
        // Not counted as a write, so the shortcut can be put back after an earlier failure.
        shortcut = file;
        return 0;
    }

    static constexpr unsigned long TEXT = 1;             // REG_SZ
    static constexpr unsigned long EXPANDABLE_TEXT = 2;  // REG_EXPAND_SZ
    static constexpr unsigned long BINARY = 3;           // REG_BINARY

    void Set(const std::string& key, const std::string& name, unsigned long type, const std::string& bytes)
    {
        // Makes every key on the way: for .qndl\OpenWithProgids first .qndl, then the whole path,
        // where find gives npos and substr takes everything. It goes past Fails, so preparing a
        // store does not move the counter.
        for (std::size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
            keys[key.substr(0, end)];
            if (end == std::string::npos) break;
        }
        keys[key][name] = StoredValue{true, type, bytes};
    }
    std::string Text(const std::string& key, const std::string& name)
    {
        std::string text;
        // A value that is no text also reads as "(absent)", while an empty text reads as "".
        return ReadText(key, name, &text) ? text : "(absent)";
    }

private:
    // Compares the number before raising it, so failingWrite 0 hits the first write, and -1 is
    // never reached by a count that starts at 0.
    bool Fails() { return writes++ == failingWrite; }
    bool HasSubkeys(const std::string& key) const
    {
        // The map is sorted, so the entry that follows the key is looked at: it is a subkey if it
        // begins with the key and a backslash.
        const auto next = keys.upper_bound(key);
        return next != keys.end() && next->first.rfind(key + "\\", 0) == 0;
    }
};

const ShellTexts TEXTS = {"Quindel protected file", "Encrypt with Quindel", "Decrypt with Quindel", "Edit with Quindel",
                          "Change password with Quindel"};
const std::string COPY_A = "C:\\Tools\\Quindel.exe";
const std::string COPY_B = "E:\\Stick\\Quindel.exe";

// What is there before copy B registers: nothing; copy A's registration;
// another program's type of .qndl (a string of either type, or a value that
// is no text) beside copy A's.
std::vector<std::pair<std::string, MapStore>> StartingPoints()
{
    std::vector<std::pair<std::string, MapStore>> starts;
    starts.emplace_back("nothing", MapStore());
    MapStore a;
    EXPECT_EQ(WriteShellRegistration(a, COPY_A, 145, TEXTS), 0);
    starts.emplace_back("copy A", a);
    // Each type gets a store of its own, with the other program's values set before copy A
    // registers, as they would be on a machine where that program came first.
    for (const unsigned long type : {MapStore::TEXT, MapStore::EXPANDABLE_TEXT, MapStore::BINARY}) {
        MapStore other;
        other.Set(".qndl", "", type, "Other.Viewer");
        other.Set(".qndl\\OpenWithProgids", "Other.Viewer", MapStore::TEXT, "");
        EXPECT_EQ(WriteShellRegistration(other, COPY_A, 145, TEXTS), 0);
        starts.emplace_back("another program's type " + std::to_string(type) + " and copy A", other);
    }
    return starts;
}

TEST(ShellRegistrationStore, AFailedRegistrationLeavesWhatWasThere)
{
    for (const auto& start : StartingPoints()) {
        MapStore counted = start.second;
        // The starting store may already have counted copy A's writes; only those of this
        // registration are wanted as the loop's bound.
        counted.writes = 0;
        ASSERT_EQ(WriteShellRegistration(counted, COPY_B, 145, TEXTS), 0) << start.first;
        EXPECT_EQ(CommandProgram(counted.Text("Quindel.Protected\\shell\\open\\command", "")), COPY_B);
        EXPECT_GE(counted.writes, 12) << start.first;  // eleven values and the shortcut at least
        // Each write in turn fails, the shortcut (the last) among them.
        for (int failing = 0; failing < counted.writes; ++failing) {
            MapStore store = start.second;
            // Without this reset the count would start beyond the small positions when copy A's
            // writes are in it, and the chosen write would not fail.
            store.writes = 0;
            store.failingWrite = failing;
            EXPECT_NE(WriteShellRegistration(store, COPY_B, 145, TEXTS), 0) << start.first << ", write " << failing;
            // Equality covers keys, values and the shortcut, so keys made before the failure must
            // be gone again and copy A's texts back in place.
            EXPECT_TRUE(store == start.second) << start.first << ": write " << failing << " of " << counted.writes
                                               << " failed and left a change";
        }
    }
}

TEST(ShellRegistrationStore, AnotherProgramsTypeStaysAsItIs)
{
    for (const unsigned long type : {MapStore::TEXT, MapStore::EXPANDABLE_TEXT, MapStore::BINARY}) {
        MapStore other;
        other.Set(".qndl", "", type, "Other.Viewer");
        other.Set(".qndl\\OpenWithProgids", "Other.Viewer", MapStore::TEXT, "");
        MapStore store = other;
        ASSERT_EQ(WriteShellRegistration(store, COPY_A, 145, TEXTS), 0);
        // Compared as stored values, not through Text, which would give "(absent)" for the BINARY
        // case.
        EXPECT_TRUE(store.keys[".qndl"][""] == other.keys[".qndl"][""]) << "type " << type;
        // The empty text means the entry is there; a missing one would read "(absent)".
        EXPECT_EQ(store.Text(".qndl\\OpenWithProgids", "Quindel.Protected"), "");
        ASSERT_EQ(RemoveShellRegistration(store), 0);
        // The removal has to take out only its own entry under OpenWithProgids and leave that key
        // and the other program's entry in place.
        EXPECT_TRUE(store == other) << "type " << type << ": not as it was after the removal";
    }
    // Absent or empty, .qndl's type becomes ours, and goes with the rest.
    for (const bool empty : {false, true}) {
        MapStore store;
        if (empty) store.Set(".qndl", "", MapStore::EXPANDABLE_TEXT, "");
        ASSERT_EQ(WriteShellRegistration(store, COPY_A, 145, TEXTS), 0);
        EXPECT_EQ(store.Text(".qndl", ""), "Quindel.Protected");
        ASSERT_EQ(RemoveShellRegistration(store), 0);
        // No key at all may remain, parents included. A .qndl key that held only an empty type
        // goes too and is not put back.
        EXPECT_TRUE(store.keys.empty() && !store.shortcut.present) << (empty ? "empty" : "absent");
    }
}

TEST(ShellRegistrationStore, AnEarlierVersionsRegistrationIsOutdatedUntilWrittenAgain)
{
    MapStore current;
    ASSERT_EQ(WriteShellRegistration(current, COPY_A, 145, TEXTS), 0);
    EXPECT_FALSE(ShellRegistrationOutdated(current, COPY_A, 145));
    // The texts in another language, and .qndl opening in another program,
    // are the user's: still current.
    MapStore otherLanguage;
    const ShellTexts japanese = {"Quindel 保護ファイル", "Quindel で暗号化", "Quindel で復号", "Quindel で編集",
                                 "Quindel でパスワードを変更"};
    ASSERT_EQ(WriteShellRegistration(otherLanguage, COPY_A, 145, japanese), 0);
    // Written after the registration, which would otherwise have found another program's type
    // there and left it alone.
    otherLanguage.Set(".qndl", "", MapStore::TEXT, "Other.Viewer");
    EXPECT_FALSE(ShellRegistrationOutdated(otherLanguage, COPY_A, 145));
    // What an earlier version wrote: no edit or password verb; and another
    // copy's registration, seen from copy B.
    MapStore earlier = current;
    // Takes out the whole verb with its subkeys; the rest of copy A's registration stays complete,
    // so only the missing verbs can make it outdated.
    earlier.DeleteTree("SystemFileAssociations\\.qndl\\shell\\Quindel.Edit");
    earlier.DeleteTree("SystemFileAssociations\\.qndl\\shell\\Quindel.Rekey");
    EXPECT_TRUE(ShellRegistrationOutdated(earlier, COPY_A, 145));
    // The store is complete, but its commands name copy A, so seen from copy B it does not fit.
    EXPECT_TRUE(ShellRegistrationOutdated(current, COPY_B, 145));
    ASSERT_EQ(WriteShellRegistration(earlier, COPY_A, 145, TEXTS), 0);
    EXPECT_FALSE(ShellRegistrationOutdated(earlier, COPY_A, 145));
    // Writing again fills in just what was missing and leaves no extra keys, so the result equals
    // a fresh registration.
    EXPECT_TRUE(earlier == current);
}

}  // namespace
}  // namespace qn
