#include "platform/ShellRegistration.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/WideText.h"

namespace qn {

namespace {

// Below HKEY_CURRENT_USER.
const std::wstring CLASSES = L"Software\\Classes\\";
const std::wstring PROG_ID = L"Quindel.Protected";
const std::wstring EXTENSION = L".qndl";
const std::wstring OPEN_WITH = EXTENSION + L"\\OpenWithProgids";
const std::wstring OPEN_COMMAND = PROG_ID + L"\\shell\\open\\command";
const std::wstring ENCRYPT_VERB = L"*\\shell\\Quindel.Encrypt";
const std::wstring DECRYPT_VERB = L"SystemFileAssociations\\.qndl\\shell\\Quindel.Decrypt";
const std::wstring EDIT_VERB = L"SystemFileAssociations\\.qndl\\shell\\Quindel.Edit";
const wchar_t SHORTCUT_NAME[] = L"Quindel.lnk";

bool Missing(LONG rc)
{
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}

LONG SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, (CLASSES + key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                              nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc;
}

// A text value; empty when it is absent or no text.
std::wstring GetText(const std::wstring& key, const wchar_t* name)
{
    const std::wstring path = CLASSES + key;
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::wstring();
    // The value may grow between the two calls: try again with its new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LONG rc = RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
        if (rc == ERROR_SUCCESS) return std::wstring(buffer.data());
        if (rc != ERROR_MORE_DATA) break;
    }
    return std::wstring();
}

// The key and everything below it.
LONG DeleteTree(const std::wstring& key)
{
    const LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, (CLASSES + key).c_str());
    return Missing(rc) ? ERROR_SUCCESS : rc;
}

LONG DeleteValue(const std::wstring& key, const wchar_t* name)
{
    const LONG rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, (CLASSES + key).c_str(), name);
    return Missing(rc) ? ERROR_SUCCESS : rc;
}

// A key that holds neither values nor keys (left by our removals) goes.
void DeleteIfEmpty(const std::wstring& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (CLASSES + key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    DWORD keys = 0;
    DWORD values = 0;
    const LONG rc = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr, nullptr,
                                     nullptr, nullptr);
    RegCloseKey(h);
    if (rc == ERROR_SUCCESS && keys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, (CLASSES + key).c_str());
}

bool SendToShortcut(std::wstring* path)
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SENDTO, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
    *path = std::wstring(folder) + L"\\" + SHORTCUT_NAME;
    return true;
}

// The system error code of a failed COM call.
LONG CodeOf(HRESULT hr)
{
    return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? static_cast<LONG>(HRESULT_CODE(hr)) : static_cast<LONG>(hr);
}

// The Send To shortcut to program, with COM for this call whatever the
// thread had.
LONG WriteShortcut(const std::wstring& program)
{
    std::wstring path;
    if (!SendToShortcut(&path)) return ERROR_PATH_NOT_FOUND;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (SUCCEEDED(hr)) {
        link->SetPath(program.c_str());
        const std::wstring::size_type slash = program.find_last_of(L'\\');
        if (slash != std::wstring::npos) link->SetWorkingDirectory(program.substr(0, slash).c_str());
        link->SetIconLocation(program.c_str(), 0);
        IPersistFile* file = nullptr;
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            hr = file->Save(path.c_str(), TRUE);
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return SUCCEEDED(hr) ? ERROR_SUCCESS : CodeOf(hr);
}

LONG DeleteShortcut()
{
    std::wstring path;
    if (!SendToShortcut(&path)) return ERROR_SUCCESS;
    if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
    const LONG rc = static_cast<LONG>(GetLastError());
    return Missing(rc) ? ERROR_SUCCESS : rc;
}

// Every removal is tried; the first failure is answered.
LONG RemoveAll()
{
    LONG first = ERROR_SUCCESS;
    const auto keep = [&first](LONG rc) {
        if (first == ERROR_SUCCESS) first = rc;
    };
    keep(DeleteTree(PROG_ID));
    keep(DeleteTree(ENCRYPT_VERB));
    keep(DeleteTree(DECRYPT_VERB));
    keep(DeleteTree(EDIT_VERB));
    keep(DeleteValue(OPEN_WITH, PROG_ID.c_str()));
    if (GetText(EXTENSION, nullptr) == PROG_ID) keep(DeleteValue(EXTENSION, nullptr));
    for (const wchar_t* key : {L".qndl\\OpenWithProgids", L".qndl", L"SystemFileAssociations\\.qndl\\shell",
                               L"SystemFileAssociations\\.qndl", L"*\\shell", L"*"})
        DeleteIfEmpty(key);
    keep(DeleteShortcut());
    return first;
}

// program: UTF-8, already known to make a path.
LONG WriteAll(const std::string& program, const std::wstring& wideProgram, int documentIconId)
{
    const std::wstring command = Wide(ShellCommand(program));
    const std::wstring icon = Wide(ShellIcon(program, 0));
    LONG rc = ERROR_SUCCESS;
    const auto set = [&rc](const std::wstring& key, const wchar_t* name, const std::wstring& value) {
        if (rc == ERROR_SUCCESS) rc = SetText(key, name, value);
    };
    set(PROG_ID, nullptr, Wide(Tr("Quindel protected file")));
    set(PROG_ID + L"\\DefaultIcon", nullptr, Wide(ShellIcon(program, -documentIconId)));
    set(OPEN_COMMAND, nullptr, command);
    // Another program's type of .qndl stays its default.
    const std::wstring current = GetText(EXTENSION, nullptr);
    if (current.empty() || current == PROG_ID) set(EXTENSION, nullptr, PROG_ID);
    set(OPEN_WITH, PROG_ID.c_str(), std::wstring());
    set(ENCRYPT_VERB, L"MUIVerb", Wide(Tr("Encrypt with Quindel")));
    set(ENCRYPT_VERB, L"Icon", icon);
    // Protected files have the decrypt verb instead.
    set(ENCRYPT_VERB, L"AppliesTo", L"NOT System.FileExtension:=.qndl");
    set(ENCRYPT_VERB + L"\\command", nullptr, command);
    set(DECRYPT_VERB, L"MUIVerb", Wide(Tr("Decrypt with Quindel")));
    set(DECRYPT_VERB, L"Icon", icon);
    set(DECRYPT_VERB + L"\\command", nullptr, command);
    // Protected files also open in the editor.
    set(EDIT_VERB, L"MUIVerb", Wide(Tr("Edit with Quindel")));
    set(EDIT_VERB, L"Icon", icon);
    set(EDIT_VERB + L"\\command", nullptr, Wide(ShellEditCommand(program)));
    if (rc == ERROR_SUCCESS) rc = WriteShortcut(wideProgram);
    return rc;
}

void TellShell()
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

std::string FailureText(const char* english, LONG code)
{
    const uint32_t c = static_cast<uint32_t>(code);
    return TrFormat(english, SystemErrorMessage(c, SystemErrorText(c)));
}

bool ProgramExists(const std::string& path)
{
    std::wstring wide;
    if (!WidePath(path, &wide)) return false;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Only a program that is surely gone counts as moved: a drive that is
    // not there now (a USB stick) or a folder we may not read is another
    // copy's place.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace

std::string RunningProgramPath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) return Utf8(buffer.data(), n);
        // Cut short: a larger buffer, up to the longest path there is.
        if (buffer.size() >= 32768) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

ShellRegistration ReadShellRegistration()
{
    ShellRegistration r;
    const std::string command = Utf8(GetText(OPEN_COMMAND, nullptr));
    r.program = CommandProgram(command);
    r.owner = OwnerOfCommand(command, RunningProgramPath(), ProgramExists);
    return r;
}

bool RegisterShell(const std::string& program, int documentIconId, std::string* error)
{
    // No command is written without a program to run.
    std::wstring wide;
    const LONG rc =
        !program.empty() && WidePath(program, &wide) ? WriteAll(program, wide, documentIconId) : ERROR_INVALID_NAME;
    if (rc != ERROR_SUCCESS) {
        RemoveAll();
        TellShell();
        *error = FailureText(N_("Quindel could not be added to Explorer: %s"), rc);
        return false;
    }
    TellShell();
    return true;
}

bool UnregisterShell(std::string* error)
{
    const LONG rc = RemoveAll();
    TellShell();
    if (rc == ERROR_SUCCESS) return true;
    *error = FailureText(N_("Quindel could not be removed from Explorer: %s"), rc);
    return false;
}

void RepointMovedRegistration(const std::string& program, int documentIconId)
{
    if (ReadShellRegistration().owner != ShellOwner::Missing) return;
    std::string ignored;
    RegisterShell(program, documentIconId, &ignored);
}

}  // namespace qn
