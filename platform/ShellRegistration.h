// Quindel in the Windows shell, for the current user only: .qndl files open
// in the program on a double-click and show a document icon of their own,
// every file has an "Encrypt with Quindel" verb and .qndl files a "Decrypt
// with Quindel", an "Edit with Quindel" and a "Change password with Quindel"
// one, and the Send To folder holds a shortcut to the program.
// Everything lives under HKEY_CURRENT_USER\Software\Classes and in the
// user's Send To folder; nothing needs an administrator.
//
// The portable part reads what is registered (the command lines written and
// which program a registration names) and writes and removes a registration
// through a ShellStore: the Windows registry and Send To folder in the
// program, a map in the tests.
#pragma once

#include <functional>
#include <string>

#ifdef _WIN32
struct IShellLinkW;
#endif

namespace qn {

// Who the registered open command of our file type names.
enum class ShellOwner {
    None,         // nothing registered
    ThisProgram,  // the running program
    Missing,      // a program that no longer exists (moved or deleted)
    OtherCopy,    // another copy: there, or on a drive or share that is away now
};

// path in double quotes: a path never holds one, and the shell splits a
// command line at spaces outside quotes.
std::string QuotedPath(const std::string& path);
// The command line of every verb: the program and the file the shell puts
// in place of %1, both quoted.
std::string ShellCommand(const std::string& program);
// The edit verb's command line: the program, "/edit" and the file, quoted.
std::string ShellEditCommand(const std::string& program);
// The password change's: the program, "/rekey" and the file, quoted.
std::string ShellRekeyCommand(const std::string& program);
// An icon of the program's resources, as the shell reads it: a negative
// index is a resource id.
std::string ShellIcon(const std::string& program, int index);

// False for a program path that no command line can hold: the shell reads
// "%" in a verb's command and icon as the start of one of its own
// sequences (%1, %L, %V, an environment variable...), and there is no way
// to write a "%" that it leaves alone.
bool ShellCanNameProgram(const std::string& program);

// The program a command line starts: its first word, quotes removed (a
// quoted path may hold spaces); empty for an empty command.
std::string CommandProgram(const std::string& command);

// The root of the volume a full path lives on, as the system names it:
// "E:\" for "E:\Tools\Quindel.exe", "\\server\share\" for a path on a
// share (the "\\?\" forms likewise); empty for a path of no known volume.
std::string VolumeRoot(const std::string& path);

// Whom a registered open command belongs to, seen from the running program.
// Paths are compared as Windows compares them for the ASCII letters (the
// same path may be written with another case, "c:\" or "C:\"). exists tells
// whether a program path may be there (false only when it is surely gone);
// volumePresent whether a volume root is there now. A program counts as
// moved only where its volume is there and it is not: a USB stick taken out
// or a share out of reach still holds its copy.
ShellOwner OwnerOfCommand(const std::string& command, const std::string& runningProgram,
                          const std::function<bool(const std::string&)>& exists,
                          const std::function<bool(const std::string&)>& volumePresent);

// A registry value as it is stored, to be put back exactly: absent, or its
// type and its bytes (in the store's own form).
struct StoredValue {
    bool present = false;
    unsigned long type = 0;
    std::string bytes;
};
bool operator==(const StoredValue& a, const StoredValue& b);

// The Send To shortcut as it was: absent, or its bytes.
struct StoredFile {
    bool present = false;
    std::string bytes;
};

// Where a registration lives: keys and values below the user's classes (a
// key is a path with "\" between its names; the name "" is a key's
// default value) and the Send To shortcut. Calls that change something
// answer 0 or a system error code.
class ShellStore {
public:
    virtual ~ShellStore() = default;
    virtual bool KeyExists(const std::string& key) = 0;
    // Neither values nor keys below it.
    virtual bool KeyEmpty(const std::string& key) = 0;
    // The key, whose parent exists.
    virtual long CreateKey(const std::string& key) = 0;
    // A key with no keys below it, and its values; an absent one is no error.
    virtual long DeleteKey(const std::string& key) = 0;
    // The key and everything below it; an absent one is no error.
    virtual long DeleteTree(const std::string& key) = 0;
    virtual long ReadValue(const std::string& key, const std::string& name, StoredValue* value) = 0;
    // An absent value deletes the one there (an absent one is no error).
    virtual long WriteValue(const std::string& key, const std::string& name, const StoredValue& value) = 0;
    // A text value of either string type, as stored (not expanded); false
    // when the value is absent or no text.
    virtual bool ReadText(const std::string& key, const std::string& name, std::string* text) = 0;
    // A text value of the plain string type.
    virtual long WriteText(const std::string& key, const std::string& name, const std::string& text) = 0;
    virtual long ReadShortcut(StoredFile* file) = 0;
    // A shortcut to program, replacing what is there.
    virtual long WriteShortcut(const std::string& program) = 0;
    // The shortcut as file holds it: an absent one deletes it.
    virtual long RestoreShortcut(const StoredFile& file) = 0;
};

// The texts a registration shows, in the user's language.
struct ShellTexts {
    std::string typeName;     // the file type
    std::string encryptVerb;  // the verb of every file
    std::string decryptVerb;  // the verb of protected files
    std::string editVerb;     // their editor's verb
    std::string rekeyVerb;    // the change of their password
};

// Writes the registration of program (its document icon is the icon
// resource documentIconId): our file type, its open command and icon,
// .qndl's default type where it is absent, empty or already ours, our entry
// among .qndl's "open with" types, the four verbs and the Send To shortcut.
// The state of every key, value and the shortcut is kept before it is
// written; on a failure each is put back as it was, so that whatever was
// registered before (another copy's registration, another program's
// values) is there as it was. 0 or the error that stopped it.
long WriteShellRegistration(ShellStore& store, const std::string& program, int documentIconId,
                            const ShellTexts& texts);
// True when program's registration in store lacks a value that
// WriteShellRegistration writes now or holds another (a verb added since an
// earlier version registered, a command of another form); the texts shown,
// in whichever language, and the program .qndl opens in do not count.
bool ShellRegistrationOutdated(ShellStore& store, const std::string& program, int documentIconId);
// Removes what WriteShellRegistration writes, whichever copy wrote it, and
// leaves the values of other programs under .qndl as they are. Every
// removal is tried; 0 or the first failure.
long RemoveShellRegistration(ShellStore& store);

#ifdef _WIN32
// The path of the running program, however long.
std::string RunningProgramPath();

struct ShellRegistration {
    ShellOwner owner = ShellOwner::None;
    std::string program;  // the program the open command names
};
// What is registered now.
ShellRegistration ReadShellRegistration();

// Registers program, as WriteShellRegistration, in the registry and the
// Send To folder, then tells the shell. On failure what was there before is
// there again and *error holds the text for the user.
bool RegisterShell(const std::string& program, int documentIconId, std::string* error);
// Removes what RegisterShell writes, whichever copy wrote it, and leaves
// the values of other programs under .qndl as they are.
bool UnregisterShell(std::string* error);
// Keeps the registration in step with program, at its start: one whose
// program is gone is pointed at program, and program's own, written by an
// earlier version, gets what this one writes (through
// WriteShellRegistration: a failure leaves it as it was). Any other
// (another copy's, none) is left alone. Quiet: it reports nothing.
void KeepRegistrationCurrent(const std::string& program, int documentIconId);

// What the Send To shortcut holds: program as its target, its folder as
// the working folder, its first icon. S_OK, or the failure of the first
// setter that failed (a shortcut without them must not be saved).
long DescribeShortcut(IShellLinkW* link, const std::wstring& program);
#endif

}  // namespace qn
