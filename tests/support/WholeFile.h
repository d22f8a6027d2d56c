// A whole file as a string of bytes, read or written in one call, for the
// tests that look at what a run left behind.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace qn::test {

// Empty when the file cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace qn::test
