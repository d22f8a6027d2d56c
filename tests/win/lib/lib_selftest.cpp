// quindel.dll under Wine: its functions found under their plain names (cdecl),
// UTF-8 paths with characters inside and outside the Japanese code page,
// the reference file, every version round trip, the system's error code of
// a missing file, and nothing written by a decryption.
// Usage: lib_selftest.exe <source tree root>
// Prints "lib_selftest: N passed, M failed"; exits non-zero on a failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "quindel.h"

namespace {

int g_passed = 0;
int g_failed = 0;

// A failed check is counted and printed, and the run goes on, so later steps still execute after
// an earlier one has failed. The exit code comes from g_failed at the end of main.
void Check(bool ok, const char* what, const std::string& detail = std::string())
{
    if (ok) {
        ++g_passed;
    } else {
        ++g_failed;
        std::printf("FAILED: %s %s\n", what, detail.c_str());
    }
}

std::wstring Wide(const std::string& utf8)
{
    // One unit per UTF-8 byte is always room enough: a three-byte character becomes one UTF-16
    // unit and a four-byte one becomes two. The extra unit holds the terminator, which the length
    // -1 makes the call convert and count, hence n - 1 below. A failed conversion returns 0 and
    // gives an empty string.
    std::wstring out(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
}

std::string Utf8(const std::wstring& wide)
{
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so three per unit plus the terminator is enough.
    std::string out(wide.size() * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &out[0], static_cast<int>(out.size()), nullptr,
                                      nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
    return out;
}

bool CopyInto(const std::string& from, const std::string& to)
{
    return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != 0;
}

// Counts the folder's entries apart from "." and "..". A folder that can't be listed gives -1,
// which matches none of the expected counts, so the check that asked fails.
int CountFiles(const std::string& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Wide(folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    do {
        if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0) ++n;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
}

// Copies the bytes out by size, so zero bytes survive, then frees the library's buffer. Callers
// test rc == QN_OK to the left of &&, so this runs only after a successful call.
std::string Taken(qn_buffer* buffer)
{
    std::string bytes(reinterpret_cast<const char*>(buffer->data), buffer->size);
    qn_buffer_free(buffer);
    return bytes;
}

const char* const PASSWORD = "correct horse";

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: lib_selftest.exe SOURCE_ROOT\n");
        // 2 keeps a wrong call apart from failed checks, which give 1.
        return 2;
    }
    const std::string root = argv[1];

    // Plain names: what other languages' foreign function interfaces look up.
    HMODULE dll = GetModuleHandleW(L"quindel.dll");
    // GetModuleHandleW finds a module already in the process and adds no reference to it, so there
    // is nothing to release later.
    Check(dll != nullptr, "quindel.dll is loaded");
    for (const char* name : {"qn_decrypt", "qn_encrypt", "qn_decrypt_file", "qn_encrypt_file", "qn_inspect",
                             "qn_buffer_free", "qn_strerror", "qn_strerror_in", "qn_version"}) {
        Check(dll && GetProcAddress(dll, name) != nullptr, "exported under its plain name:", name);
    }
    // Those nine and nothing else (the engine, the C++ runtime linked in).
    if (dll) {
        // A module handle is the address where the image is mapped. The headers' offsets count
        // from there, so adding them to base reaches the export directory without any translation
        // through sections.
        const auto* base = reinterpret_cast<const unsigned char*>(dll);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
        // The nine names were looked up one by one above, so a count of nine leaves no room for a
        // tenth. NumberOfNames doesn't count functions exported by ordinal alone.
        Check(exports->NumberOfNames == 9, "nine exports", std::to_string(exports->NumberOfNames));
    }

    // The texts in the catalog built into the library.
    Check(std::string(qn_strerror_in(QN_E_WRONG_PASSWORD_OR_DAMAGED, "ja"))
              == "パスワードが違うか、ファイルが壊れています。",
          "qn_strerror_in in Japanese");
    Check(std::strcmp(qn_strerror_in(QN_E_NOT_PROTECTED, "en"), qn_strerror(QN_E_NOT_PROTECTED)) == 0,
          "qn_strerror_in in English");

    // A folder named outside the Japanese code page (Hangul), with a file
    // named in it (Japanese).
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW's result ends in a backslash, so the name is appended directly. The process id
    // keeps runs at the same time apart. The "-" also ends the escape \x80: a hex digit in its
    // place would be read as part of it.
    const std::string folder = Utf8(temp) + "qn-lib-\xED\x95\x9C\xEA\xB8\x80-" + std::to_string(GetCurrentProcessId());
    Check(CreateDirectoryW(Wide(folder).c_str(), nullptr) != 0, "folder made", folder);
    const std::string reference = folder + "\\\xE8\xA8\xAD\xE5\xAE\x9A.qndl";  // 設定.qndl
    Check(CopyInto(root + "\\tests\\vectors\\format_example_0300.qndl", reference), "reference file copied");

    qn_buffer out = {nullptr, 0};
    qn_info info = QN_INFO_INIT;
    // The missing-file check below wants ERROR_FILE_NOT_FOUND, which is 2. Starting from -1, it
    // can pass only if the library stored a code here.
    int error = -1;
    int rc = qn_decrypt_file(reference.c_str(), PASSWORD, std::strlen(PASSWORD), &out, &info, &error);
    Check(rc == QN_OK && Taken(&out) == "port=8080\n", "the reference file through a UTF-8 path",
          qn_strerror(rc));
    Check(std::strcmp(info.version, "0300") == 0 && std::strcmp(info.extension, "ini") == 0, "its header");
    rc = qn_decrypt_file(reference.c_str(), "wrong horse", 11, &out, nullptr, nullptr);
    // The code wanted is the one for a wrong password alone, not QN_E_WRONG_PASSWORD_OR_DAMAGED,
    // and the failed call must leave no data to free.
    Check(rc == QN_E_WRONG_PASSWORD && out.data == nullptr, "a wrong password", std::to_string(rc));
    rc = qn_decrypt_file((folder + "\\none.qndl").c_str(), nullptr, 0, &out, nullptr, &error);
    Check(rc == QN_E_FILE && error == ERROR_FILE_NOT_FOUND, "a missing file's error code", std::to_string(error));
    // The one file is the copied reference; the decrypted bytes came back in memory.
    Check(CountFiles(folder) == 1, "decryption wrote nothing");

    // Every version through a file of the library's writing and back.
    const struct {
        // A null password selects QN_NO_PASSWORD in the loop. The version follows from password
        // and kdf, not from the cipher: none gives 0200, SHA-256 gives 0100 with either AES key
        // size, Argon2id gives 0300.
        const char* password;
        int cipher, kdf;
        const char* version;
    } kSettings[] = {{nullptr, QN_CIPHER_AES128, QN_KDF_SHA256, "0200"},
                     {PASSWORD, QN_CIPHER_AES256, QN_KDF_SHA256, "0100"},
                     {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99", QN_CIPHER_AES128, QN_KDF_SHA256,
                      "0100"},  // 日本語です
                     {PASSWORD, QN_CIPHER_AES256, QN_KDF_ARGON2ID, "0300"}};
    const std::string plainPath = folder + "\\plain \xF0\x9F\x90\xB4.txt";  // an emoji in the name
    {
        HANDLE h = CreateFileW(Wide(plainPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        // Seventeen bytes are one more than an AES block, so the content doesn't end on a block
        // boundary.
        Check(h != INVALID_HANDLE_VALUE && WriteFile(h, "seventeen bytes!!", 17, &n, nullptr) && n == 17,
              "plain file written");
        // The file was opened with share mode 0, so it must be closed before the library can open
        // it by path.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    for (const auto& s : kSettings) {
        qn_options options = QN_OPTIONS_INIT;
        options.password = s.password;
        options.password_len = s.password ? std::strlen(s.password) : 0;
        options.cipher = s.cipher;
        options.kdf = s.kdf;
        options.flags = s.password ? 0 : QN_NO_PASSWORD;
        // The path is the same in every round, so from the second round on the library has to
        // replace an existing file.
        const std::string protectedPath = folder + "\\out.qndl";
        rc = qn_encrypt_file(plainPath.c_str(), protectedPath.c_str(), nullptr, &options, &error);
        Check(rc == QN_OK, "encrypted", std::string(s.version) + " " + qn_strerror(rc));
        rc = qn_decrypt_file(protectedPath.c_str(), s.password, options.password_len, &out, &info, &error);
        Check(rc == QN_OK && Taken(&out) == "seventeen bytes!!", "decrypted", std::string(s.version) + " "
                                                                             + qn_strerror(rc));
        // The header must report authenticated as 1 for the Argon2id setting and 0 for the SHA-256
        // ones.
        Check(std::strcmp(info.version, s.version) == 0 && std::strcmp(info.extension, "txt") == 0
                  && info.authenticated == (s.kdf == QN_KDF_ARGON2ID ? 1 : 0),
              "its header", info.version);
    }
    // The three are the reference copy, the plain file and out.qndl, which the rounds shared.
    Check(CountFiles(folder) == 3, "no temporary file left");

    // Nothing without a password unless asked for by name.
    qn_buffer file = {nullptr, 0};
    rc = qn_encrypt("", 0, "", nullptr, &file);
    Check(rc == QN_E_PASSWORD_RULES && file.data == nullptr, "no options: no file", std::to_string(rc));
    rc = qn_encrypt_file(plainPath.c_str(), (folder + "\\none.qndl").c_str(), nullptr, nullptr, &error);
    // The count is still three, so the refused call didn't create none.qndl.
    Check(rc == QN_E_PASSWORD_RULES && CountFiles(folder) == 3, "no options: no file written", std::to_string(rc));

    // In memory, an empty file.
    qn_options noPassword = QN_OPTIONS_INIT;
    noPassword.flags = QN_NO_PASSWORD;
    rc = qn_encrypt("", 0, "", &noPassword, &file);
    Check(rc == QN_OK, "empty encrypted");
    rc = qn_decrypt(file.data, file.size, nullptr, 0, &out, nullptr);
    // An empty result must still have a non-null data pointer, which tells it apart from the null
    // left by a failed call. It is freed below like any other buffer.
    Check(rc == QN_OK && out.data != nullptr && out.size == 0, "empty decrypted");
    qn_buffer_free(&out);
    qn_buffer_free(&file);
    Check(std::strcmp(qn_version(), "") != 0, "a version");

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Wide(folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The listing includes "." and "..", on which DeleteFileW simply fails, as it does not
            // delete directories. The folder must be empty, and the search handle closed, before
            // RemoveDirectoryW can remove it.
            DeleteFileW((Wide(folder + "\\") + data.cFileName).c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(Wide(folder).c_str());
    std::printf("lib_selftest: %d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
