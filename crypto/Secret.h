// Wiping secrets on every path out of a scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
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

// A byte buffer holding a secret (plaintext, key material), wiped when it
// dies, when it is cleared and when it is allocated again. It never grows in
// place, so no copy of its bytes is ever left behind unwiped: Allocate gives
// a new buffer of the whole size needed, Shrink only wipes a tail.
class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { Clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)), m_size(other.m_size), m_capacity(other.m_capacity)
    {
        other.m_size = other.m_capacity = 0;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            Clear();
            m_bytes = std::move(other.m_bytes);
            m_size = other.m_size;
            m_capacity = other.m_capacity;
            other.m_size = other.m_capacity = 0;
        }
        return *this;
    }

    // Wipes and frees what it held, then holds n zero bytes. False, and
    // empty, when the memory cannot be had.
    bool Allocate(std::size_t n)
    {
        Clear();
        if (n == 0) return true;
        // calloc: a large buffer comes as fresh zero pages, not written twice.
        m_bytes.reset(static_cast<uint8_t*>(std::calloc(n, 1)));
        if (!m_bytes) return false;
        m_size = m_capacity = n;
        return true;
    }
    // Keeps the first n bytes (n <= size()); the rest is wiped.
    void Shrink(std::size_t n)
    {
        if (n >= m_size) return;
        SecureWipe(m_bytes.get() + n, m_size - n);
        m_size = n;
    }
    // Wipes every byte and frees the buffer.
    void Clear()
    {
        if (m_bytes) SecureWipe(m_bytes.get(), m_capacity);
        m_bytes.reset();
        m_size = m_capacity = 0;
    }

    // Hands the bytes to the caller, who wipes size() of them (the rest
    // was wiped already) and frees them with std::free; holds nothing then.
    uint8_t* Release()
    {
        m_size = m_capacity = 0;
        return m_bytes.release();
    }

    uint8_t* data() { return m_bytes.get(); }
    const uint8_t* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace qn
