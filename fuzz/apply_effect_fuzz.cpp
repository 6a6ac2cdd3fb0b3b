// Fuzz target: one host request to vxDLLApplyEffect, made from the input.
//
// Input, little-endian from the front (missing bytes read as 0):
//   u8   placement: bits 0..2 put the destination, source A, source B at a page
//        end (set) or start (clear); bit 3 makes renderFlag 0
//   u16  frameWidth  = 1 + value % 1024 with bit 15 set, else 1 + value % 48
//        (small frames run fast, so most runs use them)
//   u16  regionX     = value % (frameWidth + 1)
//   u16  regionWidth = value % (frameWidth - regionX + 1)
//   u16  regionY     = value % 4096
//   i32  regionHeight: negative as it stands, else value % 257 with bit 30
//        set, else value % 40
//   u32  progress bits, cornerFlags, directionFlags, backColourWord
//   rest picture bytes for the sources and the destination's prior content
//
// Each buffer holds exactly the bytes from the region's first to its last,
// between inaccessible pages; the sources, the record and the bitmap header are
// read-only during the call. Afterwards nothing outside the destination region
// may have changed, and the end frames and cornerless requests must show the
// source they copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "plugin/effect_api.h"
#include "tests/host_record.h"

namespace {

using peel_fuzz::ByteReader;
using peel_fuzz::Fail;
using peel_fuzz::GuardedBuffer;

struct Request {
  bool placeAtEnd[3];
  bool renderFlagZero;
  int32_t frameWidth, x, y, width, height;
  uint32_t progressBits, cornerFlags, directionFlags, backColourWord;
};

Request ReadRequest(ByteReader& in) {
  Request q{};
  const uint8_t placement = in.U8();
  for (int k = 0; k < 3; ++k) q.placeAtEnd[k] = (placement >> k) & 1;
  q.renderFlagZero = (placement >> 3) & 1;
  const uint16_t frameWidth = in.U16();
  q.frameWidth = 1 + frameWidth % ((frameWidth & 0x8000) ? 1024 : 48);
  q.x = in.U16() % (q.frameWidth + 1);
  q.width = in.U16() % (q.frameWidth - q.x + 1);
  q.y = in.U16() % 4096;
  const int32_t h = in.I32();
  q.height = h < 0 ? h : h % ((h & 0x40000000) ? 257 : 40);
  q.progressBits = in.U32();
  q.cornerFlags = in.U32();
  q.directionFlags = in.U32();
  q.backColourWord = in.U32();
  return q;
}

// The host's row length: 3 * width rounded up to a multiple of 4.
int32_t HostStride(int32_t frameWidth) { return (frameWidth * 3 + 3) / 4 * 4; }

// Bytes from the region's first to its last; none when it has no rows.
size_t RegionSpan(const Request& q, int32_t stride) {
  if (q.height <= 0) return 0;
  return static_cast<size_t>(q.height - 1) * stride + static_cast<size_t>(q.width) * 3;
}

// The frame address the host would pass, given where the region's first byte lies.
template <typename T>
T* FrameStart(T* regionStart, const Request& q, int32_t stride) {
  const uintptr_t offset = static_cast<uintptr_t>(q.x) * 3 + static_cast<uintptr_t>(q.y) * stride;
  return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(regionStart) - offset);
}

bool RegionEquals(const GuardedBuffer& a, const GuardedBuffer& b, const Request& q,
                  int32_t stride) {
  for (int32_t r = 0; r < q.height; ++r) {
    const size_t at = static_cast<size_t>(r) * stride;
    if (std::memcmp(a.Data() + at, b.Data() + at, static_cast<size_t>(q.width) * 3) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const Request q = ReadRequest(in);
  const int32_t stride = HostStride(q.frameWidth);
  const size_t span = RegionSpan(q, stride);

  GuardedBuffer dst(span, q.placeAtEnd[0]), srcA(span, q.placeAtEnd[1]),
      srcB(span, q.placeAtEnd[2]);
  peel_fuzz::FillPicture(srcA.Pages(), srcA.PagesSize(), in.Rest(), in.RestSize(), 0);
  peel_fuzz::FillPicture(srcB.Pages(), srcB.PagesSize(), in.Rest(), in.RestSize(),
                         in.RestSize() / 2 + 1);
  peel_fuzz::FillPicture(dst.Pages(), dst.PagesSize(), in.Rest(), in.RestSize(),
                         in.RestSize() / 3 + 2);

  GuardedBuffer header(40, true);
  std::memset(header.Data(), 0x5A, 40);
  std::memcpy(header.Data() + 4, &q.frameWidth, sizeof q.frameWidth);

  GuardedBuffer recordPage(sizeof(EffApplyParams), true);
  EffApplyParams record;
  std::memset(&record, 0xC3, sizeof record);  // words the module must not read
  float progress;
  std::memcpy(&progress, &q.progressBits, sizeof progress);
  peel_test::FillHostRecord(&record,
                            {FrameStart(dst.Data(), q, stride), FrameStart(srcA.Data(), q, stride),
                             FrameStart(srcB.Data(), q, stride)},
                            header.Data(),
                            {progress, q.cornerFlags, q.directionFlags, q.backColourWord, q.x,
                             q.y, q.width, q.height});
  std::memcpy(recordPage.Data(), &record, sizeof record);

  const std::vector<uint8_t> aBefore = srcA.Snapshot(), bBefore = srcB.Snapshot(),
                             dstBefore = dst.Snapshot(), headerBefore = header.Snapshot(),
                             recordBefore = recordPage.Snapshot();
  srcA.MakeReadOnly();
  srcB.MakeReadOnly();
  header.MakeReadOnly();
  recordPage.MakeReadOnly();

  const auto* recordIn = reinterpret_cast<const EffApplyParams*>(recordPage.Data());
  if (vxDLLApplyEffect(q.renderFlagZero ? 0 : 1, recordIn) != 1) Fail("result is not 1");

  if (srcA.Snapshot() != aBefore || srcB.Snapshot() != bBefore) Fail("a source changed");
  if (header.Snapshot() != headerBefore || recordPage.Snapshot() != recordBefore) {
    Fail("the record or the header changed");
  }
  if (q.renderFlagZero) {
    if (dst.Snapshot() != dstBefore) Fail("renderFlag 0 wrote");
    return 0;
  }
  const size_t rowBytes = static_cast<size_t>(q.width) * 3;
  if (!peel_fuzz::OnlyRegionChanged(dst, dstBefore, q.height, rowBytes, stride)) {
    Fail("a destination byte outside the region changed");
  }
  const bool reverse = (q.directionFlags & 1u) != 0;
  if ((q.progressBits & 0x7FFFFFFFu) == 0) {
    if (!RegionEquals(dst, srcA, q, stride)) Fail("progress 0 is not source A");
  } else if (q.progressBits == 0x3F800000u) {
    if (!RegionEquals(dst, srcB, q, stride)) Fail("progress 1 is not source B");
  } else if ((q.cornerFlags & 0xF0u) == 0) {
    if (!RegionEquals(dst, reverse ? srcB : srcA, q, stride)) Fail("no corner: not outgoing");
  }
  return 0;
}
