/*
 * Overwrites memory through volatile writes that the compiler must keep, and compares buffers by
 * collecting their differences instead of stopping at the first.
 */
#include "crypto/Wipe.h"

#include <cstdint>

void SecureWipe(void* p, std::size_t n)
{
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

int ConstantTimeEqual(const void* a, const void* b, std::size_t n)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    volatile unsigned char diff = 0;
    // Bits only accumulate: 0x41 against 0x43 leaves 0x02, which no later equal byte clears.
    for (std::size_t i = 0; i < n; ++i) diff = static_cast<unsigned char>(diff | (x[i] ^ y[i]));
    return diff == 0;
}

void WipeString(std::string* s)
{
    if (!s) return;
    // Bytes past size() may still hold an earlier, longer secret.
    s->resize(s->capacity());
    if (!s->empty()) SecureWipe(&(*s)[0], s->size());
    s->clear();
}
