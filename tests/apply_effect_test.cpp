/*
 * Checks the way from the host's record to the bytes in the destination frame. The first tests
 * call the conversion helpers directly and compare exact values. The later ones build a Request,
 * call vxDLLApplyEffect and compare the whole destination buffer, guards included, so a stray
 * write fails as surely as a wrong pixel. Expected frames come from WithRegionOf and, for peel
 * frames, a direct RenderPeel call, so these tests pin down how the entry feeds the renderer and
 * not what the renderer draws.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "peel/render_peel.h"
#include "plugin/apply_effect.h"
#include "host_record.h"
#include "plugin/effect_api.h"
#include "test_frames.h"

namespace peel {
namespace {

using peel_test::FillNoise;
using peel_test::TestFrame;

using peel_test::BitsOf;
using peel_test::FloatFromBits;

TEST(ApplyEffect, PercentAndCurlAngleAreRoundedAtEachStep) {
  struct Case {
    uint32_t progress;
    bool reverse;
    uint32_t percent, curlAngle;
  };
  // Floats are given as bit patterns so that a difference in the last place fails. Percent is
  // progress * 100, taken from 100 when reversed, and the angle is percent + 70: 0.25 reversed
  // gives 75 and 145.
  const Case cases[] = {
      {0x3F7FFFFF, false, 0x42C7FFFF, BitsOf(170.0f)},
      {BitsOf(0.5f), false, BitsOf(50.0f), BitsOf(120.0f)},
      {BitsOf(0.5f), true, BitsOf(50.0f), BitsOf(120.0f)},
      {0x3DCCCCCD, false, BitsOf(10.0f), BitsOf(80.0f)},
      {0x3DCCCCCD, true, BitsOf(90.0f), BitsOf(160.0f)},
      {BitsOf(0.25f), true, BitsOf(75.0f), BitsOf(145.0f)},
      {BitsOf(0.3f), false, BitsOf(30.000001907348633f), BitsOf(100.0f)},
      {0x3E00001C, false, 0x4148002C, 0x42A50006},  // a fused multiply-add gives ...05
      {0x3E00001C, true, 0x42AEFFFA, 0x431D7FFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.progress << (c.reverse ? " reverse" : ""));
    EffApplyParams record{};
    record.progress = FloatFromBits(c.progress);
    // Every other bit is set in both cases, so only bit 0 can decide the direction.
    record.directionFlags = c.reverse ? 0xFFFFFFFFu : 0xFFFFFFFEu;
    const PeelRequest request = RequestOf(record);
    const PeelInputs in = PreparePeelInputs(request);
    EXPECT_EQ(request.reverse, c.reverse);
    EXPECT_EQ(BitsOf(in.percent), c.percent);
    EXPECT_EQ(BitsOf(in.curlAngle), c.curlAngle);
  }
}

TEST(ApplyEffect, CornerBitsAreTestedInOrder) {
  // Mixed flags fix the priority: 0xA0 gives 4 because 0x20 is tested before 0x80. Values with
  // bits 4 to 7 clear, such as 0xFFFFFF0F, give 0.
  const std::pair<uint32_t, PeelCorner> cases[] = {
      {0x10, 1}, {0x30, 1}, {0xF0, 1}, {0x20, 4}, {0xA0, 4}, {0x40, 3},
      {0xC0, 3}, {0x80, 2}, {0x0F, 0}, {0x100, 0}, {0, 0}, {0xFFFFFF0F, 0}};
  for (const auto& c : cases) EXPECT_EQ(CornerFromFlags(c.first), c.second) << c.first;
}

TEST(ApplyEffect, BackColourComesFromTheLowThreeBytes) {
  EffApplyParams record{};
  // Four different bytes expose swapped channels, and 0xEE must not reach any of them.
  record.backColourWord = 0xEE332211u;
  const BackColour colour = RequestOf(record).backColour;
  EXPECT_EQ(colour.red, 0x11);
  EXPECT_EQ(colour.green, 0x22);
  EXPECT_EQ(colour.blue, 0x33);
}

TEST(ApplyEffect, StrideIsTheRowLengthOfA24BitBitmap) {
  // Widths 1 to 4 cover each remainder: 3, 6 and 9 bytes are padded to 4, 8 and 12, while 12
  // stays.
  const std::pair<int32_t, int32_t> cases[] = {{1, 4},  {2, 8},     {3, 12},    {4, 12},
                                               {5, 16}, {640, 1920}, {641, 1924}};
  for (const auto& c : cases) EXPECT_EQ(FrameStride(c.first), c.second) << c.first;
}

// A frame request with guarded buffers, region inside a larger frame.
struct Request {
  Request(int32_t frameWidth, int32_t rows, int32_t x, int32_t y, int32_t w, int32_t h)
      : a(frameWidth, rows), b(frameWidth, rows), dst(frameWidth, rows), header(frameWidth) {
    FillNoise(a, 11);
    FillNoise(b, 12);
    FillNoise(dst, 13);
    // Filled in the body because it takes pointers into the frames and header, which must already
    // exist. A copied Request would still point at the first one's buffers.
    record = peel_test::HostRecord({dst.Bits(), a.Bits(), b.Bits()}, header,
                                   {0.0f, 0x10, 0, 0x00FF8040, x, y, w, h});
  }
  // The destination as it would be with `source`'s region copied in.
  std::vector<uint8_t> WithRegionOf(const TestFrame& source) const {
    // Starting from the whole destination keeps guards, padding and neighbouring pixels in the
    // comparison. With a height of 0 or less the loop does not run and the result is the
    // destination unchanged.
    std::vector<uint8_t> expected = dst.bytes;
    for (int32_t r = 0; r < record.regionHeight; ++r) {
      const size_t at = dst.guard + (record.regionY + r) * dst.stride + record.regionX * 3;
      std::memcpy(expected.data() + at, source.bytes.data() + at, record.regionWidth * 3);
    }
    return expected;
  }
  TestFrame a, b, dst;
  peel_test::BitmapHeader header;
  EffApplyParams record{};
};

TEST(ApplyEffect, EndFramesCopyOneSourceWhateverTheOtherFields) {
  // The patterns are 0.0, -0.0 and 1.0. The source depends on progress alone: 0 shows A even when
  // reversed, where B is the outgoing frame, and 1 shows B even without a corner bit.
  const struct {
    uint32_t progress;
    bool expectB;
  } cases[] = {{0x00000000, false}, {0x80000000, false}, {0x3F800000, true}};
  for (const auto& c : cases) {
    for (const uint32_t direction : {0u, 1u}) {
      for (const uint32_t corner : {0x10u, 0x80u, 0u}) {
        Request q(21, 9, 2, 1, 15, 7);
        q.record.progress = FloatFromBits(c.progress);
        q.record.directionFlags = direction;
        q.record.cornerFlags = corner;
        const auto expected = q.WithRegionOf(c.expectB ? q.b : q.a);
        EXPECT_EQ(vxDLLApplyEffect(1, &q.record), 1);
        EXPECT_EQ(q.dst.bytes, expected) << std::hex << c.progress << " dir " << direction;
      }
    }
  }
}

TEST(ApplyEffect, RenderFlagZeroReadsAndWritesNothing) {
  // Any read of the record would dereference null here. The second call has a progress that would
  // otherwise draw.
  EXPECT_EQ(vxDLLApplyEffect(0, nullptr), 1);
  Request q(8, 4, 0, 0, 8, 4);
  q.record.progress = 0.5f;
  const auto before = q.dst.bytes;
  EXPECT_EQ(vxDLLApplyEffect(0, &q.record), 1);
  EXPECT_EQ(q.dst.bytes, before);
}

TEST(ApplyEffect, WithoutCornerBitsTheRegionHoldsTheOutgoingPicture) {
  for (const uint32_t flags : {0x0Fu, 0x100u, 0u}) {
    for (const uint32_t direction : {0u, 1u}) {
      Request q(10, 6, 1, 1, 5, 4);  // 15 bytes per region row: neighbours must keep their value
      q.record.cornerFlags = flags;
      q.record.directionFlags = direction;
      q.record.progress = 0.4f;
      // Reversal swaps the sources before the corner matters, so B is the outgoing frame for
      // direction 1.
      const auto expected = q.WithRegionOf(direction ? q.b : q.a);
      EXPECT_EQ(vxDLLApplyEffect(1, &q.record), 1);
      EXPECT_EQ(q.dst.bytes, expected);
    }
  }
}

TEST(ApplyEffect, EmptyRegionsCopyNoRow) {
  for (const int32_t height : {0, -1, -100}) {
    // Both ends and a middle value are used, so the plain copy and the peel each meet an empty
    // region. A negative height must not turn into a huge unsigned row count.
    for (const float progress : {0.0f, 1.0f, 0.5f}) {
      Request q(12, 5, 0, 2, 12, height);
      q.record.progress = progress;
      const auto before = q.dst.bytes;
      EXPECT_EQ(vxDLLApplyEffect(1, &q.record), 1);
      EXPECT_EQ(q.dst.bytes, before);
    }
  }
}

TEST(ApplyEffect, PeelFrameIsTheBaseCopyThenTheRenderer) {
  struct Case {
    uint32_t cornerFlags;
    bool reverse;
    PeelCorner corner;
    int32_t frameWidth, x, y, w, h;
  };
  // Frame widths 41 and 17 have padded rows, 40 and 64 have none, and the third region is a single
  // column wide.
  const Case cases[] = {{0x10, false, 1, 41, 3, 2, 33, 20}, {0x20, true, 4, 40, 0, 0, 40, 25},
                        {0x40, false, 3, 17, 1, 3, 1, 9},   {0x80, true, 2, 64, 5, 1, 58, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cornerFlags);
    Request q(c.frameWidth, c.y + c.h + 2, c.x, c.y, c.w, c.h);
    q.record.cornerFlags = c.cornerFlags;
    q.record.directionFlags = c.reverse ? 1 : 0;
    q.record.progress = 0.3f;
    const TestFrame& outgoing = c.reverse ? q.b : q.a;
    const TestFrame& incoming = c.reverse ? q.a : q.b;
    std::vector<uint8_t> expected = q.WithRegionOf(outgoing);
    const size_t at = q.dst.guard + c.y * q.dst.stride + c.x * 3;
    // 0.3f * 100 rounds to 30.0000019. Taking that from 100 gives 69.9999981, which rounds to 70
    // because floats there are about 0.0000076 apart.
    const float percent = c.reverse ? 70.0f : 30.000001907348633f;
    RenderPeel(outgoing.bytes.data() + at, incoming.bytes.data() + at, expected.data() + at, c.w,
               c.h, 3, q.dst.stride, percent, percent + 70.0f, c.corner, {0x40, 0x80, 0xFF});
    EXPECT_EQ(vxDLLApplyEffect(1, &q.record), 1);
    EXPECT_EQ(q.dst.bytes, expected);
  }
}

}  // namespace
}  // namespace peel

namespace peel {
namespace {

// True when every byte of `after` outside the region, guards included, equals `before`.
bool SameOutsideRegion(const TestFrame& frame, const std::vector<uint8_t>& before,
                       const EffApplyParams& r) {
  for (size_t k = 0; k < frame.bytes.size(); ++k) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(k) - frame.guard;
    // Bytes in the leading guard need an explicit -1: integer division truncates toward zero, so
    // -1 / stride would give row 0 and could pass as inside the region.
    const ptrdiff_t row = at >= 0 ? at / frame.stride : -1;
    const ptrdiff_t column = at >= 0 ? at % frame.stride : -1;
    const bool inside = row >= r.regionY && row < r.regionY + r.regionHeight &&
                        column >= 3 * r.regionX && column < 3 * (r.regionX + r.regionWidth);
    if (!inside && frame.bytes[k] != before[k]) return false;
  }
  return true;
}

// Progress outside 0..1, NaN and subnormals are not limited: the frame is the base
// copy and the renderer with percent and curlAngle as computed, inside the region only.
TEST(ApplyEffect, ProgressOutsideTheRangeGoesOnAsComputed) {
  struct Case {
    uint32_t progress;
    uint32_t direction, cornerFlags;
    bool outgoingOnly;  // percent so near 0 that the box has no column: nothing drawn
  };
  // Reversal changes what a tiny progress means: 0x00000001 forward gives a percent near 0 and
  // draws nothing, but reversed it gives 100 and a full peel.
  const Case cases[] = {
      {0x7FC00000, 0, 0x10, false}, {0xFFC00001, 1, 0x20, false},  // NaNs
      {0x7F800000, 0, 0x40, false}, {0xFF800000, 1, 0x80, false},  // infinities
      {0xBF000000, 0, 0x10, false}, {0xC0400000, 1, 0x20, false},  // -0.5, -3
      {0x3FC00000, 0, 0x40, false}, {0x3F800001, 0, 0x80, false},  // 1.5, just above 1
      {0x3F800001, 1, 0x10, false}, {0x7149F2CA, 0, 0x20, false},  // reversed, 1e30
      {0x3F7FFFFF, 0, 0x40, false}, {0x00800000, 1, 0x80, false},  // just below 1, least normal
      {0x00000001, 0, 0x10, true},  {0x007FFFFF, 0, 0x20, true},   // subnormals
      {0x80000001, 0, 0x40, true},  {0x00000001, 1, 0x80, false},  // -subnormal, reversed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.progress << " dir " << c.direction
                                    << " corner " << c.cornerFlags);
    Request q(41, 26, 3, 2, 33, 20);
    q.record.progress = FloatFromBits(c.progress);
    q.record.directionFlags = c.direction;
    q.record.cornerFlags = c.cornerFlags;
    const std::vector<uint8_t> a = q.a.bytes, b = q.b.bytes, before = q.dst.bytes;
    const EffApplyParams record = q.record;

    const bool reverse = c.direction != 0;
    const TestFrame& outgoing = reverse ? q.b : q.a;
    const TestFrame& incoming = reverse ? q.a : q.b;
    std::vector<uint8_t> expected = q.WithRegionOf(outgoing);
    // Two separate float steps without clamping, as the entry is expected to compute it: 1.5 gives
    // 150, and NaN stays NaN.
    float percent = q.record.progress * 100.0f;
    if (reverse) percent = 100.0f - percent;
    const size_t at = q.dst.guard + 2 * q.dst.stride + 3 * 3;
    RenderPeel(outgoing.bytes.data() + at, incoming.bytes.data() + at, expected.data() + at, 33,
               20, 3, q.dst.stride, percent, percent + 70.0f,
               CornerFromFlags(c.cornerFlags), {0x40, 0x80, 0xFF});

    EXPECT_EQ(vxDLLApplyEffect(1, &q.record), 1);
    EXPECT_TRUE(SameOutsideRegion(q.dst, before, q.record));
    EXPECT_TRUE(q.dst.bytes == expected);
    // Also checks the expectation itself: RenderPeel must have left the outgoing copy untouched.
    if (c.outgoingOnly) EXPECT_TRUE(q.dst.bytes == q.WithRegionOf(outgoing));
    EXPECT_TRUE(q.a.bytes == a && q.b.bytes == b);
    // Compares bytes because a NaN progress would be unequal to itself under ==.
    EXPECT_EQ(0, std::memcmp(&record, &q.record, sizeof record));
  }
}

}  // namespace
}  // namespace peel
