// The portable part of the console of the command-line tool.
#include "platform/Console.h"

namespace qn::console {

bool TakeLineByte(bool ended, char c, std::string* line, LineResult* result)
{
    if (ended && line->empty()) {
        *result = LineResult::End;
        return true;
    }
    if (ended || c == '\n') {
        // Input that ends without an LF loses its CR too, but only one: "ab\r\r\n" gives "ab\r".
        if (!line->empty() && line->back() == '\r') line->pop_back();
        *result = LineResult::Line;
        return true;
    }
    line->push_back(c);
    return false;
}

bool TakeFirstLineBytes(const char* bytes, std::size_t n, std::size_t maxBytes, std::string* line)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n') return true;
        // A CR is kept here for the caller to drop: with maxBytes 32, a 33-byte line and its CR
        // fill all 34 places, and still leave 33, one too many.
        if (line->size() < maxBytes + 2) line->push_back(bytes[i]);
    }
    return line->size() >= maxBytes + 2;
}

}  // namespace qn::console
