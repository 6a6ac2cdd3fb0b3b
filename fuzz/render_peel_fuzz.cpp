// Fuzz target: RenderPeel called directly with sizes, progress and corner
// codes that the entry would never pass.
//
// Input, little-endian from the front (missing bytes read as 0):
//   u8   options: bits 0..2 put destination, outgoing, incoming at a page end
//        (set) or start (clear); bit 3 takes pixelBytes as a raw signed byte,
//        bit 4 the corner as a raw 32-bit value, bit 5 the colour as three raw
//        doubles
//   i16  width  = value % 513 (so -512 .. 512) with bit 14 set, else
//        value % 33 (small regions run fast, so most runs use them)
//   i16  height = the same
//   u8   pixelBytes: 3 + (value & 1), or the raw signed byte
//   u8   stride padding: 4 * (value & 3) bytes after each row
//   u32  percent bits, curlAngle bits
//   i32  corner: 1 + (value & 3), or raw
//   3 x u8 colour red, green, blue (or 3 x u64 double bits)
//   rest picture bytes
//
// Buffers hold exactly the region, between inaccessible pages, sources
// read-only. Afterwards nothing outside the region may have changed, and
// nothing at all when the request draws nothing: unknown corner or pixel size,
// an empty size, a box above the first row (R < 0) or one with no column
// (o >= width).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "peel/peel_geometry.h"
#include "peel/render_peel.h"

namespace {

using peel_fuzz::ByteReader;
using peel_fuzz::Fail;
using peel_fuzz::GuardedBuffer;

struct Call {
  bool placeAtEnd[3];
  int32_t width, height, pixelBytes, stride;
  float percent, curlAngle;
  peel::PeelCorner corner;
  peel::BackColour colour;
};

int32_t Extent(uint16_t bits) {
  return static_cast<int16_t>(bits) % ((bits & 0x4000) ? 513 : 33);
}

Call ReadCall(ByteReader& in) {
  Call c{};
  const uint8_t options = in.U8();
  for (int k = 0; k < 3; ++k) c.placeAtEnd[k] = (options >> k) & 1;
  c.width = Extent(in.U16());
  c.height = Extent(in.U16());
  const uint8_t pixel = in.U8();
  c.pixelBytes = (options & 8) ? static_cast<int8_t>(pixel) : 3 + (pixel & 1);
  const int32_t padding = 4 * (in.U8() & 3);
  // Room for 4-byte pixels whatever pixelBytes says.
  const int32_t bytesPerPixel = c.pixelBytes == 3 ? 3 : 4;
  const int32_t rowBytes = c.width > 0 ? c.width * bytesPerPixel : 0;
  c.stride = (rowBytes + 3) / 4 * 4 + padding;
  c.percent = in.F32();
  c.curlAngle = in.F32();
  const int32_t corner = in.I32();
  c.corner = (options & 16) ? corner : 1 + (corner & 3);
  if (options & 32) {
    c.colour = {in.F64(), in.F64(), in.F64()};
  } else {
    c.colour.red = in.U8();
    c.colour.green = in.U8();
    c.colour.blue = in.U8();
  }
  return c;
}

bool DrawsNothing(const Call& c) {
  if (c.width <= 0 || c.height <= 0) return true;
  if (c.pixelBytes != 3 && c.pixelBytes != 4) return true;
  if (c.corner < 1 || c.corner > 4) return true;
  const peel::PeelGeometry g = peel::MakePeelGeometry(c.width, c.height, c.percent, c.curlAngle);
  return g.lastPeelRow < 0 || g.firstPeelColumn >= c.width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const Call c = ReadCall(in);
  const bool hasPixels = c.width > 0 && c.height > 0;
  const size_t rowBytes = hasPixels ? static_cast<size_t>(c.width) * (c.pixelBytes == 3 ? 3 : 4)
                                    : 0;
  const size_t span =
      hasPixels ? static_cast<size_t>(c.height - 1) * c.stride + rowBytes : 0;

  GuardedBuffer dst(span, c.placeAtEnd[0]), outgoing(span, c.placeAtEnd[1]),
      incoming(span, c.placeAtEnd[2]);
  peel_fuzz::FillPicture(outgoing.Pages(), outgoing.PagesSize(), in.Rest(), in.RestSize(), 0);
  peel_fuzz::FillPicture(incoming.Pages(), incoming.PagesSize(), in.Rest(), in.RestSize(),
                         in.RestSize() / 2 + 1);
  // The caller's base copy: the destination starts as the outgoing picture.
  std::memcpy(dst.Pages(), outgoing.Pages(), dst.PagesSize());

  const std::vector<uint8_t> outBefore = outgoing.Snapshot(), inBefore = incoming.Snapshot(),
                             dstBefore = dst.Snapshot();
  outgoing.MakeReadOnly();
  incoming.MakeReadOnly();

  const int32_t result =
      peel::RenderPeel(outgoing.Data(), incoming.Data(), dst.Data(), c.width, c.height,
                       c.pixelBytes, c.stride, c.percent, c.curlAngle, c.corner, c.colour);
  if (result != 1) Fail("result is not 1");
  if (outgoing.Snapshot() != outBefore || incoming.Snapshot() != inBefore) {
    Fail("a source changed");
  }
  if (DrawsNothing(c)) {
    if (dst.Snapshot() != dstBefore) Fail("a request that draws nothing wrote");
    return 0;
  }
  if (!peel_fuzz::OnlyRegionChanged(dst, dstBefore, c.height, rowBytes, c.stride)) {
    Fail("a destination byte outside the region changed");
  }
  return 0;
}
