// The texts of the browser page's module are its English sources: the page
// chooses the language and takes the translation from the catalog that the
// build writes into it (web/make-page.py).
#include "platform/Language.h"

namespace qn {

const char* Tr(const char* english)
{
    return english;
}

}  // namespace qn
