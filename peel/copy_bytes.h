// copy_bytes.h - memcpy for pixel rows, safe from one slow case of it.
//
//   CopyBytes(to, from, n);   // n bytes; the two ranges must not overlap
//
// Returns nothing and keeps nothing; any alignment, any n.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peel {

void CopyBytes(uint8_t* to, const uint8_t* from, size_t n);

}  // namespace peel
