// Quindel in Explorer, for the current user: "/register" and "/unregister",
// what they write under HKEY_CURRENT_USER\Software\Classes and in Send To,
// the registered commands run as the shell runs them, the settings
// dialog's box, and a registration left by a moved or another copy.
//
// Wine does not merge the user's classes into HKEY_CLASSES_ROOT, so nothing
// here goes through the shell's own association: the keys are read and the
// command lines run by the driver. Every case starts and ends with nothing
// registered, so that no other driver's copy of the program finds a
// registration to re-point.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/ShellRegistration.h"
#include "platform/WideText.h"
#include "tests/win/app/explorer_checks.h"
#include "tests/win/app/GuiDriver.h"
#include "tests/win/app/MainWindow.h"
#include "tests/win/app/rekey_checks.h"

namespace driver {

namespace {

constexpr int IDI_DOCUMENT = 145;
constexpr int IDC_EXPLORER = 1031;
constexpr int IDC_EXPLORER_NOTE = 1032;

const std::string PROG_ID = "Quindel.Protected";
const std::string OPEN_COMMAND = PROG_ID + "\\shell\\open\\command";
const std::string ENCRYPT_VERB = "*\\shell\\Quindel.Encrypt";
const std::string DECRYPT_VERB = "SystemFileAssociations\\.qndl\\shell\\Quindel.Decrypt";
const std::string EDIT_VERB = "SystemFileAssociations\\.qndl\\shell\\Quindel.Edit";
const std::string REKEY_VERB = "SystemFileAssociations\\.qndl\\shell\\Quindel.Rekey";
const std::string OPEN_WITH = ".qndl\\OpenWithProgids";
// Another program's type of .qndl files.
const std::string FOREIGN = "Other.Viewer";
const std::string ABSENT = "(absent)";

// The texts in the language the program shows.
bool Japanese()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
}
std::string Text(const char* japanese, const char* english)
{
    return Japanese() ? japanese : english;
}

// The start of the text of a failed registration; the system's reason follows.
std::string RegisterFailedText()
{
    return Text("Quindel をエクスプローラーに登録できませんでした: ", "Quindel could not be added to Explorer: ");
}

std::wstring ClassesKey(const std::string& key)
{
    return qn::Wide("Software\\Classes\\" + key);
}

// A text value, or ABSENT.
std::string RegText(HKEY root, const std::string& key, const std::string& name)
{
    const std::wstring wideName = qn::Wide(name);
    const wchar_t* valueName = name.empty() ? nullptr : wideName.c_str();
    wchar_t buffer[2048] = {};
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, ClassesKey(key).c_str(), valueName, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
        return ABSENT;
    return qn::Utf8(buffer);
}

bool KeyExists(HKEY root, const std::string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, ClassesKey(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

void SetRegText(const std::string& key, const std::string& name, const std::string& value)
{
    const std::wstring wideValue = qn::Wide(value);
    const std::wstring wideName = qn::Wide(name);
    RegSetKeyValueW(HKEY_CURRENT_USER, ClassesKey(key).c_str(), name.empty() ? nullptr : wideName.c_str(), REG_SZ,
                    wideValue.c_str(), static_cast<DWORD>((wideValue.size() + 1) * sizeof(wchar_t)));
}

void DeleteRegValue(const std::string& key, const std::string& name)
{
    const std::wstring wideName = qn::Wide(name);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, ClassesKey(key).c_str(), name.empty() ? nullptr : wideName.c_str());
}

// A value of any type, its bytes as given.
void SetRegValue(const std::string& key, const std::string& name, DWORD type, const std::string& bytes)
{
    const std::wstring wideName = qn::Wide(name);
    RegSetKeyValueW(HKEY_CURRENT_USER, ClassesKey(key).c_str(), name.empty() ? nullptr : wideName.c_str(), type,
                    bytes.data(), static_cast<DWORD>(bytes.size()));
}

// A text as the registry stores it: UTF-16 with its null.
std::string RegBytes(const std::string& text)
{
    const std::wstring wide = qn::Wide(text);
    return std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t));
}

std::string Hex(const BYTE* bytes, DWORD size)
{
    std::string hex;
    char two[3] = {};
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}

// A key of the user's classes and everything below it, each value with its
// type and bytes, in an order that does not depend on the order written.
void DumpKey(const std::string& key, std::string* out)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ClassesKey(key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    std::set<std::string> values;
    std::set<std::string> keys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        BYTE data[4096] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(h, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        values.insert("  " + qn::Utf8(name, nameLength) + " " + std::to_string(type) + " " + Hex(data, size) + "\n");
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        if (RegEnumKeyExW(h, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        keys.insert(key + "\\" + qn::Utf8(name, nameLength));
    }
    RegCloseKey(h);
    *out += "[" + key + "]\n";
    for (const std::string& value : values) *out += value;
    for (const std::string& subkey : keys) DumpKey(subkey, out);
}

std::string SendToShortcut()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_SENDTO, nullptr, SHGFP_TYPE_CURRENT, folder);
    return qn::Utf8(folder) + "\\Quindel.lnk";
}

// Everything a registration may change: its keys (and .qndl's) with every
// value's type and bytes, and the Send To shortcut's bytes.
std::string Snapshot()
{
    std::string out;
    for (const char* key : {".qndl", "Quindel.Protected", "*\\shell", "SystemFileAssociations\\.qndl"})
        DumpKey(key, &out);
    const std::string shortcut = SendToShortcut();
    const DWORD attributes = GetFileAttributesW(qn::Wide(shortcut).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        out += "shortcut " + ABSENT;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        out += "shortcut (a folder)";
    else
        out += "shortcut " + Printable(ReadFileBytes(shortcut));
    return out;
}

// The target of a shortcut, resolved as the shell resolves it: from its
// item list, which holds the names in UTF-16 (Wine's GetPath answers the
// path of the code page); empty when it cannot be read.
std::string ShortcutTarget(const std::string& path)
{
    std::string target;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        PIDLIST_ABSOLUTE item = nullptr;
        if (SUCCEEDED(file->Load(qn::Wide(path).c_str(), STGM_READ)) && SUCCEEDED(link->GetIDList(&item)) &&
            item != nullptr) {
            wchar_t found[MAX_PATH] = {};
            if (SHGetPathFromIDListW(item, found)) target = qn::Utf8(found);
            CoTaskMemFree(item);
        }
        file->Release();
    }
    link->Release();
    return target;
}

// The widths of the images of an icon resource (0 for 256 pixels).
std::set<int> IconSizes(const std::string& exe, int id)
{
    std::set<int> sizes;
    const HMODULE module = LoadLibraryExW(qn::Wide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return sizes;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14 /* RT_GROUP_ICON */))) {
        const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        const DWORD size = SizeofResource(module, found);
        // A 6-byte header (its count at 4), then 14 bytes per image, the
        // width first.
        if (bytes != nullptr && size >= 6) {
            const int count = bytes[4] | bytes[5] << 8;
            for (int i = 0; i < count && 6u + 14u * (i + 1) <= size; ++i) sizes.insert(bytes[6 + 14 * i]);
        }
    }
    FreeLibrary(module);
    return sizes;
}

// Runs "exe ARG" and answers its exit status; a window that stays up
// fails what.
DWORD RunQuindel(const std::string& exe, const std::string& arg, const std::string& what)
{
    Child child(exe, Quoted(exe) + " " + arg);
    return child.WaitForExit(what);
}

// Nothing of ours remains for the current user, and nothing ever was for
// the machine.
void ExpectNothingRegistered(const std::string& what)
{
    for (const std::string& key : {PROG_ID, ENCRYPT_VERB, DECRYPT_VERB, EDIT_VERB}) {
        Check(!KeyExists(HKEY_CURRENT_USER, key), what + ": no " + key);
        Check(!KeyExists(HKEY_LOCAL_MACHINE, key), what + ": none for the machine: " + key);
    }
    CheckText(RegText(HKEY_CURRENT_USER, OPEN_WITH, PROG_ID), ABSENT, what + ": not among .qndl's types");
    Check(RegText(HKEY_CURRENT_USER, ".qndl", "") != PROG_ID, what + ": not .qndl's default");
    Check(!KeyExists(HKEY_LOCAL_MACHINE, ".qndl"), what + ": no .qndl for the machine");
    Check(!Exists(SendToShortcut()), what + ": no Send To shortcut");
}

// Back to nothing registered and no foreign values of ours.
void CleanUp(const std::string& quindel)
{
    RemoveDirectoryW(qn::Wide(SendToShortcut()).c_str());
    RunQuindel(quindel, "/unregister", "clean-up");
    DeleteRegValue(OPEN_WITH, FOREIGN);
    if (RegText(HKEY_CURRENT_USER, ".qndl", "") == FOREIGN) DeleteRegValue(".qndl", "");
    for (const char* key : {".qndl\\OpenWithProgids", ".qndl"})
        RegDeleteKeyW(HKEY_CURRENT_USER, ClassesKey(key).c_str());  // only when empty
}

std::string CopyOfQuindel(const std::string& folder)
{
    const std::string copy = FreshFolder(folder) + "\\Quindel.exe";
    CopyFileW(qn::Wide(Here() + "\\Quindel.exe").c_str(), qn::Wide(copy).c_str(), FALSE);
    return copy;
}

std::string Quote(const std::string& path)
{
    return "\"" + path + "\"";
}

// "exe /register" that fails: the text of its message box (empty when
// none came); its caption and the status 1 are checked.
std::string RegisterFailure(const std::string& exe, const std::string& what)
{
    Child child(exe, Quoted(exe) + " /register");
    const HWND box = child.WaitForDialog(IsMessageBox);
    Check(box != nullptr, what + ": a message box");
    std::string text;
    if (box != nullptr) {
        text = ItemText(box, 0xFFFF);
        CheckText(WindowText(box), MESSAGE_CAPTION, what + ": caption");
        Click(box, IDOK);
    }
    Check(child.WaitForExit(what) == 1, what + ": status 1");
    return text;
}

// The refusal of a program whose path holds a percent sign.
std::string PercentRefusal(const std::string& folder)
{
    std::string text = Text(("{} からは Quindel をエクスプローラーに登録できません。エクスプローラーはパスの中のパーセント記号を"
                 "コマンドの一部と受け取ります。パスにパーセント記号を含まないフォルダーに Quindel を移してください。"),
                ("Quindel cannot be added to Explorer from {}: Explorer would take a percent sign in the path for "
                 "part of its command. Move Quindel to a folder whose path has no percent sign."));
    text.replace(text.find("{}"), 2, folder);
    return text;
}

// Every key and value written for program, read back.
void ExpectRegistered(const std::string& program, const std::string& what)
{
    const std::string command = Quote(program) + " \"%1\"";
    const std::string icon = Quote(program) + ",0";
    struct Value {
        std::string key, name, want;
    };
    const Value values[] = {
        {".qndl", "", PROG_ID},
        {OPEN_WITH, PROG_ID, ""},
        {PROG_ID, "", Text("Quindel で暗号化されたファイル", "Quindel protected file")},
        {PROG_ID + "\\DefaultIcon", "", Quote(program) + ",-" + std::to_string(IDI_DOCUMENT)},
        {OPEN_COMMAND, "", command},
        {ENCRYPT_VERB, "MUIVerb", Text("Quindel で暗号化", "Encrypt with Quindel")},
        {ENCRYPT_VERB, "Icon", icon},
        {ENCRYPT_VERB, "AppliesTo", "NOT System.FileExtension:=.qndl"},
        {ENCRYPT_VERB + "\\command", "", command},
        {DECRYPT_VERB, "MUIVerb", Text("Quindel で復号", "Decrypt with Quindel")},
        {DECRYPT_VERB, "Icon", icon},
        {DECRYPT_VERB + "\\command", "", command},
        {EDIT_VERB, "MUIVerb", Text("Quindel で編集", "Edit with Quindel")},
        {EDIT_VERB, "Icon", icon},
        {EDIT_VERB + "\\command", "", Quote(program) + " /edit \"%1\""},
        {REKEY_VERB, "MUIVerb", Text("Quindel でパスワードを変更", "Change password with Quindel")},
        {REKEY_VERB, "Icon", icon},
        {REKEY_VERB + "\\command", "", Quote(program) + " /rekey \"%1\""},
    };
    for (const Value& v : values)
        CheckText(RegText(HKEY_CURRENT_USER, v.key, v.name), v.want, what + ": " + v.key + " [" + v.name + "]");
    for (const std::string& key : {std::string(".qndl"), PROG_ID, ENCRYPT_VERB, DECRYPT_VERB, EDIT_VERB, REKEY_VERB})
        Check(!KeyExists(HKEY_LOCAL_MACHINE, key), what + ": none for the machine: " + key);
    CheckText(ShortcutTarget(SendToShortcut()), program, what + ": the Send To shortcut");
}

// The registered command line of the key with file in place of %1; empty
// (and failed) when it holds no %1.
std::string CommandFor(const std::string& key, const std::string& file, const std::string& what)
{
    std::string line = RegText(HKEY_CURRENT_USER, key, "");
    const std::string::size_type at = line.find("%1");
    Check(at != std::string::npos, what + ": holds %1", line);
    if (at == std::string::npos) return std::string();
    return line.replace(at, 2, file);
}

// Each registered command with a file put in place of %1, run as the shell
// runs it: the main window shows that file with the right button.
void RunRegisteredCommands(const std::string& protectedFile, const std::string& plainFile)
{
    const std::string encrypt = Text(ENCRYPT.c_str(), "Encrypt");
    const std::string decrypt = Text(DECRYPT.c_str(), "Decrypt");
    struct Case {
        std::string key, file;
        MainView want;
    };
    const Case cases[] = {
        {OPEN_COMMAND, protectedFile, {decrypt, "config.qndl", false, true, true}},
        {DECRYPT_VERB + "\\command", protectedFile, {decrypt, "config.qndl", false, true, true}},
        {ENCRYPT_VERB + "\\command", plainFile, {encrypt, "config.txt", false, false, false}},
    };
    for (const Case& c : cases) {
        const std::string what = "explorer, the command of " + c.key;
        const std::string line = CommandFor(c.key, c.file, what);
        if (line.empty()) continue;
        Child child("", line);
        const HWND main = child.WaitForDialog(IsMainWindow);
        Check(main != nullptr, what + ": the main window", line);
        if (main == nullptr) continue;
        ExpectMain(main, c.want, what);
        Click(main, IDCANCEL);
        Check(child.WaitForExit(what) == 0, what + ": ends with status 0");
    }
    // The password change's verb opens its dialog alone, for that file.
    {
        const std::string what = "explorer, the command of " + REKEY_VERB;
        const std::string line = CommandFor(REKEY_VERB + "\\command", protectedFile, what);
        if (line.empty()) return;
        Child child("", line);
        const HWND dialog = child.WaitForDialog(IsRekeyDialog);
        Check(dialog != nullptr, what + ": the password change", line);
        if (dialog != nullptr) {
            CheckText(WindowText(dialog), RekeyCaption(), what + ": caption");
            CheckText(ItemText(dialog, IDC_REKEY_FILE), "config.qndl", what + ": the file");
            Click(dialog, IDCANCEL);
        }
        Check(child.WaitForExit(what) == 1, what + ": cancelled, ends with status 1");
    }
    // The edit verb opens the editor alone; this file holds no text, which
    // the editor says.
    const std::string what = "explorer, the command of " + EDIT_VERB;
    const std::string line = CommandFor(EDIT_VERB + "\\command", protectedFile, what);
    if (line.empty()) return;
    Child child("", line);
    const HWND box = child.WaitForDialog(IsMessageBox);
    Check(box != nullptr, what + ": the editor's message", line);
    if (box != nullptr) {
        CheckText(ItemText(box, 0xFFFF),
                  Text("このファイルの中身は編集できるテキストではありません。復号してから開いてください。",
                       "This file does not hold text that the editor can show. Decrypt it instead."),
                  what + ": the text");
        Click(box, IDOK);
    }
    Check(child.WaitForExit(what) == 1, what + ": ends with status 1");
}

// The settings dialog of a run of program: the box's state and the note,
// then the box set to tick and OK (or Cancel when tick is the shown state).
void UseSettingsBox(const std::string& program, bool wantShown, const std::string& wantNote, bool tick,
                    const std::string& what)
{
    Session s("", program);
    const HWND main = s.Main(what);
    if (main == nullptr) return;
    Click(main, ID_OPTION_DETAIL);
    const HWND detail = ExpectDialog(s.child(), Text("Quindelの詳細設定", "Quindel Settings"), what);
    if (detail != nullptr) {
        const bool shown = IsDlgButtonChecked(detail, IDC_EXPLORER) == BST_CHECKED;
        Check(shown == wantShown, what + ": the box " + (wantShown ? "ticked" : "unticked"));
        CheckText(ItemText(detail, IDC_EXPLORER_NOTE), wantNote, what + ": the note");
        CheckText(ItemText(detail, IDC_EXPLORER),
                  Text("エクスプローラーから使う (ダブルクリック、右クリック、送る)",
                       "Use from Explorer (double-click, right-click, Send To)"),
                  what + ": the box's text");
        if (shown != tick) Send(GetDlgItem(detail, IDC_EXPLORER), BM_CLICK);
        Click(detail, shown != tick ? IDOK : IDCANCEL);
        Check(WaitUntil([detail] { return !IsWindow(detail); }), what + ": the dialog closes");
    }
    s.Close(what);
}

// A shortcut that takes what it is given, except that one setter fails.
class ShortcutWithAFailingSetter : public IShellLinkW {
public:
    explicit ShortcutWithAFailingSetter(const std::string& failing) : m_failing(failing) {}
    std::string path, folder, icon;

    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override { return Take("SetPath", file, &path); }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override
    {
        return Take("SetWorkingDirectory", dir, &folder);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR file, int index) override
    {
        const HRESULT hr = Take("SetIconLocation", file, &icon);
        icon += "," + std::to_string(index);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return E_NOTIMPL; }

private:
    HRESULT Take(const std::string& setter, LPCWSTR value, std::string* into)
    {
        if (setter == m_failing) return E_OUTOFMEMORY;
        *into = qn::Utf8(value);
        return S_OK;
    }
    std::string m_failing;
};

// What the Send To shortcut is given, and a setter's failure answered (a
// shortcut without its target must not be saved).
void CheckShortcutSetters()
{
    const std::wstring program = L"C:\\My Tools\\Quindel.exe";
    ShortcutWithAFailingSetter whole("");
    Check(qn::DescribeShortcut(&whole, program) == S_OK, "explorer, shortcut: described");
    CheckText(whole.path + "|" + whole.folder + "|" + whole.icon,
              "C:\\My Tools\\Quindel.exe|C:\\My Tools|C:\\My Tools\\Quindel.exe,0", "explorer, shortcut: its parts");
    for (const char* setter : {"SetPath", "SetWorkingDirectory", "SetIconLocation"}) {
        ShortcutWithAFailingSetter link(setter);
        Check(qn::DescribeShortcut(&link, program) == E_OUTOFMEMORY,
              std::string("explorer, shortcut: a failing ") + setter + " is answered");
    }
}

}  // namespace

// Run by the locale driver under a Japanese and an English system.
void TestExplorerTexts()
{
    const std::string quindel = Here() + "\\Quindel.exe";
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CleanUp(quindel);
    Check(RunQuindel(quindel, "/register", "explorer texts: /register") == 0, "explorer texts: /register, status 0");
    ExpectRegistered(quindel, "explorer texts");
    Check(RunQuindel(quindel, "/unregister", "explorer texts: /unregister") == 0,
          "explorer texts: /unregister, status 0");
    ExpectNothingRegistered("explorer texts, after");
    const std::string folder = RunFolder() + "\\100% sure";
    CheckText(RegisterFailure(CopyOfQuindel(folder), "explorer texts, a percent sign"), PercentRefusal(folder),
              "explorer texts, a percent sign: the text");
    ExpectNothingRegistered("explorer texts, a percent sign");
    RemoveTree(folder);
    if (SUCCEEDED(com)) CoUninitialize();
}

void TestExplorer(const std::string& protectedFile, const std::string& plainFile)
{
    const std::string quindel = Here() + "\\Quindel.exe";
    // A copy at a path with a space and a letter that code page 932 lacks.
    const std::string tool = CopyOfQuindel(RunFolder() + "\\José Tools");
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CleanUp(quindel);
    ExpectNothingRegistered("explorer, before");
    CheckShortcutSetters();

    const std::set<int> sizes = IconSizes(tool, IDI_DOCUMENT);
    Check(sizes == std::set<int>{16, 20, 24, 32, 40, 48, 64, 0}, "explorer: the document icon has every size",
          std::to_string(sizes.size()) + " sizes");

    // Under the command-line tool's name the word stays what it was there:
    // the name of an input file, which does not exist.
    {
        const std::string what = "explorer, qndld.exe /register";
        const std::string qndld = Here() + "\\qndld.exe";
        Child child(qndld, Quoted(qndld) + " /register");
        const HWND box = child.WaitForDialog(IsMessageBox);
        Check(box != nullptr, what + ": a message box");
        if (box != nullptr) {
            CheckText(ItemText(box, 0xFFFF), SystemText(ERROR_FILE_NOT_FOUND), what + ": the text");
            Click(box, IDOK);
        }
        Check(child.WaitForExit(what) == 2, what + ": status 2");
        ExpectNothingRegistered(what);
    }

    // Another program owns .qndl: its default (a string of either type, or
    // a value that is no text) and its "open with" entry stay as they are.
    SetRegText(OPEN_WITH, FOREIGN, "");
    const struct {
        DWORD type;
        std::string bytes;
    } foreignDefaults[] = {
        {REG_SZ, RegBytes(FOREIGN)},
        {REG_EXPAND_SZ, RegBytes(FOREIGN)},
        {REG_BINARY, FOREIGN},
    };
    for (const auto& foreign : foreignDefaults) {
        const std::string what = "explorer, beside another program's .qndl of type " + std::to_string(foreign.type);
        SetRegValue(".qndl", "", foreign.type, foreign.bytes);
        const std::string before = Snapshot();
        Check(RunQuindel(tool, "/register", what + ": /register") == 0, what + ": /register, status 0");
        CheckText(RegText(HKEY_CURRENT_USER, OPEN_WITH, PROG_ID), "", what + ": ours among .qndl's types");
        CheckText(RegText(HKEY_CURRENT_USER, OPEN_COMMAND, ""), Quote(tool) + " \"%1\"", what + ": registered");
        Check(RunQuindel(tool, "/unregister", what + ": /unregister") == 0, what + ": /unregister, status 0");
        ExpectNothingRegistered(what + ", /unregister");
        CheckText(Snapshot(), before, what + ": the other program's values as they were");
    }

    // .qndl free: it becomes ours, and goes again with the rest.
    DeleteRegValue(".qndl", "");
    Check(RunQuindel(tool, "/REGISTER", "explorer, /register") == 0, "explorer, /register: status 0");
    ExpectRegistered(tool, "explorer, /register");
    RunRegisteredCommands(protectedFile, plainFile);

    // The settings dialog: untick removes, tick adds; the settings file has
    // no part in it.
    const std::string settings = ReadFileBytes(SettingsFilePath());
    UseSettingsBox(tool, true, "", false, "explorer, settings, untick");
    ExpectNothingRegistered("explorer, settings, untick");
    CheckText(RegText(HKEY_CURRENT_USER, OPEN_WITH, FOREIGN), "", "explorer, settings, untick: the other type stays");
    UseSettingsBox(tool, false, "", true, "explorer, settings, tick");
    ExpectRegistered(tool, "explorer, settings, tick");
    Check(ReadFileBytes(SettingsFilePath()) == settings, "explorer, settings: the settings file unchanged");

    // A moved program: the registration follows the copy that starts next.
    const std::string gone = CopyOfQuindel(RunFolder() + "\\gone");
    Check(RunQuindel(gone, "/register", "explorer, a copy registers") == 0, "explorer, a copy registers: status 0");
    RemoveTree(RunFolder() + "\\gone");
    {
        Session s("", tool);
        s.Main("explorer, start after a move");
        s.Close("explorer, start after a move");
    }
    ExpectRegistered(tool, "explorer, re-pointed after a move");

    // What an earlier version registered (no edit or password verb) is
    // brought up to date by the program's next start; another copy's
    // earlier registration is left alone.
    const auto withoutNewVerbs = [] {
        for (const std::string& key : {EDIT_VERB, REKEY_VERB}) RegDeleteTreeW(HKEY_CURRENT_USER, ClassesKey(key).c_str());
    };
    const auto start = [&tool](const std::string& what) {
        Session s("", tool);
        s.Main(what);
        s.Close(what);
    };
    withoutNewVerbs();
    start("explorer, start after an earlier version");
    ExpectRegistered(tool, "explorer, an earlier version's registration brought up to date");
    {
        const std::string what = "explorer, another copy's earlier registration";
        const std::string older = CopyOfQuindel(RunFolder() + "\\older copy");
        Check(RunQuindel(older, "/register", what) == 0, what + ": registered, status 0");
        withoutNewVerbs();
        start(what);
        Check(!KeyExists(HKEY_CURRENT_USER, EDIT_VERB) && !KeyExists(HKEY_CURRENT_USER, REKEY_VERB),
              what + ": left alone");
        CheckText(RegText(HKEY_CURRENT_USER, OPEN_COMMAND, ""), Quote(older) + " \"%1\"", what + ": still its own");
        Check(RunQuindel(tool, "/register", what) == 0, what + ": registered again, status 0");
        RemoveTree(RunFolder() + "\\older copy");
    }

    // A copy on a drive that is not there now (a USB stick taken out) or on
    // a share out of reach is not gone: a start leaves its registration,
    // and the dialog names it.
    char stick = 0;
    for (char drive = 'Y'; drive >= 'D' && stick == 0; --drive)
        if ((GetLogicalDrives() & (1u << (drive - 'A'))) == 0) stick = drive;
    for (const std::string& away : {std::string(1, stick) + ":\\Stick\\Quindel.exe",
                                    std::string("\\\\nohost.invalid\\share\\Quindel.exe")}) {
        const std::string what = "explorer, a copy at " + away;
        SetRegText(OPEN_COMMAND, "", Quote(away) + " \"%1\"");
        UseSettingsBox(tool, false,
                       Text("エクスプローラーは別の Quindel を使っています: ", "Explorer uses another copy: ") + away,
                       false, what);
        CheckText(RegText(HKEY_CURRENT_USER, OPEN_COMMAND, ""), Quote(away) + " \"%1\"", what + ": left alone");
    }

    // Another existing copy: left alone by a start, named in the dialog,
    // taken over by ticking the box.
    const std::string other = CopyOfQuindel(RunFolder() + "\\other copy");
    Check(RunQuindel(other, "/register", "explorer, another copy registers") == 0,
          "explorer, another copy registers: status 0");
    UseSettingsBox(tool, false,
                   Text("エクスプローラーは別の Quindel を使っています: ", "Explorer uses another copy: ") + other, false,
                   "explorer, another copy's");
    CheckText(RegText(HKEY_CURRENT_USER, OPEN_COMMAND, ""), Quote(other) + " \"%1\"",
              "explorer: another copy's registration left alone");
    UseSettingsBox(tool, false,
                   Text("エクスプローラーは別の Quindel を使っています: ", "Explorer uses another copy: ") + other, true,
                   "explorer, taken over");
    ExpectRegistered(tool, "explorer, taken over");

    // A failed registration of another copy leaves this one exactly as it
    // was. Its shortcut is set aside and a folder takes its place, so that
    // Send To cannot take the other copy's.
    {
        const std::string what = "explorer, another copy fails to register";
        const std::wstring shortcut = qn::Wide(SendToShortcut());
        const std::wstring aside = qn::Wide(RunFolder() + "\\aside.lnk");
        MoveFileW(shortcut.c_str(), aside.c_str());
        CreateDirectoryW(shortcut.c_str(), nullptr);
        const std::string before = Snapshot();
        const std::string text = RegisterFailure(other, what);
        Check(text.compare(0, RegisterFailedText().size(), RegisterFailedText()) == 0 &&
                  text.size() > RegisterFailedText().size(),
              what + ": the text", Printable(text));
        CheckText(Snapshot(), before, what + ": the registration as it was");
        RemoveDirectoryW(shortcut.c_str());
        MoveFileW(aside.c_str(), shortcut.c_str());
        ExpectRegistered(tool, what);
    }

    // A percent sign in the path: the shell would read it in the commands,
    // so the copy is refused and says why.
    {
        const std::string what = "explorer, a percent sign in the path";
        const std::string folder = RunFolder() + "\\100% safe";
        const std::string percent = CopyOfQuindel(folder);
        const std::string before = Snapshot();
        CheckText(RegisterFailure(percent, what), PercentRefusal(folder), what + ": the text");
        CheckText(Snapshot(), before, what + ": the registration as it was");
        RemoveTree(folder);
    }

    // A failure: Send To cannot take the shortcut. The box says why, the
    // status is 1 and nothing of the registration is left.
    RunQuindel(tool, "/unregister", "explorer, before a failure");
    CreateDirectoryW(qn::Wide(SendToShortcut()).c_str(), nullptr);
    {
        const std::string what = "explorer, /register fails";
        Child child(tool, Quoted(tool) + " /register");
        const HWND box = child.WaitForDialog(IsMessageBox);
        Check(box != nullptr, what + ": a message box");
        if (box != nullptr) {
            // The system's reason follows.
            const std::string text = ItemText(box, 0xFFFF);
            Check(text.compare(0, RegisterFailedText().size(), RegisterFailedText()) == 0 &&
                      text.size() > RegisterFailedText().size(),
                  what + ": the text", Printable(text));
            CheckText(WindowText(box), MESSAGE_CAPTION, what + ": caption");
            Click(box, IDOK);
        }
        Check(child.WaitForExit(what) == 1, what + ": status 1");
        for (const std::string& key : {PROG_ID, ENCRYPT_VERB, DECRYPT_VERB, EDIT_VERB})
            Check(!KeyExists(HKEY_CURRENT_USER, key), what + ": nothing left: " + key);
    }
    // The same failure on the settings dialog's OK: the box says why, and
    // the dialog's other settings are in force all the same.
    {
        const std::string what = "explorer, settings, ticking fails";
        Session s("", tool);
        const HWND main = s.Main(what);
        if (main != nullptr) {
            Click(main, ID_OPTION_DETAIL);
            const std::string caption = Text("Quindelの詳細設定", "Quindel Settings");
            const HWND detail = ExpectDialog(s.child(), caption, what);
            const LRESULT cipher = detail != nullptr ? 1 - Send(GetDlgItem(detail, IDC_CIPHER), CB_GETCURSEL) : 0;
            if (detail != nullptr) {
                Send(GetDlgItem(detail, IDC_CIPHER), CB_SETCURSEL, static_cast<WPARAM>(cipher));
                Send(GetDlgItem(detail, IDC_EXPLORER), BM_CLICK);
                Click(detail, IDOK);
                const HWND box = s.child().WaitForDialog(IsMessageBox);
                Check(box != nullptr, what + ": a message box");
                if (box != nullptr) {
                    CheckText(ItemText(box, 0xFFFF).substr(0, RegisterFailedText().size()), RegisterFailedText(),
                              what + ": the text");
                    Click(box, IDOK);
                }
                Check(WaitUntil([detail] { return !IsWindow(detail); }), what + ": the dialog closes");
            }
            Click(main, ID_OPTION_DETAIL);
            const HWND again = ExpectDialog(s.child(), caption, what + ", again");
            if (again != nullptr) {
                Check(Send(GetDlgItem(again, IDC_CIPHER), CB_GETCURSEL) == cipher, what + ": the cipher chosen");
                Check(IsDlgButtonChecked(again, IDC_EXPLORER) == BST_UNCHECKED, what + ": the box unticked");
                Click(again, IDCANCEL);
                WaitUntil([again] { return !IsWindow(again); });
            }
        }
        s.Close(what);
        Check(!KeyExists(HKEY_CURRENT_USER, PROG_ID), what + ": nothing left");
    }
    RemoveDirectoryW(qn::Wide(SendToShortcut()).c_str());

    CleanUp(quindel);
    ExpectNothingRegistered("explorer, after");
    RemoveTree(RunFolder() + "\\other copy");
    RemoveTree(RunFolder() + "\\José Tools");
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace driver
