// copy_bytes.h - memcpy for pixel rows, safe from one slow case of it.
//
//   CopyBytes(to, from, n);   // n bytes; the two ranges must not overlap
//   CopyRegion(destination, source, width, height, pixelBytes, stride);
//
// CopyRegion copies width * pixelBytes bytes of each of height rows, rows
// stride bytes apart in both buffers; nothing when width, height or
// pixelBytes is 0 or less. Both return nothing and keep nothing; any
// alignment, any n.
#pragma once

#include <cstddef>
#include <cstdint>

namespace peel {

void CopyBytes(uint8_t* to, const uint8_t* from, size_t n);

void CopyRegion(uint8_t* destination, const uint8_t* source, int32_t width, int32_t height,
                int32_t pixelBytes, int32_t stride);

}  // namespace peel
