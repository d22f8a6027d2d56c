// Code page 932 (Shift-JIS as Windows reads and writes it) from tables, for
// the browser page, whose C library has no such converter. The same bytes
// as the Windows program: a character with two codes takes the one the
// Windows converter writes, and one with none is refused, never replaced by
// a look-alike.
#pragma once

#include <cstddef>

namespace qn {
namespace cp932 {

// n UTF-16 units into out (room for 2 * n bytes), *bytes written. False when
// a unit has no code (an unpaired surrogate included); out[0, 2 n) is then
// wiped.
bool FromUtf16(const char16_t* units, std::size_t n, char* out, std::size_t* bytes);

// n bytes into out (room for n units), *units written. False when the bytes
// are not CP932 text (a lone lead byte, a pair with no character); out[0, n)
// is then wiped.
bool ToUtf16(const char* bytes, std::size_t n, char16_t* out, std::size_t* units);

}  // namespace cp932
}  // namespace qn
