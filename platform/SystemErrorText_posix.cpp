// The system's error text on POSIX: strerror, through the thread-safe
// strerror_r of whichever flavour the C library has.
#include "platform/Prompt.h"

#include <cstring>

namespace qn {

namespace {

// The XSI strerror_r returns 0 and fills the buffer.
[[maybe_unused]] const char* PickText(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

// The GNU strerror_r returns the text, which may or may not be the buffer.
[[maybe_unused]] const char* PickText(const char* result, const char*)
{
    return result;
}

}  // namespace

std::string SystemErrorText(uint32_t code)
{
    char buffer[256] = {};
    const char* text = PickText(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    return text ? std::string(text) : std::string();
}

}  // namespace qn
