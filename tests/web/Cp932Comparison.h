// The browser page's code page 932 tables (web/Cp932.h) against the
// system's converter (platform/FileText.h): where they differ, for every
// character of the Basic Multilingual Plane and every byte and byte pair.
// Natively the system's converter is the one the Linux qndld uses; under
// Wine it is the Windows converter the Windows program uses.
#pragma once

#include <string>
#include <vector>

namespace qn {
namespace test {

struct Cp932Difference {
    std::u16string text;   // what was written, or what the tables read
    std::string bytes;     // what was read, or what the tables wrote
    bool tableOk = false;
    bool systemOk = false;
    std::string Describe() const;
};

std::vector<Cp932Difference> Cp932WritingDifferences();
std::vector<Cp932Difference> Cp932ReadingDifferences();

}  // namespace test
}  // namespace qn
