// Random bytes from CryptoAPI: CryptGenRandom on a PROV_RSA_FULL context.
#include "platform/Random.h"

#include <windows.h>
#include <wincrypt.h>

namespace qn {

bool RandomBytes(void* buffer, std::size_t n)
{
    HCRYPTPROV prov = 0;
    // The default key container first; an account that has none (a fresh
    // profile) fails there with NTE_BAD_KEYSET, and random bytes need no
    // key container at all, so a verify-only context serves as well.
    if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, 0)
        && !CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        return false;
    }
    unsigned char* p = static_cast<unsigned char*>(buffer);
    bool ok = true;
    while (ok && n > 0) {
        DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
        ok = CryptGenRandom(prov, chunk, p) != FALSE;
        p += chunk;
        n -= chunk;
    }
    CryptReleaseContext(prov, 0);
    return ok;
}

}  // namespace qn
