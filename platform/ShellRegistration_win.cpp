/*
 * Carries out shell registration on the real registry and Send To folder. RegistryStore turns the
 * store's calls into registry, file and COM calls, and reports an absent key, value or shortcut as
 * success, so that a snapshot or a removal does not stop at it. RegisterShell and UnregisterShell
 * hand such a store to the portable functions, then notify the shell and turn an error code into
 * text for the user. KeepRegistrationCurrent first asks ReadShellRegistration who owns the open
 * command, and goes on to RegisterShell only for a registration that is outdated or whose program
 * is gone.
 */
#include "platform/ShellRegistration.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <utility>
#include <vector>

#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/WideText.h"

namespace qn {

namespace {

// Ends with a backslash because Path appends the key to it directly.
const std::wstring CLASSES = L"Software\\Classes\\";
// Relative to CLASSES, as the keys given to a ShellStore are; Path adds the prefix.
const std::string OPEN_COMMAND = "Quindel.Protected\\shell\\open\\command";
const wchar_t SHORTCUT_NAME[] = L"Quindel.lnk";

// Both codes mean that there is nothing there: the first for the last name of a path, the second
// for a folder or key on the way to it.
bool Missing(LONG rc)
{
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

// The system error code of a failed COM call.
LONG CodeOf(HRESULT hr)
{
    // A wrapped system error is unwrapped: 0x80070005 has the Win32 facility and gives 5. Another
    // failure, such as 0x80040154, keeps its whole bit pattern, which is negative as a LONG and so
    // still differs from ERROR_SUCCESS.
    return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<LONG>(HRESULT_CODE(hr)) : static_cast<LONG>(hr);
}

bool SendToShortcut(std::wstring* path)
{
    wchar_t folder[MAX_PATH] = {};
    // The folder is asked for at each call, and path is set only on success.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SENDTO, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
    *path = std::wstring(folder) + L"\\" + SHORTCUT_NAME;
    return true;
}

// The user's classes in the registry and the user's Send To folder.
class RegistryStore : public ShellStore {
public:
    bool KeyExists(const std::string& key) override
    {
        HKEY h = nullptr;
        // A key that cannot be opened for reading counts as absent, whatever the reason.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    }

    bool KeyEmpty(const std::string& key) override
    {
        HKEY h = nullptr;
        // An absent or unreadable key is not reported as empty: true needs a successful count of
        // zero keys and zero values.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        DWORD keys = 0;
        DWORD values = 0;
        const LONG rc = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                                         nullptr, nullptr, nullptr);
        RegCloseKey(h);
        return rc == ERROR_SUCCESS && keys == 0 && values == 0;
    }

    long CreateKey(const std::string& key) override
    {
        HKEY h = nullptr;
        // Succeeds for a key that exists already and leaves its content alone, so a caller that
        // must know whether the key is new has to ask KeyExists first.
        const LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, Path(key).c_str(), 0, nullptr, 0, KEY_READ, nullptr, &h,
                                        nullptr);
        if (rc == ERROR_SUCCESS) RegCloseKey(h);
        return rc;
    }

    long DeleteKey(const std::string& key) override
    {
        // The system refuses to delete a key that still has keys below it, so children must go
        // first; the key's values go with it.
        const LONG rc = RegDeleteKeyW(HKEY_CURRENT_USER, Path(key).c_str());
        return Missing(rc) ? ERROR_SUCCESS : rc;
    }

    long DeleteTree(const std::string& key) override
    {
        const LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, Path(key).c_str());
        return Missing(rc) ? ERROR_SUCCESS : rc;
    }

    long ReadValue(const std::string& key, const std::string& name, StoredValue* value) override
    {
        *value = StoredValue();
        HKEY h = nullptr;
        LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, Path(key).c_str(), 0, KEY_QUERY_VALUE, &h);
        // No key means no value: success with present still false. Another failure is passed on,
        // so that an unreadable value is not taken for an absent one.
        if (rc != ERROR_SUCCESS) return Missing(rc) ? ERROR_SUCCESS : rc;
        // The bytes as stored, whatever their type. The value may grow
        // between the two calls: try again with its new size.
        const std::wstring wideName = Wide(name);
        // If the value outgrows the buffer four times, the loop ends with rc at ERROR_MORE_DATA,
        // and the caller gets that error, not a partial value.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD type = 0;
            DWORD bytes = 0;
            rc = RegQueryValueExW(h, wideName.c_str(), nullptr, &type, nullptr, &bytes);
            if (rc != ERROR_SUCCESS) break;
            std::string data(bytes, '\0');
            rc = RegQueryValueExW(h, wideName.c_str(), nullptr, &type,
                                  bytes != 0 ? reinterpret_cast<BYTE*>(&data[0]) : nullptr, &bytes);
            if (rc == ERROR_MORE_DATA) continue;
            if (rc != ERROR_SUCCESS) break;
            // The second call sets bytes to the size it really read, which is smaller when the
            // value shrank in between.
            data.resize(bytes);
            value->present = true;
            value->type = type;
            value->bytes = std::move(data);
            break;
        }
        RegCloseKey(h);
        // A key without this value ends here with ERROR_FILE_NOT_FOUND, which again means absent,
        // not failed.
        return Missing(rc) ? ERROR_SUCCESS : rc;
    }

    long WriteValue(const std::string& key, const std::string& name, const StoredValue& value) override
    {
        const std::wstring wideName = Wide(name);
        if (!value.present) {
            const LONG rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, Path(key).c_str(), wideName.c_str());
            return Missing(rc) ? ERROR_SUCCESS : rc;
        }
        // Type and bytes go back as ReadValue took them, with no conversion, so an expandable
        // string stays one and a missing terminator stays missing.
        return RegSetKeyValueW(HKEY_CURRENT_USER, Path(key).c_str(), wideName.c_str(), value.type,
                               value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    }

    bool ReadText(const std::string& key, const std::string& name, std::string* text) override
    {
        StoredValue value;
        if (ReadValue(key, name, &value) != ERROR_SUCCESS || !value.present) return false;
        if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return false;
        // UTF-16 up to its first null; a text stored without one ends with its bytes.
        std::wstring wide(value.bytes.size() / sizeof(wchar_t), L'\0');
        // Only whole UTF-16 units are copied: 7 stored bytes make 3 units, and the odd last byte
        // is dropped.
        if (!wide.empty()) value.bytes.copy(reinterpret_cast<char*>(&wide[0]), wide.size() * sizeof(wchar_t));
        *text = Utf8(wide.c_str());
        return true;
    }

    long WriteText(const std::string& key, const std::string& name, const std::string& text) override
    {
        const std::wstring wide = Wide(text);
        // The stored size counts the terminating null: a text of 3 units is written as 8 bytes.
        return RegSetKeyValueW(HKEY_CURRENT_USER, Path(key).c_str(), Wide(name).c_str(), REG_SZ, wide.c_str(),
                               static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }

    long ReadShortcut(StoredFile* file) override
    {
        *file = StoredFile();
        std::wstring path;
        if (!SendToShortcut(&path)) return ERROR_PATH_NOT_FOUND;
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const LONG rc = static_cast<LONG>(GetLastError());
            // Only a missing file is an absent shortcut. Any other failure is an error, since
            // taking it for absent would make a later RestoreShortcut delete a file that is there.
            return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
        }
        LARGE_INTEGER size = {};
        LONG rc = GetFileSizeEx(h, &size) ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
        // A shortcut is a few KiB; anything far larger is no shortcut of ours.
        if (rc == ERROR_SUCCESS && size.QuadPart > (1 << 20)) rc = ERROR_FILE_TOO_LARGE;
        if (rc == ERROR_SUCCESS) {
            file->bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
            DWORD read = 0;
            // An empty file skips the read and is still present, with no bytes. A read that
            // returns fewer bytes than the size counts as failed.
            if (!file->bytes.empty() &&
                (!ReadFile(h, &file->bytes[0], static_cast<DWORD>(file->bytes.size()), &read, nullptr) ||
                 read != file->bytes.size()))
                rc = ERROR_READ_FAULT;
        }
        CloseHandle(h);
        // Set last, so that present is true only when bytes holds the complete file.
        file->present = rc == ERROR_SUCCESS;
        return rc;
    }

    long WriteShortcut(const std::string& program) override
    {
        std::wstring path;
        std::wstring wideProgram;
        if (!SendToShortcut(&path)) return ERROR_PATH_NOT_FOUND;
        if (!WidePath(program, &wideProgram)) return ERROR_INVALID_NAME;
        // COM for this call, whatever the thread had.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IShellLinkW* link = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
        if (SUCCEEDED(hr)) {
            // The link is filled in before it is saved: if a setter fails, Save is not reached and
            // the file on disk stays as it was.
            hr = DescribeShortcut(link, wideProgram);
            IPersistFile* file = nullptr;
            if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
            if (SUCCEEDED(hr)) {
                hr = file->Save(path.c_str(), TRUE);
                file->Release();
            }
            link->Release();
        }
        // Balances only a successful CoInitializeEx, which includes S_FALSE for a thread that had
        // COM already. When the thread runs in another mode the call fails and adds no reference,
        // so there is none to give back.
        if (SUCCEEDED(com)) CoUninitialize();
        return SUCCEEDED(hr) ? ERROR_SUCCESS : CodeOf(hr);
    }

    long RestoreShortcut(const StoredFile& file) override
    {
        std::wstring path;
        // Without the folder there is no shortcut to delete, so restoring an absent one has
        // succeeded; a present one has nowhere to go.
        if (!SendToShortcut(&path)) return file.present ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
        if (!file.present) {
            if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
            const LONG rc = static_cast<LONG>(GetLastError());
            return Missing(rc) ? ERROR_SUCCESS : rc;
        }
        // CREATE_ALWAYS cuts an existing file to nothing, so no tail of a longer shortcut stays
        // behind the restored bytes. For an empty file this call is already the whole restore.
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
        if (h == INVALID_HANDLE_VALUE) return static_cast<LONG>(GetLastError());
        DWORD written = 0;
        const bool ok = file.bytes.empty() || (WriteFile(h, file.bytes.data(), static_cast<DWORD>(file.bytes.size()),
                                                         &written, nullptr) &&
                                               written == file.bytes.size());
        const LONG rc = ok ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
        CloseHandle(h);
        return rc;
    }

private:
    static std::wstring Path(const std::string& key) { return CLASSES + Wide(key); }
};

void TellShell()
{
    // Makes Explorer read file types, icons and verbs again; without it the old ones may stay on
    // show. This event takes no items, hence the two nulls.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

std::string FailureText(const char* english, LONG code)
{
    // The cast keeps the bit pattern, so a negative code from CodeOf reaches the message lookup as
    // its original HRESULT.
    const uint32_t c = static_cast<uint32_t>(code);
    return TrFormat(english, SystemErrorMessage(c, SystemErrorText(c)));
}

// False only for a program that is surely gone: a folder we may not read
// is another copy's place.
bool ProgramExists(const std::string& path)
{
    std::wstring wide;
    if (!WidePath(path, &wide)) return false;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    // Access denied, for example, answers true. Only the two codes for a missing file or folder
    // let a registration count as abandoned.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// A drive letter with no volume in it (an unplugged stick, an empty card
// reader) and a share that cannot be reached have no root to look at.
bool VolumePresent(const std::string& root)
{
    std::wstring wide;
    // Here doubt answers false, the reverse of ProgramExists. Both lean the same way: the program
    // is not held to be gone, and its registration is not taken over.
    return WidePath(root, &wide) && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder of a program path, for the user to see.
std::string FolderOf(const std::string& program)
{
    // "C:\Tools\Quindel.exe" gives "C:\Tools"; a path without a separator comes back whole.
    const std::string::size_type slash = program.find_last_of("\\/");
    return slash == std::string::npos ? program : program.substr(0, slash);
}

}  // namespace

long DescribeShortcut(IShellLinkW* link, const std::wstring& program)
{
    HRESULT hr = link->SetPath(program.c_str());
    const std::wstring::size_type slash = program.find_last_of(L'\\');
    if (SUCCEEDED(hr) && slash != std::wstring::npos) hr = link->SetWorkingDirectory(program.substr(0, slash).c_str());
    if (SUCCEEDED(hr)) hr = link->SetIconLocation(program.c_str(), 0);
    return hr;
}

std::string RunningProgramPath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        // A result that fits is shorter than the buffer, as the null needs a place too; a cut one
        // fills the buffer's full size.
        if (n < buffer.size()) return Utf8(buffer.data(), n);
        // Cut short: a larger buffer, up to the longest path there is.
        if (buffer.size() >= 32768) return std::string();
        // From 260 the size doubles to 520, 1040 and so on up to 33280, which is tried once before
        // the check above gives up.
        buffer.resize(buffer.size() * 2);
    }
}

ShellRegistration ReadShellRegistration()
{
    RegistryStore store;
    std::string command;
    // The result can be ignored: a failed read leaves command empty, and the program it names is
    // then empty too.
    store.ReadText(OPEN_COMMAND, std::string(), &command);
    ShellRegistration r;
    r.program = CommandProgram(command);
    // Ownership is judged against the running program, not against a path handed in by a caller.
    r.owner = OwnerOfCommand(command, RunningProgramPath(), ProgramExists, VolumePresent);
    return r;
}

bool RegisterShell(const std::string& program, int documentIconId, std::string* error)
{
    // Checked before anything is written. An empty path passes by here and ends in the general
    // message below.
    if (!program.empty() && !ShellCanNameProgram(program)) {
        *error = TrFormat(N_("Quindel cannot be added to Explorer from %s: Explorer would take a percent sign in "
                             "the path for part of its command. Move Quindel to a folder whose path has no "
                             "percent sign."),
                          FolderOf(program));
        return false;
    }
    // No command is written without a program to run.
    std::wstring wide;
    // The answer for an empty path or one that WidePath refuses: the store is then never touched.
    LONG rc = ERROR_INVALID_NAME;
    if (!program.empty() && WidePath(program, &wide)) {
        RegistryStore store;
        // The order must follow the fields of ShellTexts, since the values are matched by position
        // and are all strings.
        const ShellTexts texts = {Tr("Quindel protected file"), Tr("Encrypt with Quindel"),
                                  Tr("Decrypt with Quindel"), Tr("Edit with Quindel"),
                                  Tr("Change password with Quindel")};
        rc = static_cast<LONG>(WriteShellRegistration(store, program, documentIconId, texts));
    }
    // Told on failure too, because keys may have been written and put back in the meantime.
    TellShell();
    if (rc == ERROR_SUCCESS) return true;
    *error = FailureText(N_("Quindel could not be added to Explorer: %s"), rc);
    return false;
}

bool UnregisterShell(std::string* error)
{
    RegistryStore store;
    const LONG rc = static_cast<LONG>(RemoveShellRegistration(store));
    // Also after a failure: the other removals were still tried, so the shell may have something
    // to drop.
    TellShell();
    if (rc == ERROR_SUCCESS) return true;
    *error = FailureText(N_("Quindel could not be removed from Explorer: %s"), rc);
    return false;
}

void KeepRegistrationCurrent(const std::string& program, int documentIconId)
{
    const ShellOwner owner = ReadShellRegistration().owner;
    if (owner == ShellOwner::ThisProgram) {
        RegistryStore store;
        // The usual start ends here, with nothing written and the shell not disturbed.
        if (!ShellRegistrationOutdated(store, program, documentIconId)) return;
    } else if (owner != ShellOwner::Missing) {
        // Another copy's registration, even on a drive that is away, is left alone, and so is a
        // user who has none.
        return;
    }
    // RegisterShell needs a place for its text; at program start nobody is shown it.
    std::string ignored;
    RegisterShell(program, documentIconId, &ignored);
}

}  // namespace qn
