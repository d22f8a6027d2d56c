// Wiping secrets: a plain memset before a buffer dies may be removed by the
// optimiser; this one is not.
#pragma once

#include <cstddef>

void SecureWipe(void* p, std::size_t n);

// Constant-time equality of two byte strings of the same length: the time
// does not depend on where (or whether) they differ. 1 equal, 0 not.
int ConstantTimeEqual(const void* a, const void* b, std::size_t n);

#include <string>

// Wipes every byte the string holds (its whole capacity), then empties it.
void WipeString(std::string* s);
