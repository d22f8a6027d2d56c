#include "platform/ShellRegistration.h"

#include <cstddef>
#include <vector>

namespace qn {

std::string QuotedPath(const std::string& path)
{
    return "\"" + path + "\"";
}

std::string ShellCommand(const std::string& program)
{
    return QuotedPath(program) + " \"%1\"";
}

std::string ShellEditCommand(const std::string& program)
{
    return QuotedPath(program) + " /edit \"%1\"";
}

std::string ShellRekeyCommand(const std::string& program)
{
    return QuotedPath(program) + " /rekey \"%1\"";
}

std::string ShellIcon(const std::string& program, int index)
{
    return QuotedPath(program) + "," + std::to_string(index);
}

std::string CommandProgram(const std::string& command)
{
    std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    if (command[start] == '"') {
        const std::size_t end = command.find('"', start + 1);
        // An unclosed quote runs to the end, as the system reads it.
        return command.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    const std::size_t end = command.find_first_of(" \t", start);
    return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {

char FoldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SamePath(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace

bool ShellCanNameProgram(const std::string& program)
{
    return program.find('%') == std::string::npos;
}

std::string VolumeRoot(const std::string& path)
{
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // "\\?\" and "\\.\" name the same places as the paths they prefix.
    std::size_t at = 0;
    if (path.size() >= 4 && slash(path[0]) && slash(path[1]) && (path[2] == '?' || path[2] == '.') && slash(path[3]))
        at = 4;
    if (path.size() >= at + 3 && letter(path[at]) && path[at + 1] == ':' && slash(path[at + 2]))
        return path.substr(0, at + 3);
    std::size_t server = std::string::npos;
    if (at == 0 && path.size() > 2 && slash(path[0]) && slash(path[1]) && !slash(path[2])) {
        server = 2;
    } else if (at == 4 && path.size() > 8 && FoldAscii(path[4]) == 'U' && FoldAscii(path[5]) == 'N' &&
               FoldAscii(path[6]) == 'C' && slash(path[7]) && !slash(path[8])) {
        server = 8;
    }
    if (server == std::string::npos) return std::string();
    // \\server\share\: both names there, each ended by a separator.
    std::size_t end = server;
    while (end < path.size() && !slash(path[end])) ++end;
    const std::size_t share = end + 1;
    if (share >= path.size() || slash(path[share])) return std::string();
    end = share;
    while (end < path.size() && !slash(path[end])) ++end;
    if (end == path.size()) return std::string();
    return path.substr(0, end + 1);
}

ShellOwner OwnerOfCommand(const std::string& command, const std::string& runningProgram,
                          const std::function<bool(const std::string&)>& exists,
                          const std::function<bool(const std::string&)>& volumePresent)
{
    const std::string program = CommandProgram(command);
    if (program.empty()) return ShellOwner::None;
    if (SamePath(program, runningProgram)) return ShellOwner::ThisProgram;
    if (exists(program)) return ShellOwner::OtherCopy;
    // Not found where its volume is away (or unknown) says nothing of it.
    const std::string root = VolumeRoot(program);
    return !root.empty() && volumePresent(root) ? ShellOwner::Missing : ShellOwner::OtherCopy;
}

bool operator==(const StoredValue& a, const StoredValue& b)
{
    if (a.present != b.present) return false;
    return !a.present || (a.type == b.type && a.bytes == b.bytes);
}

namespace {

// The keys and values of a registration, below the user's classes.
const std::string PROG_ID = "Quindel.Protected";
const std::string EXTENSION = ".qndl";
const std::string OPEN_WITH = EXTENSION + "\\OpenWithProgids";
const std::string OPEN_COMMAND = PROG_ID + "\\shell\\open\\command";
const std::string ENCRYPT_VERB = "*\\shell\\Quindel.Encrypt";
const std::string DECRYPT_VERB = "SystemFileAssociations\\.qndl\\shell\\Quindel.Decrypt";
const std::string EDIT_VERB = "SystemFileAssociations\\.qndl\\shell\\Quindel.Edit";
const std::string REKEY_VERB = "SystemFileAssociations\\.qndl\\shell\\Quindel.Rekey";

// The writes of one registration, each with what was there before it, so
// that a failure can put everything back in the opposite order.
class Journal {
public:
    explicit Journal(ShellStore& store) : m_store(store) {}

    // key, and each of its parents that is missing.
    long MakeKey(const std::string& key)
    {
        for (std::size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
            const std::string part = key.substr(0, end);
            if (!m_store.KeyExists(part)) {
                m_undo.push_back({Undo::Key, part, std::string(), StoredValue(), StoredFile()});
                if (const long rc = m_store.CreateKey(part)) return rc;
            }
            if (end == std::string::npos) return 0;
        }
    }

    long SetText(const std::string& key, const std::string& name, const std::string& text)
    {
        if (const long rc = MakeKey(key)) return rc;
        StoredValue before;
        if (const long rc = m_store.ReadValue(key, name, &before)) return rc;
        m_undo.push_back({Undo::Value, key, name, before, StoredFile()});
        return m_store.WriteText(key, name, text);
    }

    long SetShortcut(const std::string& program)
    {
        StoredFile before;
        if (const long rc = m_store.ReadShortcut(&before)) return rc;
        m_undo.push_back({Undo::Shortcut, std::string(), std::string(), StoredValue(), before});
        return m_store.WriteShortcut(program);
    }

    // Everything written put back, the last first; as much as can be.
    void RollBack()
    {
        for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
            switch (it->kind) {
            case Undo::Key: m_store.DeleteKey(it->key); break;
            case Undo::Value: m_store.WriteValue(it->key, it->name, it->value); break;
            case Undo::Shortcut: m_store.RestoreShortcut(it->file); break;
            }
        }
        m_undo.clear();
    }

private:
    struct Undo {
        enum Kind { Key, Value, Shortcut } kind;
        std::string key;
        std::string name;
        StoredValue value;
        StoredFile file;
    };
    ShellStore& m_store;
    std::vector<Undo> m_undo;
};

// .qndl's default type is free for ours where it is absent or an empty
// text, and ours where it names our type; anything else (another program's
// type, a value that is no text) is not ours to change.
bool DefaultTypeFree(ShellStore& store)
{
    std::string text;
    if (!store.ReadText(EXTENSION, std::string(), &text)) {
        StoredValue value;
        return store.ReadValue(EXTENSION, std::string(), &value) == 0 && !value.present;
    }
    return text.empty() || text == PROG_ID;
}

// One value a registration writes.
struct RegistryEntry {
    std::string key;
    std::string name;
    std::string value;
    bool shownText;  // a text the user reads, in the user's language
};

// Every value of program's registration, in the order they are written.
// .qndl's default type among them is written only where it is free.
std::vector<RegistryEntry> RegistrationEntries(const std::string& program, int documentIconId,
                                               const ShellTexts& texts)
{
    const std::string command = ShellCommand(program);
    const std::string icon = ShellIcon(program, 0);
    return {
        {PROG_ID, "", texts.typeName, true},
        {PROG_ID + "\\DefaultIcon", "", ShellIcon(program, -documentIconId), false},
        {OPEN_COMMAND, "", command, false},
        {EXTENSION, "", PROG_ID, false},
        {OPEN_WITH, PROG_ID, "", false},
        {ENCRYPT_VERB, "MUIVerb", texts.encryptVerb, true},
        {ENCRYPT_VERB, "Icon", icon, false},
        // Protected files have the decrypt verb instead.
        {ENCRYPT_VERB, "AppliesTo", "NOT System.FileExtension:=.qndl", false},
        {ENCRYPT_VERB + "\\command", "", command, false},
        {DECRYPT_VERB, "MUIVerb", texts.decryptVerb, true},
        {DECRYPT_VERB, "Icon", icon, false},
        {DECRYPT_VERB + "\\command", "", command, false},
        // Protected files also open in the editor.
        {EDIT_VERB, "MUIVerb", texts.editVerb, true},
        {EDIT_VERB, "Icon", icon, false},
        {EDIT_VERB + "\\command", "", ShellEditCommand(program), false},
        // And have their password changed.
        {REKEY_VERB, "MUIVerb", texts.rekeyVerb, true},
        {REKEY_VERB, "Icon", icon, false},
        {REKEY_VERB + "\\command", "", ShellRekeyCommand(program), false},
    };
}

bool IsDefaultType(const RegistryEntry& entry)
{
    return entry.key == EXTENSION && entry.name.empty();
}

long WriteAll(Journal& journal, ShellStore& store, const std::string& program, int documentIconId,
              const ShellTexts& texts)
{
    long rc = 0;
    for (const RegistryEntry& entry : RegistrationEntries(program, documentIconId, texts)) {
        if (IsDefaultType(entry) && !DefaultTypeFree(store)) continue;
        rc = journal.SetText(entry.key, entry.name, entry.value);
        if (rc != 0) return rc;
    }
    return journal.SetShortcut(program);
}

// A key that holds neither values nor keys (left by our removals) goes.
void DeleteIfEmpty(ShellStore& store, const std::string& key)
{
    if (store.KeyExists(key) && store.KeyEmpty(key)) store.DeleteKey(key);
}

}  // namespace

long WriteShellRegistration(ShellStore& store, const std::string& program, int documentIconId,
                            const ShellTexts& texts)
{
    Journal journal(store);
    const long rc = WriteAll(journal, store, program, documentIconId, texts);
    if (rc != 0) journal.RollBack();
    return rc;
}

bool ShellRegistrationOutdated(ShellStore& store, const std::string& program, int documentIconId)
{
    for (const RegistryEntry& entry : RegistrationEntries(program, documentIconId, ShellTexts())) {
        // Which program .qndl opens in is the user's choice.
        if (entry.shownText || IsDefaultType(entry)) continue;
        std::string text;
        if (!store.ReadText(entry.key, entry.name, &text) || text != entry.value) return true;
    }
    return false;
}

long RemoveShellRegistration(ShellStore& store)
{
    long first = 0;
    const auto keep = [&first](long rc) {
        if (first == 0) first = rc;
    };
    keep(store.DeleteTree(PROG_ID));
    keep(store.DeleteTree(ENCRYPT_VERB));
    keep(store.DeleteTree(DECRYPT_VERB));
    keep(store.DeleteTree(EDIT_VERB));
    keep(store.DeleteTree(REKEY_VERB));
    keep(store.WriteValue(OPEN_WITH, PROG_ID, StoredValue()));
    std::string type;
    if (store.ReadText(EXTENSION, std::string(), &type) && type == PROG_ID)
        keep(store.WriteValue(EXTENSION, std::string(), StoredValue()));
    for (const char* key : {".qndl\\OpenWithProgids", ".qndl", "SystemFileAssociations\\.qndl\\shell",
                            "SystemFileAssociations\\.qndl", "SystemFileAssociations", "*\\shell", "*"})
        DeleteIfEmpty(store, key);
    keep(store.RestoreShortcut(StoredFile()));
    return first;
}

}  // namespace qn
