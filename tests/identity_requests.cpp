/*
 * Builds tables of render requests and holds the faster peel renderers to the reference renderer
 * byte for byte. The request builders fill in sizes, placement, percent, curlAngle, corner, colour
 * and a seed; the seed alone fixes the noise in a request's buffers, so a failing request can be
 * drawn again with the same bytes. FirstDifference takes one request through NoisyBuffers, StyleOf
 * and Rendered, first for the reference and then for each variant. Bytes outside the region hold
 * known guard values, and whole buffers are compared, so a write outside the region shows up like
 * a wrong pixel. The variants must come from FastVariants or follow its flags, because Rendered
 * picks the entry point from them in a fixed order.
 */
#include "identity_requests.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include "peel/render_peel_reference.h"
#include "test_frames.h"

namespace peel_test {
namespace {

// The progress patterns the frame entry can hand on, edge cases first.
const uint32_t kProgressPatterns[] = {
    0x3F7FFFFF,  // just below 1: percent 99.99999, curlAngle 170
    0x3E00001C,  // percent and curlAngle need one rounding each
    0x3DCCCCCD,  // 0.1
    0x3E800000,  // 0.25
    0x3F000000,  // 0.5
    0x3F333333,  // 0.7, past the point where the outgoing sheet is gone
    0x00000001,  // the smallest float
    0x0DA24260,  // about 1e-30
    0x33D6BF95,  // about 1e-7
    0x3F800001,  // just above 1
    0x3FC00000,  // 1.5
    0x4B189680,  // 1e7: the box extent wraps around
};

// percent and curlAngle as the frame entry forms them, in 32-bit steps.
void FromProgress(float progress, bool reverse, IdentityRequest* q) {
  // Each step is stored in a float, so it rounds separately; folding the steps into one expression
  // could change the last bit. Progress 0.25 in reverse gives 25, then percent 75 and curlAngle
  // 145.
  float percent = progress * 100.0f;
  if (reverse) percent = 100.0f - percent;
  q->percent = percent;
  q->curlAngle = q->percent + 70.0f;
}

// Rounds a row up to a multiple of 4 bytes: 5 pixels of 3 bytes are 15 bytes, (15 + 3) / 4 is 4,
// so the stride is 16. Rows of 4-byte pixels come out unchanged.
int32_t StrideFor(int32_t frameWidth, int32_t pixelBytes) {
  return ((frameWidth * pixelBytes + 3) / 4) * 4;
}

// The order of the draws is part of the table: an added, removed or moved pick shifts the
// generator and changes the rest of this request and those after it.
IdentityRequest RandomRequest(std::mt19937& rng, uint32_t seed) {
  const auto pick = [&](int32_t lo, int32_t hi) {
    // Both ends are included, so pick(0, 3) == 0 holds one time in four.
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  IdentityRequest q{};
  // Mostly small and medium regions, now and then up to 700 wide or 300 high.
  q.width = pick(0, 3) == 0 ? pick(1, 700) : pick(1, 120);
  q.height = pick(0, 3) == 0 ? pick(1, 300) : pick(1, 90);
  q.pixelBytes = pick(0, 2) == 0 ? 4 : 3;
  q.x = pick(0, 9);
  q.y = pick(0, 5);
  // Leaves q.y rows above the region and 0 to 5 below it, so the region fits in the frame.
  q.frameRows = q.y + q.height + pick(0, 5);
  // The stride covers q.x pixels on the left, the region and 0 to 9 pixels on the right, then 0, 4
  // or 8 more bytes, which keep it a multiple of 4.
  q.stride = StrideFor(q.x + q.width + pick(0, 9), q.pixelBytes) + 4 * pick(0, 2);
  // About three requests in ten take an edge-case progress; the others are uniform from 0 to 1.
  if (pick(0, 9) < 3) {
    const uint32_t pattern =
        kProgressPatterns[pick(0, static_cast<int32_t>(std::size(kProgressPatterns)) - 1)];
    FromProgress(FloatFromBits(pattern), pick(0, 1) == 1, &q);
  } else {
    FromProgress(std::uniform_real_distribution<float>(0.0f, 1.0f)(rng), pick(0, 1) == 1, &q);
  }
  // About one request in 31 draws from -1 to 6, which brings in codes outside the four corners.
  q.corner = pick(0, 30) == 0 ? pick(-1, 6) : pick(1, 4);
  q.colour = {static_cast<double>(pick(0, 255)), static_cast<double>(pick(0, 255)),
              static_cast<double>(pick(0, 255))};
  q.seed = seed;
  return q;
}

// The row-range renderer, ranges of rangeRows rows from the last to the first.
void RenderRanges(const IdentityRequest& q, const uint8_t* out, const uint8_t* in, uint8_t* dst,
                  int32_t rangeRows, bool noTable, const peel::PeelStyle& style) {
  // With noTable the vector is empty and PreparePeelFrame is handed a size of 0, the case of a
  // caller without a column table.
  std::vector<double> table(noTable ? 0 : peel::PeelColumnTableSize(q.width));
  peel::PeelFrame frame;
  peel::PreparePeelFrame(&frame, table.data(), table.size(), out, in, dst, q.width, q.height,
                         q.pixelBytes, q.stride, q.percent, q.curlAngle, q.corner, q.colour,
                         style);
  const int32_t rows = peel::PeelFrameRows(frame);
  // With 20 rows in ranges of 7 this draws 13 to 20, 6 to 13 and then -1 to 6. Going from the
  // bottom up, a range that relied on the rows above it being drawn already would differ from the
  // reference.
  for (int32_t end = rows; end > 0; end -= rangeRows) {
    peel::RenderPeelRows(frame, end - rangeRows, end);  // the first range is clipped at 0
  }
}

// Renders q with one variant (or the reference) into a copy of `frame`.
std::vector<uint8_t> Rendered(const IdentityRequest& q, const std::vector<uint8_t>& outgoing,
                              const std::vector<uint8_t>& incoming, std::vector<uint8_t> frame,
                              const FastVariant* variant, size_t at,
                              const peel::PeelStyle& style) {
  // `at` is the byte of the region's first pixel, the same in the three buffers. `frame` was taken
  // by value, so each call starts from the caller's untouched bytes.
  const uint8_t* out = outgoing.data() + at;
  const uint8_t* in = incoming.data() + at;
  uint8_t* dst = frame.data() + at;
  const bool styled = !peel::IsDefaultStyle(style);
  if (variant == nullptr) {
    peel::RenderPeelReferenceStyled(out, in, dst, q.width, q.height, q.pixelBytes, q.stride,
                                    q.percent, q.curlAngle, q.corner, q.colour, style);
  } else if (variant->rangeRows > 0) {
    // This test has to come before overOutgoing: the range variants set that flag as well, and in
    // the other order they would go to RenderPeelOverOutgoingStyled and no range would be drawn.
    RenderRanges(q, out, in, dst, variant->rangeRows, variant->noTable, style);
  } else if (variant->overOutgoing) {
    peel::RenderPeelOverOutgoingStyled(out, in, dst, q.width, q.height, q.pixelBytes, q.stride,
                                       q.percent, q.curlAngle, q.corner, q.colour, style);
  } else if (styled) {
    // RenderPeel has no style of its own: the lanes it chooses stand for it.
    peel::RenderPeelWithLanes(variant->chosen ? peel::ChooseLaneKernels() : variant->kernels, out,
                              in, dst, q.width, q.height, q.pixelBytes, q.stride, q.percent,
                              q.curlAngle, q.corner, q.colour, style);
  } else if (variant->chosen) {
    peel::RenderPeel(out, in, dst, q.width, q.height, q.pixelBytes, q.stride, q.percent,
                     q.curlAngle, q.corner, q.colour);
  } else {
    peel::RenderPeelWithLanes(variant->kernels, out, in, dst, q.width, q.height, q.pixelBytes,
                              q.stride, q.percent, q.curlAngle, q.corner, q.colour);
  }
  // The whole buffer goes back, guards included, so that a comparison also covers the bytes around
  // the region.
  return frame;
}

// Whether byte k of a request's buffer (region at byte `at`) lies outside the
// region, and where.
bool GuardPlaceOf(const IdentityRequest& q, size_t at, size_t k, GuardPlace* place) {
  // Worked in signed 64 bits, so that a byte before the region gives a negative offset instead of
  // wrapping around.
  const int64_t rowBytes = static_cast<int64_t>(q.width) * q.pixelBytes;
  const int64_t offset = static_cast<int64_t>(k) - static_cast<int64_t>(at);
  // One past the last region byte, without the padding of the last row. For 2x2 pixels of 3 bytes
  // at stride 8, rowBytes is 6 and end is 14: offsets 0 to 5 and 8 to 13 are inside, 6 and 7 are
  // beside, and 14 is after.
  const int64_t end = static_cast<int64_t>(q.height - 1) * q.stride + rowBytes;
  // In an empty region each byte is a guard; returning here also keeps such sizes away from the
  // arithmetic below.
  if (offset < 0 || q.width <= 0 || q.height <= 0 || q.pixelBytes <= 0) {
    *place = offset < 0 ? GuardPlace::before : GuardPlace::after;
    return true;
  }
  if (offset >= end) {
    *place = GuardPlace::after;
    return true;
  }
  *place = GuardPlace::beside;
  // *place reads beside even when this returns false, so callers may use it only after a true
  // result.
  return offset % q.stride >= rowBytes;
}

}  // namespace

// percent and curlAngle are printed as bit patterns, since a rounded decimal could name a
// neighbouring float that renders differently.
std::string Describe(const IdentityRequest& q) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%dx%d, %d-byte pixels at (%d, %d), stride %d, percent 0x%08X, curlAngle 0x%08X, "
                "corner %d, colour %g/%g/%g, seed %u",
                q.width, q.height, q.pixelBytes, q.x, q.y, q.stride, BitsOf(q.percent),
                BitsOf(q.curlAngle), q.corner, q.colour.red, q.colour.green, q.colour.blue, q.seed);
  // The default look adds nothing to the text. A NaN in one of the numbers compares unequal, so
  // such a look is printed.
  const RequestLook& look = q.look;
  if (look.foldAngle == peel::kDefaultFoldAngle && look.rollSize == 1.0 && look.backMix == 0.0 &&
      look.light == 1.0 && look.picture == BackPicture::none) {
    return text;
  }
  // Seventeen significant digits are enough to read a double back exactly.
  char more[160];
  std::snprintf(more, sizeof more, ", fold %.17g, roll %.17g, back mix %.17g of %s, light %.17g",
                look.foldAngle, look.rollSize, look.backMix,
                look.picture == BackPicture::none       ? "nothing"
                : look.picture == BackPicture::outgoing ? "outgoing"
                                                        : "its own picture",
                look.light);
  return std::string(text) + more;
}

// The generator's seed is fixed and each request's seed is its index, so seed 41 in a message is
// table[41]. LookRequests builds on this table, and a change here changes that one too.
std::vector<IdentityRequest> RandomRequests() {
  std::mt19937 rng(20240611);
  std::vector<IdentityRequest> table;
  for (uint32_t k = 0; k < 3000; ++k) table.push_back(RandomRequest(rng, k));
  return table;
}

// Crosses 12 sizes with 12 progress patterns, 4 corners and 4 variants, 2304 requests in all.
std::vector<IdentityRequest> EdgeSizeRequests() {
  struct Size {
    int32_t width, height;
  };
  const Size sizes[] = {{1, 1},   {1, 9},   {9, 1},   {2, 2},   {3, 5},
                        {700, 2}, {699, 1}, {2, 300}, {64, 48}, {161, 121},
                        // wider than the renderer's column table
                        {4097, 3}, {4100, 37}};
  std::vector<IdentityRequest> table;
  uint32_t seed = 1;
  for (const Size& size : sizes) {
    for (const uint32_t pattern : kProgressPatterns) {
      for (const peel::PeelCorner corner : {1, 2, 3, 4}) {
        for (const int32_t variant : {0, 1, 2, 3}) {
          // Bit 1 of variant chooses 4-byte pixels and bit 0 reverse, so 2 is 4-byte forward and 1
          // is 3-byte reverse. The region sits one pixel in and one row down, with one spare row
          // below.
          IdentityRequest q{size.width, size.height, variant & 2 ? 4 : 3, 1, 1, size.height + 2};
          q.stride = StrideFor(size.width + 2, q.pixelBytes);
          FromProgress(FloatFromBits(pattern), (variant & 1) != 0, &q);
          q.corner = corner;
          q.colour = {255, static_cast<double>(seed % 256), 0};
          q.seed = ++seed;
          table.push_back(q);
        }
      }
    }
  }
  return table;
}

// percent and curlAngle are set independently here, without the + 70 that ties them together in
// FromProgress, so these are values that only a direct caller could pass.
std::vector<IdentityRequest> DirectArgumentRequests() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float percent, curlAngle;
  } cases[] = {{-5.0f, 65.0f},    {-0.0f, 70.0f},   {1e-16f, 70.0f},  {nan, nan},
               {nan, 120.0f},     {50.0f, nan},     {50.0f, -40.0f},  {50.0f, -32.7042f},
               {50.0f, 1e30f},    {30.0f, 0.0f},    {200.0f, 270.0f}, {1e9f, 1e9f},
               {3e9f, 70.0f},     {inf, inf},       {-inf, 70.0f},    {36.6f, 106.6f},
               {100.0f, 170.0f},  {60.0f, 500.0f},  {45.0f, 1000.0f}, {20.0f, 3000.0f}};
  // Colours a direct caller may pass: out of 0..255, huge, not a number.
  const peel::BackColour colours[] = {
      {17, 230, 111}, {-3, 300, 1e10}, {nan, inf, 4294967296.5}, {2147483648.0, 255, 0}};
  std::vector<IdentityRequest> table;
  uint32_t seed = 100;
  for (const auto& c : cases) {
    for (const peel::PeelCorner corner : {1, 2, 3, 4}) {
      for (const int32_t pixelBytes : {3, 4}) {
        for (const int32_t width : {1, 57, 300}) {
          IdentityRequest q{width, 41, pixelBytes, 2, 1, 43};
          q.stride = StrideFor(width + 3, pixelBytes);
          q.percent = c.percent;
          q.curlAngle = c.curlAngle;
          q.corner = corner;
          // Moves on one colour a request: seed 100 takes the first, 101 the second. With three
          // widths in the inner loop, each width meets the four colours within a case.
          q.colour = colours[seed % std::size(colours)];
          q.seed = ++seed;
          table.push_back(q);
        }
      }
    }
  }
  return table;
}

// Finds the smallest float percent up to 1000 at which test holds, with curlAngle at percent + 70.
// The test must stay true once it has become true, or the halving may settle on some other change.
// 0 means that it fails even at 1000.
float FirstPercentWhere(int32_t width, int32_t height,
                        bool (*test)(const peel::PeelGeometry& g, int32_t target),
                        int32_t target) {
  const auto holds = [&](uint32_t bits) {
    const float percent = FloatFromBits(bits);
    return test(peel::MakePeelGeometry(width, height, percent, percent + 70.0f), target);
  };
  // Positive floats are ordered as their bit patterns: halve the patterns.
  uint32_t lo = 0, hi = BitsOf(1000.0f);  // test(lo) taken as false
  if (!holds(hi)) return 0.0f;
  // test holds at hi and is taken as false at lo throughout. When the patterns are neighbours
  // there is no float between them, so hi is the first that passes; that takes at most 31
  // halvings.
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    (holds(mid) ? hi : lo) = mid;
  }
  return FloatFromBits(hi);
}

namespace {

// The comparison is >= so that it stays true past the target, as the search needs; with == it
// would turn false again at the next row.
bool LastRowAtLeast(const peel::PeelGeometry& g, int32_t target) {
  return g.lastPeelRow >= target;
}
bool ColumnsAtLeast(const peel::PeelGeometry& g, int32_t target) {
  return g.peelColumnCount >= target;
}

// One request per corner and pixel size at each percent, in a padded region
// two pixels in and one row down.
void AddPlacedRequests(int32_t width, int32_t height, float percent, float curlAngle,
                       uint32_t* seed, std::vector<IdentityRequest>* table) {
  // Adds eight requests and moves *seed on by eight, so calls that share a seed counter never
  // repeat a seed.
  for (const peel::PeelCorner corner : {1, 2, 3, 4}) {
    for (const int32_t pixelBytes : {3, 4}) {
      IdentityRequest q{width, height, pixelBytes, 2, 1, height + 3};
      // The extra 4 bytes give padding even where the rounding adds none: width 1 with 3-byte
      // pixels is 18 bytes, rounded to 20, then 24.
      q.stride = StrideFor(width + 5, pixelBytes) + 4;
      q.percent = percent;
      q.curlAngle = curlAngle;
      q.corner = corner;
      q.colour = {120, 80, static_cast<double>(*seed % 256)};
      q.seed = ++*seed;
      table->push_back(q);
    }
  }
}

}  // namespace

std::vector<IdentityRequest> LastRowRequests() {
  struct Size {
    int32_t width, height;
  };
  const Size sizes[] = {{1, 1},  {2, 3},    {7, 5},   {33, 20}, {57, 41},
                        {64, 48}, {161, 121}, {300, 2}, {3, 200}, {641, 37}};
  std::vector<IdentityRequest> table;
  uint32_t seed = 7000;
  for (const Size& size : sizes) {
    // The percents below straddle the steps where lastPeelRow reaches the region's height: the
    // first with height - 1, the last float before height, the first with height and the first
    // with height + 1.
    const float atHeight = FirstPercentWhere(size.width, size.height, LastRowAtLeast, size.height);
    const float percents[] = {
        FirstPercentWhere(size.width, size.height, LastRowAtLeast, size.height - 1),
        std::nextafter(atHeight, 0.0f), atHeight,
        FirstPercentWhere(size.width, size.height, LastRowAtLeast, size.height + 1)};
    for (const float percent : percents) {
      // FirstPercentWhere answers 0 when it finds nothing, and nextafter from 0 towards 0 stays 0,
      // so one test drops both.
      if (percent <= 0.0f) continue;
      AddPlacedRequests(size.width, size.height, percent, percent + 70.0f, &seed, &table);
    }
  }
  return table;
}

std::vector<IdentityRequest> NarrowBoxRequests() {
  struct Box {
    int32_t width, height;
    bool (*test)(const peel::PeelGeometry& g, int32_t target);
    int32_t target;
    bool below;  // the last percent before test holds
  };
  const Box boxes[] = {
      // one column (the first percent with R = 2 in a tall region), then two
      {40, 200, LastRowAtLeast, 2, false}, {5, 300, LastRowAtLeast, 2, false},
      {40, 200, ColumnsAtLeast, 2, false}, {5, 300, ColumnsAtLeast, 2, false},
      // two rows (R = 1), at its first percent and its last
      {300, 60, LastRowAtLeast, 1, false}, {700, 90, LastRowAtLeast, 1, false},
      {120, 4, LastRowAtLeast, 1, false},  {300, 60, LastRowAtLeast, 2, true},
      {120, 4, LastRowAtLeast, 2, true}};
  std::vector<IdentityRequest> table;
  uint32_t seed = 8000;
  for (const Box& b : boxes) {
    float percent = FirstPercentWhere(b.width, b.height, b.test, b.target);
    // nextafter steps down one float. For LastRowAtLeast with target 2 that is the largest percent
    // at which the last row is still below 2.
    if (b.below) percent = std::nextafter(percent, 0.0f);
    AddPlacedRequests(b.width, b.height, percent, percent + 70.0f, &seed, &table);
  }
  return table;
}

std::vector<IdentityRequest> OverhangRequests() {
  // Found by a search over random overhanging boxes: a front sample lies
  // beyond the fold, on no lower column in exact arithmetic, but the
  // truncation of its column puts one of each of these at column -1.
  const struct {
    int32_t width, height;
    // Kept as bits because the truncation turns on the exact floats. curlAngle has its own column,
    // as it need not be percent + 70: the third case has about 47.7 and 38.1.
    uint32_t percentBits, curlAngleBits;
  } cases[] = {{84, 15, 0x42690C29, 0x4300430A},  {62, 112, 0x424B5E57, 0x42F1AF2C},
               {8, 45, 0x423EE209, 0x42189360},   {7, 99, 0x426404FA, 0x42FE027D},
               {162, 66, 0x42452BCB, 0x42EE95E6}};
  std::vector<IdentityRequest> table;
  uint32_t seed = 9500;
  for (const auto& c : cases) {
    AddPlacedRequests(c.width, c.height, FloatFromBits(c.percentBits),
                      FloatFromBits(c.curlAngleBits), &seed, &table);
  }
  return table;
}

std::vector<IdentityRequest> FoldEndRequests() {
  // Found by rendering the reference over the candidates: with the plug-ins'
  // curl angles (percent + 70, so t <= 0.55) the pixel where the fold meets
  // the box's last column shows nothing of the roll, so only a direct
  // caller's curl angle makes the band's inclusive far end visible there: t
  // above about 7 sends its front sample past the fringe (incoming), t below
  // about 1e-15 puts both samples on the sheet (the front pixel, or the back
  // shaded to black at S = 1, or in full).
  const struct {
    int32_t width, height;
    float percent, curlAngle;
  } cases[] = {{57, 41, 20.0f, -30.0f}, {57, 41, 20.0f, 1e17f}, {57, 41, 20.0f, 1e18f},
               {300, 41, 30.0f, 3e38f}, {2, 3, 20.0f, -25.0f},  {7, 5, 10.0f, 1e20f}};
  std::vector<IdentityRequest> table;
  uint32_t seed = 9000;
  for (const auto& c : cases) {
    AddPlacedRequests(c.width, c.height, c.percent, c.curlAngle, &seed, &table);
  }
  return table;
}

// Empty unless the look asks for its own picture. The size is that of NoisyBuffers' buffers, so
// the same `at` finds the region in it, and the changed seed keeps its noise from repeating
// theirs.
std::vector<uint8_t> OwnBackPicture(const IdentityRequest& q) {
  std::vector<uint8_t> picture;
  if (q.look.picture != BackPicture::own) return picture;
  std::mt19937 noise(q.seed ^ 0x5EE7u);
  picture.resize(kRequestGuard * 2 + static_cast<size_t>(q.stride) * q.frameRows);
  for (uint8_t& b : picture) b = static_cast<uint8_t>(noise());
  return picture;
}

// The style holds a bare pointer into `outgoing` or `own`, so both vectors must outlive it and
// keep their size.
peel::PeelStyle StyleOf(const IdentityRequest& q, const std::vector<uint8_t>& outgoing,
                        const std::vector<uint8_t>& own, size_t at) {
  peel::PeelStyle style;
  style.foldAngle = q.look.foldAngle;
  style.rollSize = q.look.rollSize;
  style.backMix = q.look.backMix;
  style.light = q.look.light;
  if (q.look.picture == BackPicture::outgoing) style.backPicture = outgoing.data() + at;
  if (q.look.picture == BackPicture::own) style.backPicture = own.data() + at;
  return style;
}

std::vector<IdentityRequest> LookRequests() {
  std::mt19937 rng(20261229);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<IdentityRequest> random = RandomRequests();
  std::vector<IdentityRequest> table;
  // Takes every second random request, 1500 of the 3000, and gives each a look.
  for (size_t k = 0; k < random.size(); k += 2) {
    IdentityRequest q = random[k];
    RequestLook& look = q.look;
    // Across the range (15 to 75) and past it; flat folds take the widest boxes.
    const double angles[] = {15.0, 20.0, 30.5, 44.9, 45.0, 52.5, 59.999, 60.0, 75.0,
                             real(15.0, 75.0), real(15.0, 45.0), real(0.0, 90.0), nan};
    // The bounds in the picks are the last indices of the tables, kept by hand: an entry added to
    // angles also needs 12 raised to 13. The real() entries are drawn for each request, chosen or
    // not.
    look.foldAngle = angles[pick(0, 12)];
    const double sizes[] = {0.25, 3.0, 2.0, 0.5, 1.0, real(0.25, 3.0), 7.0, -1.0, nan};
    look.rollSize = sizes[pick(0, 8)];
    const double mixes[] = {0.0, 1.0, 0.5, real(0.0, 1.0), 1.5};
    look.backMix = mixes[pick(0, 4)];
    look.picture = static_cast<BackPicture>(pick(0, 2));
    const double lights[] = {1.0, 0.0, 0.3, real(0.0, 1.0), -2.0, nan};
    look.light = lights[pick(0, 5)];
    table.push_back(q);
  }
  return table;
}

std::vector<FastVariant> FastVariants() {
  std::vector<FastVariant> all{{"RenderPeel", {}, true}};
  for (const peel::LaneSet* set : peel::AllLaneSets()) {
    // A lane set that reports itself unavailable is left out, so the number of variants is not
    // fixed.
    if (set->available()) all.push_back({std::string(set->name) + " lanes", set->kernels, false});
  }
  // After the kernels the values are chosen, overOutgoing, rangeRows and noTable. The range
  // variants set overOutgoing too, which makes FirstDifference compare them with the reference
  // drawn over the copied outgoing rows.
  all.push_back({"RenderPeelOverOutgoing", {}, true, true});
  all.push_back({"RenderPeelRows by 1", {}, true, true, 1});
  all.push_back({"RenderPeelRows by 16", {}, true, true, 16});
  all.push_back({"RenderPeelRows by 7, no column table", {}, true, true, 7, true});
  return all;
}

// buffer must be 0 to 2: outgoing, incoming, frame. For place values 0, 1 and 2 the frame's guards
// are 0xA9, 0xBA and 0xCB, which neither source uses, so padding copied from a source changes a
// frame guard.
uint8_t GuardByte(int buffer, GuardPlace place) {
  static const uint8_t kBase[3] = {0x21, 0x65, 0xA9};
  return static_cast<uint8_t>(kBase[buffer] + 0x11 * static_cast<int>(place));
}

RequestBuffers NoisyBuffers(const IdentityRequest& q) {
  const size_t size = kRequestGuard * 2 + static_cast<size_t>(q.stride) * q.frameRows;
  std::mt19937 noise(q.seed);
  // `at` skips the leading guard, q.y rows and q.x pixels: at (2, 1) with stride 24 and 3-byte
  // pixels it is kRequestGuard + 24 + 6.
  RequestBuffers buffers{std::vector<uint8_t>(size), std::vector<uint8_t>(size),
                         std::vector<uint8_t>(size),
                         kRequestGuard + static_cast<size_t>(q.y) * q.stride +
                             static_cast<size_t>(q.x) * q.pixelBytes};
  int buffer = 0;
  // One generator runs through the three buffers, so their order fixes the contents, and it must
  // match the buffer numbers GuardByte expects.
  for (auto* bytes : {&buffers.outgoing, &buffers.incoming, &buffers.frame}) {
    for (size_t k = 0; k < bytes->size(); ++k) {
      // Drawn for guard bytes as well, so a region byte's value depends on its position and the
      // seed, not on how many guards come before it.
      const uint8_t value = static_cast<uint8_t>(noise());
      GuardPlace place;
      (*bytes)[k] = GuardPlaceOf(q, buffers.at, k, &place) ? GuardByte(buffer, place) : value;
    }
    ++buffer;
  }
  return buffers;
}

// For frame buffers only, since it expects the guards of buffer 2. Gives the first changed guard,
// or an empty string.
std::string GuardDifference(const IdentityRequest& q, const std::vector<uint8_t>& buffer,
                            size_t at) {
  for (size_t k = 0; k < buffer.size(); ++k) {
    GuardPlace place;
    if (!GuardPlaceOf(q, at, k, &place) || buffer[k] == GuardByte(2, place)) continue;
    const long offset = static_cast<long>(k) - static_cast<long>(at);
    char where[128];
    std::snprintf(where, sizeof where, ": a guard %s the region changed, at region byte %ld",
                  place == GuardPlace::before ? "before"
                                              : place == GuardPlace::after ? "after" : "beside",
                  offset);
    return Describe(q) + where;
  }
  return "";
}

// Returns an empty string when the reference leaves the guards alone and each variant matches it;
// otherwise describes the first difference found.
std::string FirstDifference(const IdentityRequest& q, const std::vector<FastVariant>& variants) {
  const auto [outgoing, incoming, frame, at] = NoisyBuffers(q);
  const std::vector<uint8_t> own = OwnBackPicture(q);
  const peel::PeelStyle style = StyleOf(q, outgoing, own, at);
  const std::vector<uint8_t> plainFirst =
      Rendered(q, outgoing, incoming, frame, nullptr, at, style);
  // What RenderPeelOverOutgoing must give: every region row copied, then the reference.
  std::vector<uint8_t> copied = frame;
  // The tests on width and pixelBytes come before memcpy because a negative size cast to size_t
  // would become huge. Only the region's bytes are copied, so the padding beside each row keeps
  // its guards.
  for (int32_t r = 0; r < q.height && q.width > 0 && q.pixelBytes > 0; ++r) {
    const size_t row = at + static_cast<size_t>(r) * q.stride;
    std::memcpy(copied.data() + row, outgoing.data() + row,
                static_cast<size_t>(q.width) * q.pixelBytes);
  }
  const std::vector<uint8_t> plainOver =
      Rendered(q, outgoing, incoming, copied, nullptr, at, style);
  // The reference writes the region alone; the variants are held to its bytes.
  for (const std::vector<uint8_t>* plain : {&plainFirst, &plainOver}) {
    // Checked before the variants: once the reference's guards are known to be intact, a variant
    // equal to it over the whole buffer has left them intact too.
    const std::string guards = GuardDifference(q, *plain, at);
    if (!guards.empty()) return "the reference: " + guards;
  }
  for (const FastVariant& variant : variants) {
    const std::vector<uint8_t> fast =
        Rendered(q, outgoing, incoming, frame, &variant, at, style);
    const std::vector<uint8_t>& plain = variant.overOutgoing ? plainOver : plainFirst;
    if (fast == plain) continue;
    // The search needs no bound: both buffers are copies of equal size and are known to differ, so
    // it stops inside them.
    size_t k = 0;
    while (fast[k] == plain[k]) ++k;
    // Counted from the frame's first byte, not the region's. With stride 24, byte 53 is row 2,
    // byte 5; a byte in the leading guard is reported as row -1 with its negative offset.
    const long inFrame = static_cast<long>(k) - static_cast<long>(kRequestGuard);
    char where[160];
    std::snprintf(where, sizeof where,
                  ": %s differs first at frame byte %ld (row %ld, byte %ld): %d, reference %d",
                  variant.name.c_str(), inFrame, inFrame >= 0 ? inFrame / q.stride : -1L,
                  inFrame >= 0 ? inFrame % q.stride : inFrame, fast[k], plain[k]);
    return Describe(q) + where;
  }
  return "";
}

}  // namespace peel_test
