// Wiping secrets on every path out of a scope.
#pragma once

#include <cstddef>
#include <string>

#include "crypto/Wipe.h"

namespace qn {

// Wipes a buffer of the enclosing scope when the scope ends.
class WipeOnExit {
public:
    WipeOnExit(void* p, std::size_t n) : m_p(p), m_n(n) {}
    ~WipeOnExit() { SecureWipe(m_p, m_n); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* m_p;
    std::size_t m_n;
};

// A string holding a secret (a password), wiped when it dies.
struct SecretString {
    std::string text;
    SecretString() = default;
    // The moved-from argument may keep the bytes of a short text in its own
    // storage, so it is wiped too.
    explicit SecretString(std::string s) : text(std::move(s)) { WipeString(&s); }
    ~SecretString() { WipeString(&text); }
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
};

}  // namespace qn
