// The browser page's face over the memory path (engine/ProtectedMemory.h):
// the page's script hands bytes in and takes bytes out; the format, the
// ciphers, the password's conversion and rule are the engine's. One call at
// a time (the page has one thread); the last result's bytes stay here until
// the page takes them and clears them, wiped then.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/Secret.h"
#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/ProtectedMemory.h"
#include "platform/FileText.h"
#include "platform/Language.h"
#include "settings/Password.h"

namespace {

using qn::MemoryResult;

// The page's own texts, for the catalog; the page takes them from it.
const char* const PAGE_TEXTS[] = {
    N_("Open or protect a file in this page: nothing is sent anywhere."),
    N_("Open a protected file"),
    N_("Protect a file"),
    N_("Choose a file, or drop it here"),
    N_("File"),
    N_("Version"),
    N_("Cipher"),
    N_("Password"),
    N_("Password again"),
    N_("Open"),
    N_("Protect"),
    N_("Save %s"),
    N_("No password: the file carries its own, and anyone with it can open it."),
    N_("Files are handled whole in memory here, up to 64 MiB; large files, the text editor and other browsers "
       "come later."),
    N_("The file is too large for this page."),
    N_("Japanese"),
    N_("English"),
};

// The last result: plain bytes (wiped) or a protected file, never both.
qn::SecretBytes g_plain;
std::vector<uint8_t> g_file;
qn::ProtectedInfo g_info;

// The caller's UTF-8 password as the format's code page 932 bytes.
bool FilePassword(const char* password, std::size_t length, qn::SecretString* out)
{
    qn::SecretString typed(std::string(password, length));
    return qn::ToFileText(typed.text, &out->text);
}

}  // namespace

extern "C" {

// Lets the last result go, its plain bytes wiped.
EMSCRIPTEN_KEEPALIVE void qnw_out_clear()
{
    g_plain = qn::SecretBytes();
    std::vector<uint8_t>().swap(g_file);
}

EMSCRIPTEN_KEEPALIVE const char* qnw_page_text(int i)
{
    return i >= 0 && i < static_cast<int>(sizeof PAGE_TEXTS / sizeof PAGE_TEXTS[0]) ? PAGE_TEXTS[i] : nullptr;
}

EMSCRIPTEN_KEEPALIVE std::size_t qnw_max_bytes()
{
    return qn::MAX_MEMORY_JOB_BYTES;
}

// The header of data[0, n): a MemoryResult; qnw_info_* then tell it.
EMSCRIPTEN_KEEPALIVE int qnw_inspect(const uint8_t* data, std::size_t n)
{
    return static_cast<int>(qn::InspectProtected(data, n, &g_info));
}

EMSCRIPTEN_KEEPALIVE const char* qnw_info_version()
{
    return g_info.version.c_str();
}

EMSCRIPTEN_KEEPALIVE int qnw_info_cipher()
{
    return g_info.cipher;
}

EMSCRIPTEN_KEEPALIVE int qnw_info_needs_password()
{
    return g_info.embedded ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* qnw_info_extension()
{
    return g_info.extension.c_str();
}

// The plain bytes of data[0, n) into the result, only once the tag is
// checked: a MemoryResult.
EMSCRIPTEN_KEEPALIVE int qnw_open(const uint8_t* data, std::size_t n, const char* password, std::size_t length)
{
    qnw_out_clear();
    qn::SecretString filePassword;
    const bool given = password && length > 0;
    if (given && !FilePassword(password, length, &filePassword)) {
        // No key is made from a password that has no CP932 form: it is not
        // the file's, which the file's version says in its own words.
        const MemoryResult header = qn::InspectProtected(data, n, &g_info);
        if (header != MemoryResult::Ok) return static_cast<int>(header);
        return static_cast<int>(g_info.version == qn::VERSION_STRONG_KEY ? MemoryResult::WrongPassword
                                                                         : MemoryResult::WrongPasswordOrDamaged);
    }
    return static_cast<int>(qn::UnprotectMemory(data, n, given ? &filePassword.text : nullptr, &g_plain, &g_info, nullptr));
}

// Why the typed password (UTF-8, twice) is refused, as the window says it:
// null when it is taken.
EMSCRIPTEN_KEEPALIVE const char* qnw_password_refusal(const char* password, std::size_t length, const char* again,
                                                      std::size_t againLength)
{
    qn::SecretString filePassword;
    const bool inCp932 = FilePassword(password, length, &filePassword);
    if (const char* refusal = qn::TypedPasswordRefusal(filePassword.text, inCp932, qn::PasswordUse::Write))
        return refusal;
    if (length != againLength || std::memcmp(password, again, length) != 0) return qn::Tr(qn::MSG_PASSWORDS_DIFFER);
    return nullptr;
}

// The protected file of plain[0, n) into the result: a MemoryResult. No
// password (null): version "0200"; cipher 0 AES-128, 1 AES-256; strong:
// version "0300".
EMSCRIPTEN_KEEPALIVE int qnw_protect(const uint8_t* plain, std::size_t n, const char* password, std::size_t length,
                                     int cipher, int strong, const char* extension)
{
    qnw_out_clear();
    qn::ProtectOptions options;
    options.embedded = password == nullptr;
    if (!options.embedded) {
        if (!FilePassword(password, length, &options.password)) return static_cast<int>(MemoryResult::PasswordRules);
        options.strong = strong != 0;
    }
    options.cipher = cipher;
    options.extension = extension ? extension : "";
    return static_cast<int>(qn::ProtectMemory(plain, n, options, &g_file, nullptr));
}

// The last result's bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* qnw_out_data()
{
    return g_file.empty() ? g_plain.data() : g_file.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t qnw_out_size()
{
    return g_file.empty() ? g_plain.size() : g_file.size();
}

// The text for a MemoryResult other than Ok, in English (the page takes its
// translation from the catalog): the engine's texts, and the library's where
// the engine has one text for several answers.
EMSCRIPTEN_KEEPALIVE const char* qnw_error_text(int result)
{
    switch (static_cast<MemoryResult>(result)) {
    case MemoryResult::NotProtected: return N_("This is not a protected file, or it is cut short.");
    case MemoryResult::UnsupportedVersion: return N_("The file was made by a newer version; this one cannot read it.");
    case MemoryResult::PasswordRules: return qn::Tr(qn::MSG_PASSWORD_NOT_CP932);
    default: return GetErrorText(qn::ErrorCodeOf(static_cast<MemoryResult>(result)));
    }
}

EMSCRIPTEN_KEEPALIVE const char* qnw_version()
{
    return QN_VERSION;
}

}  // extern "C"
