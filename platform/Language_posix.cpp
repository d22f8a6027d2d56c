// Texts through the C library's gettext, from the catalog installed with
// the program or, for a program run from its build tree, the one built
// beside it.
#include <libintl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Language.h"

namespace qn {

namespace {

const char* const DOMAIN = "quindel";
std::once_flag g_bound;

// The folder of the running program, with its trailing '/'; empty when it
// cannot be told.
std::string ProgramFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<std::size_t>(slash + 1 - path)) : std::string();
}

bool IsFile(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

void Bind()
{
    // Where the catalog lies: beside a program run from its build tree;
    // where the package put it, found from the program's own folder so that
    // an installed tree works wherever it was unpacked; else where this
    // build installs it. With none of them, the C library's own default.
    const std::string program = ProgramFolder();
    const std::string candidates[] = {program.empty() ? std::string() : program + "locale",
                                      program.empty() ? std::string() : program + QN_LOCALEDIR_FROM_PROGRAM,
                                      QN_LOCALEDIR};
    for (const std::string& folder : candidates) {
        if (folder.empty() || !IsFile(folder + "/ja/LC_MESSAGES/quindel.mo")) continue;
        bindtextdomain(DOMAIN, folder.c_str());
        break;
    }
    bind_textdomain_codeset(DOMAIN, "UTF-8");
}

// The value of an environment variable, or null when it is unset or empty.
const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

bool SystemLanguageIsJapanese()
{
    const char* locale = Variable("LC_ALL");
    if (!locale) locale = Variable("LC_MESSAGES");
    if (!locale) locale = Variable("LANG");
    if (!locale || std::strcmp(locale, "C") == 0 || std::strncmp(locale, "C.", 2) == 0
        || std::strcmp(locale, "POSIX") == 0)
        return false;
    const char* language = Variable("LANGUAGE");
    return std::strncmp(language ? language : locale, "ja", 2) == 0;
}

const char* Tr(const char* english)
{
    std::call_once(g_bound, Bind);
    if (const char* forced = ForcedTextLanguage())
        return std::strcmp(forced, "ja") == 0 ? JapaneseFromCatalog(english) : english;
    return dgettext(DOMAIN, english);
}

}  // namespace qn
