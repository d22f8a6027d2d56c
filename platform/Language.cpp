#include "platform/Language.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace qn {

namespace {

struct Translation {
    const char* english;
    const char* text;
};

// Forced by a test: "ja", "en", or null.
std::atomic<const char*> g_forced{nullptr};

// The Japanese catalog (po/ja.po), sorted by source text byte by byte.
const Translation JAPANESE[] = {
#include "CatalogJa.inc"
};

}  // namespace

const char* JapaneseFromCatalog(const char* english)
{
    const auto end = std::end(JAPANESE);
    const auto found = std::lower_bound(std::begin(JAPANESE), end, english, [](const Translation& t, const char* e) {
        return std::strcmp(t.english, e) < 0;
    });
    return found != end && std::strcmp(found->english, english) == 0 ? found->text : english;
}

void SetTextLanguageForTests(const char* language)
{
    g_forced.store(language);
}

const char* ForcedTextLanguage()
{
    return g_forced.load();
}

std::string TrFormat(const char* english, const std::string& value)
{
    std::string text = Tr(english);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace qn
