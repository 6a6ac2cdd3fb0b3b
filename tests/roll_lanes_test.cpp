// The lane-wise roll mapping against the scalar geometry it stands for.
#include "peel/roll_lanes.h"
#include "peel/yuv_pair_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "peel/back_look.h"
#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"
#include "peel/peel_math.h"
#include "test_frames.h"

namespace peel {
namespace {

using peel_test::BitsOf;

// Every lane-wise version this processor can run.
struct Kernels {
  const char* name;
  RollLanesFunction rollLanes;
  void (*arcCos)(const double* x, double* result, int count);
  RollLanesFunction probe;  // the same in kProbeLanes lanes
  RollLanesFunction front;  // the front sample's part only
  CosineLanesFunction cosines;  // S alone
};

std::vector<Kernels> Available() {
  std::vector<Kernels> all;
  for (const LaneSet* set : AllLaneSets()) {
    if (!set->available()) continue;
    all.push_back({set->name, set->kernels.roll, set->arcCos, set->kernels.probe,
                   set->kernels.front, set->cosines});
  }
  return all;
}

void ExpectSameArcCos(const Kernels& kernels, const std::vector<double>& inputs) {
  for (size_t k = 0; k < inputs.size(); k += kRollLanes) {
    const int count = static_cast<int>(std::min<size_t>(kRollLanes, inputs.size() - k));
    double lanes[kRollLanes];
    kernels.arcCos(inputs.data() + k, lanes, count);
    for (int i = 0; i < count; ++i) {
      const double x = inputs[k + i];
      const double expected = PeelArcCos(x);
      if (std::isnan(expected)) {
        ASSERT_TRUE(std::isnan(lanes[i])) << std::hexfloat << x;
      } else {
        ASSERT_EQ(BitsOf(lanes[i]), BitsOf(expected)) << std::hexfloat << x;
      }
    }
  }
}

void ExpectSameArcCos(const std::vector<double>& inputs) {
  for (const Kernels& kernels : Available()) {
    SCOPED_TRACE(kernels.name);
    ExpectSameArcCos(kernels, inputs);
  }
}

TEST(RollLanes, ArcCosGivesTheScalarBitsAtEveryBranchEdge) {
  std::vector<double> inputs{std::nan(""), 2.0, -2.0, 1.0, -1.0, 0.0, -0.0};
  for (const double edge : {1.0, 0.5, 0x1p-57, 0x1p-1022, 0x1p-1074}) {
    for (const double sign : {1.0, -1.0}) {
      const double x = sign * edge;
      inputs.insert(inputs.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, 2 * x)});
    }
  }
  ExpectSameArcCos(inputs);
  // Odd counts leave lanes over; a lone input must still come out right.
  for (const double x : {0.75, -0.25, 1.0}) ExpectSameArcCos({x});
}

TEST(RollLanes, ArcCosGivesTheScalarBitsAcrossItsDomain) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> any(-1.0, 1.0);
  std::vector<double> inputs;
  for (int k = 0; k < 400000; ++k) {
    double x = any(rng);
    if (k % 3 == 1) x = std::copysign(1.0 - std::ldexp(std::fabs(x), -(k % 50)), x);
    if (k % 3 == 2) x = std::ldexp(x, -(k % 64));
    inputs.push_back(x);
  }
  ExpectSameArcCos(inputs);
}

// Every lane against RollSamples, FoldDistance and SampleToPixel at its column
// (and S alone, as the 4:2:2 back forms it).
TEST(RollLanes, EveryLaneMatchesTheScalarGeometry) {
  std::mt19937 rng(5);
  const auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int k = 0; k < 20000; ++k) {
    const int32_t width = k % 50 == 0 ? 1 : pick(1, 800);
    const int32_t height = pick(1, 600);
    const float percent = std::uniform_real_distribution<float>(0.0f, 100.0f)(rng);
    const PeelGeometry g = MakePeelGeometry(width, height, percent, percent + 70.0f);
    const double v = RowCoordinate(g, pick(0, g.lastPeelRow));
    const double rowTerm = FoldRowTerm(g, v);
    const int32_t first = pick(g.firstPeelColumn, width - 1);
    // Every fourth request is short enough for the probe version and goes to it;
    // as many go to the front-only version, which forms only the front sample.
    const bool probe = k % 4 == 3;
    const bool frontOnly = k % 4 == 2;
    const int count = probe ? pick(1, kProbeLanes) : pick(1, kRollLanes);
    // u from the renderer's column table (padded past the last column) or formed in lanes.
    std::vector<double> table(static_cast<size_t>(width) + kLaneGroup);
    for (int32_t j = 0; j < width + kLaneGroup; ++j) {
      table[j] = ColumnCoordinate(g, std::min(j, width - 1));
    }
    const double* const columnTables[] = {nullptr, table.data()};
    for (const Kernels& kernels : Available()) {
      for (const double* columnU : columnTables) {
        if (columnU != nullptr && (first < 0 || first + count > width)) continue;  // as drawn
        RollLanes lanes;
        const LaneColumns columns{first, count, columnU ? columnU + first : nullptr};
        (probe ? kernels.probe : frontOnly ? kernels.front : kernels.rollLanes)(
            MakeRollFrame(g), RollRow{v, rowTerm}, columns, &lanes);
        double cosines[kRollLanes + kLaneGroup];
        kernels.cosines(MakeRollFrame(g), RollRow{v, rowTerm}, columns, cosines);
        for (int i = 0; i < count; ++i) {
          SCOPED_TRACE(testing::Message() << kernels.name << (columnU ? " table " : " ") << width
                                          << "x" << height << " at " << percent << ", lane " << i
                                          << " of " << count);
          const double u = ColumnCoordinate(g, first + i);
          const RollSample r = RollSamples(g, u, v);
          const PixelPosition p = SampleToPixel(g, r.frontSample);
          const uint32_t bit = 1u << i;
          ASSERT_EQ(BitsOf(lanes.rollCosine[i]), BitsOf(r.rollCosine));
          ASSERT_EQ(BitsOf(cosines[i]), BitsOf(r.rollCosine));
          ASSERT_EQ(BitsOf(lanes.frontY[i]), BitsOf(r.frontSample.y));
          ASSERT_EQ((lanes.frontInside & bit) != 0, InUnitSquare(r.frontSample));
          if (frontOnly) {
            ASSERT_EQ(lanes.backInside | lanes.farHalf, 0u);
          } else {
            ASSERT_EQ((lanes.backInside & bit) != 0, InUnitSquare(r.backSample));
            ASSERT_EQ((lanes.farHalf & bit) != 0,
                      FoldDistanceInRow(g, u, rowTerm) < -g.curlRadius);
            ASSERT_EQ(BitsOf(lanes.backX[i]), BitsOf(r.backSample.x));
            ASSERT_EQ(BitsOf(lanes.backY[i]), BitsOf(r.backSample.y));
          }
          if (InUnitSquare(r.frontSample)) {  // where the renderer reads the pixel position
            ASSERT_EQ(lanes.frontRow[i], p.row);
            ASSERT_EQ(LowBits32(g.firstPeelColumn + int64_t{lanes.frontColumn[i]}), p.column);
          }
        }
      }
    }
  }
}

// The renderer draws a band row's back-coloured run from S alone, after finding
// its ends with the four tests of InUnitSquare(backSample). That holds only if
// each test changes at most once along the row (x <= 1 and y >= -1 from false to
// true, x >= -1 and y <= 1 from true to false), away from the kLaneGroup pixels
// at either end of the band, which it evaluates one by one anyway.
TEST(RollLanes, BackSampleTestsChangeOnceAlongEachBandRow) {
  std::mt19937 rng(9);
  const auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  const RollLanesFunction compute = kScalarLanes.kernels.roll;
  int rowsSeen = 0;
  for (int k = 0; k < 300; ++k) {
    const int32_t width = pick(40, 2500);
    const int32_t height = pick(1, 1500);
    const float percent = std::uniform_real_distribution<float>(0.5f, 110.0f)(rng);
    const float curlAngle =
        k % 3 == 0 ? std::uniform_real_distribution<float>(0.0f, 1000.0f)(rng) : percent + 70.0f;
    const PeelGeometry g = MakePeelGeometry(width, height, percent, curlAngle);
    if (g.firstPeelColumn >= width || g.curlRadius < 0.05) continue;
    const int32_t lastRow = std::min(g.lastPeelRow, height - 1);
    for (int32_t i = 0; i <= lastRow; i += 1 + lastRow / 16) {
      const double v = RowCoordinate(g, i);
      const double rowTerm = FoldRowTerm(g, v);
      std::vector<int32_t> band;
      for (int32_t j = std::max(g.firstPeelColumn, 0); j < width; ++j) {
        if (InCurlBand(g, FoldDistanceInRow(g, ColumnCoordinate(g, j), rowTerm))) band.push_back(j);
      }
      if (band.size() < 4 * kLaneGroup) continue;
      ++rowsSeen;
      int changes[4] = {0, 0, 0, 0};
      bool previous[4] = {};
      const RollFrame frame = MakeRollFrame(g);
      for (size_t n = kLaneGroup; n + kLaneGroup < band.size(); ++n) {
        RollLanes lanes;
        compute(frame, RollRow{v, rowTerm}, {band[n], 1, nullptr}, &lanes);
        const bool now[4] = {lanes.backX[0] <= 1.0, lanes.backX[0] >= -1.0, lanes.backY[0] >= -1.0,
                             lanes.backY[0] <= 1.0};
        for (int t = 0; t < 4; ++t) {
          if (n > kLaneGroup && now[t] != previous[t]) {
            ++changes[t];
            ASSERT_EQ(now[t], t % 2 == 0) << "x <= 1 and y >= -1 turn true, the others false";
          }
          previous[t] = now[t];
        }
      }
      for (int t = 0; t < 4; ++t) {
        ASSERT_LE(changes[t], 1) << "test " << t << ", " << width << "x" << height << " at "
                                 << percent << "/" << curlAngle << ", row " << i;
      }
    }
  }
  EXPECT_GT(rowsSeen, 1000);
}

// A style's back painted by the back lanes: for every lane of runs known to
// show the back, the bytes WriteStyledBack gives with the picture's pixel at
// BackPicturePixel, in the row's memory order, in every corner's mirroring.
TEST(RollLanes, StyledBackGivesWriteStyledBacksBytes) {
  const struct {
    int32_t width, height;
    float percent;
    int32_t pixelBytes;
    bool mirrorRows, mirrorColumns;
  } frames[] = {{300, 120, 60.0f, 3, false, false}, {300, 120, 85.0f, 4, true, true},
                {97, 260, 40.0f, 3, true, false},   {640, 90, 95.0f, 4, false, true}};
  std::mt19937 rng(30);
  const auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  // Byte colours and others that still fit the lanes. A changed order shows
  // where a product lies near a whole number: in flat light the blend alone.
  const BackColour colours[] = {{230, 120, 40},
                                {300.25, -3.5, 1e6},
                                {real(0, 255), real(0, 255), real(0, 255)},
                                {127, 76, 114},
                                {real(-500, 500), real(0, 255), real(200, 2000)}};
  struct Look {
    bool picture;
    double mix, light;
  };
  const Look looks[] = {{true, 1.0, 1.0},          {true, 0.5, 0.0},
                        {true, 0.3, 0.37},         {false, 0.0, 0.37},
                        {true, real(0, 1), 1.0},   {true, real(0, 1), real(0, 1)},
                        {true, real(0, 1), 0.0}};
  for (const auto& fr : frames) {
    const PeelGeometry g = MakePeelGeometry(fr.width, fr.height, fr.percent, fr.percent + 70.0f);
    const int32_t stride = fr.width * fr.pixelBytes + 5;
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * fr.height);
    std::mt19937 noise(fr.width);
    for (uint8_t& b : picture) b = static_cast<uint8_t>(noise());
    // CornerMap's offsets, as the renderer forms them.
    const auto offset = [&](int32_t row, int32_t column) {
      const int64_t r = fr.mirrorRows ? fr.height - 1 - row : row;
      const int64_t c = fr.mirrorColumns ? fr.width - 1 - column : column;
      return static_cast<ptrdiff_t>(r * stride + c * fr.pixelBytes);
    };
    std::vector<double> table(static_cast<size_t>(fr.width) + kLaneGroup);
    for (int32_t j = 0; j < fr.width + kLaneGroup; ++j) {
      table[j] = ColumnCoordinate(g, std::min(j, fr.width - 1));
    }
    const double* const columnTables[] = {nullptr, table.data()};
    // The tables' cases, then random ones: an integer colour or a fraction,
    // the picture blended in any share, in the usual, flat or another light.
    for (int n = 0; n < 60; ++n) {
      const double lights[] = {1.0, 0.0, real(0, 1)};
      const BackColour colour =
          n < 5 ? colours[n]
                : n % 2 ? BackColour{real(0, 255), real(0, 255), real(0, 255)}
                        : BackColour{std::floor(real(0, 256)), std::floor(real(0, 256)),
                                     std::floor(real(0, 256))};
      const Look look = n < 7 ? looks[n] : Look{true, real(0, 1), lights[n % 3]};
      ASSERT_TRUE(ColourFitsLanes(colour));
      const RollFrame frame = MakeRollFrame(g, colour, fr.pixelBytes, fr.mirrorColumns);
      PeelStyle style;
      style.backPicture = look.picture ? picture.data() : nullptr;
      style.backMix = look.mix;
      style.light = look.light;
      const BackStyleLanes lanesStyle{
          style.backPicture, look.mix, look.light,
          fr.mirrorRows ? static_cast<ptrdiff_t>(fr.height - 1) * stride : 0,
          fr.mirrorRows ? -stride : stride,
          fr.mirrorColumns ? static_cast<ptrdiff_t>(fr.width - 1) * fr.pixelBytes : 0,
          fr.mirrorColumns ? -fr.pixelBytes : fr.pixelBytes, fr.width, fr.height};
      for (int32_t i = n % 4; i <= std::min(g.lastPeelRow, fr.height - 1); i += 4) {
        const double v = RowCoordinate(g, i);
        const double rowTerm = FoldRowTerm(g, v);
        // The row's runs of back pixels, cut into batches of several sizes.
        std::vector<RollSample> samples(fr.width);
        std::vector<bool> back(fr.width + 1, false);
        for (int32_t j = std::max(g.firstPeelColumn, 0); j < fr.width; ++j) {
          const double u = ColumnCoordinate(g, j);
          samples[j] = RollSamples(g, u, v);
          back[j] = InCurlBand(g, FoldDistanceInRow(g, u, rowTerm)) &&
                    InUnitSquare(samples[j].backSample);
        }
        for (int32_t j = 0; j < fr.width;) {
          if (!back[j]) {
            ++j;
            continue;
          }
          const int32_t batches[] = {1, 3, 5, 37, kBackLanes};
          int32_t run = 0;
          while (back[j + run]) ++run;
          const int32_t count = std::min(batches[(i + j) % 5], run);
          std::vector<uint8_t> expected(static_cast<size_t>(count) * fr.pixelBytes);
          for (int32_t k = 0; k < count; ++k) {
            const RollSample& r = samples[j + k];
            const PixelPosition p = BackPicturePixel(g, r.backSample, fr.width, fr.height);
            const int32_t place = fr.mirrorColumns ? count - 1 - k : k;
            WriteStyledBack(expected.data() + place * fr.pixelBytes, fr.pixelBytes, colour,
                            style, r.rollCosine,
                            look.picture ? picture.data() + offset(p.row, p.column) : nullptr);
          }
          for (const LaneSet* set : AllLaneSets()) {
            if (!set->available()) continue;
            for (const double* columnU : columnTables) {
              SCOPED_TRACE(testing::Message()
                           << set->name << (columnU ? " table " : " ") << fr.width << "x"
                           << fr.height << " at " << fr.percent << ", row " << i << ", columns "
                           << j << " + " << count << ", mix " << look.mix << ", light "
                           << look.light);
              BackLanes out;
              set->kernels.styledBack(frame, lanesStyle, RollRow{v, rowTerm},
                                      {j, count, columnU ? columnU + j : nullptr}, &out);
              const std::vector<uint8_t> got(
                  out.pixels + BackLanes::kPixelsFirst,
                  out.pixels + BackLanes::kPixelsFirst + expected.size());
              ASSERT_EQ(got, expected);
            }
          }
          j += count;
        }
      }
    }
  }
}

// The 4:2:2 pair kernels of every set against the arithmetic they stand
// for: a byte shadowed as neutral + round(x * factor / 256), halves away
// from zero, a pair's chroma the mean of its two shadowed bytes rounded up,
// the back's bytes ShadedBack's at shade 1 - |S|; every length up to a batch
// (the vector sets' tails), both orders, with no byte written outside the
// run, and nothing at all where the back's bytes fall out of range.
TEST(RollLanes, PairKernelsGiveTheShadowedMeans) {
  std::mt19937 rng(422);
  const auto byte = [&] {
    // The ends of the range often: the shadow's sign and the 16-bit sums.
    const uint32_t r = rng() % 8;
    return static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : r == 2 ? 16 : rng());
  };
  const auto factor = [&] {
    const uint16_t ends[] = {0, 1, 128, 255, 256};
    const uint32_t r = rng() % 4;
    return r == 0 ? ends[rng() % 5] : static_cast<uint16_t>(rng() % 257);
  };
  const auto rollCosine = [&] {
    const double ends[] = {-1.0, -0.0, 0.0, 1.0, 0.5, -0.5};
    const uint32_t r = rng() % 4;
    return r == 0 ? ends[rng() % 6] : std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
  };
  const auto shadowed = [](int value, int neutral, int f) {
    return neutral + static_cast<int>(std::round((value - neutral) * f / 256.0));
  };
  const auto mean = [](int a, int b) { return static_cast<int>(std::ceil((a + b) / 2.0)); };
  // Lane bytes (planes y, cb, cr) as a packed run of count lanes.
  const auto pairsOf = [&](const int (*lane)[3], const uint16_t* factors, int luma, int count,
                           bool reversed) {
    std::vector<uint8_t> pairs(2 * count);
    const int neutral[3] = {luma, 128, 128};
    for (int p = 0; p < count; p += 2) {
      const int left = reversed ? count - 1 - p : p, right = reversed ? left - 1 : left + 1;
      int b[2][3];
      for (int c = 0; c < 3; ++c) {
        b[0][c] = factors ? shadowed(lane[left][c], neutral[c], factors[left]) : lane[left][c];
        b[1][c] = factors ? shadowed(lane[right][c], neutral[c], factors[right]) : lane[right][c];
      }
      pairs[2 * p] = static_cast<uint8_t>(b[0][0]);
      pairs[2 * p + 1] = static_cast<uint8_t>(mean(b[0][1], b[1][1]));
      pairs[2 * p + 2] = static_cast<uint8_t>(b[1][0]);
      pairs[2 * p + 3] = static_cast<uint8_t>(mean(b[0][2], b[1][2]));
    }
    return pairs;
  };
  constexpr int kGuard = 16;
  // A run written by `draw` into a row with guard bytes either side.
  const auto runOf = [](int count, const auto& draw) {
    std::vector<uint8_t> row(2 * count + 2 * kGuard, 0xA5);
    draw(row.data() + kGuard);
    for (int k = 0; k < kGuard; ++k) {
      EXPECT_EQ(row[k], 0xA5);
      EXPECT_EQ(row[row.size() - 1 - k], 0xA5);
    }
    return std::vector<uint8_t>(row.begin() + kGuard, row.end() - kGuard);
  };
  for (int trial = 0; trial < 40; ++trial) {
    for (int count = 0; count <= kRollLanes; count += 2) {
      for (const bool reversed : {false, true}) {
        const bool shaded = trial % 4 != 0;
        const int32_t luma = trial % 2 == 0 ? 16 : 0;
        uint8_t y[kRollLanes], cb[kRollLanes], cr[kRollLanes], packed[2 * kRollLanes];
        uint16_t factors[kRollLanes];
        double S[kRollLanes];
        int lanes[kRollLanes][3], backLanes[kRollLanes][3], memory[kRollLanes][3];
        // Back colours in range, at its ends, and a fraction past them.
        const double first = trial % 5 == 0 ? 255.0 : trial % 5 == 1 ? 0.0 : byte() * 0.99 + 0.37;
        const double back[3] = {first, trial % 3 == 0 ? 240.0 : byte() * 0.9, byte() * 0.99};
        for (int k = 0; k < kRollLanes; ++k) {
          y[k] = byte();
          cb[k] = byte();
          cr[k] = byte();
          factors[k] = factor();
          S[k] = rollCosine();
          lanes[k][0] = y[k];
          lanes[k][1] = cb[k];
          lanes[k][2] = cr[k];
          const double shade = S[k] < 0.0 ? 1.0 + S[k] : 1.0 - S[k];
          for (int c = 0; c < 3; ++c) {
            const double n = c == 0 ? luma : 128.0;
            backLanes[k][c] = static_cast<int>(std::floor(n + shade * (back[c] - n) + 0.5));
          }
        }
        for (uint8_t& b : packed) b = byte();
        // The shaded run's memory pixels, each with its pair's chroma.
        for (int k = 0; k < count; ++k) {
          memory[k][0] = packed[2 * k];
          memory[k][1] = packed[4 * (k / 2) + 1];
          memory[k][2] = packed[4 * (k / 2) + 3];
        }
        const uint16_t* f = shaded ? factors : nullptr;
        for (const PairSet* set : AllPairSets()) {
          if (!set->available()) continue;
          SCOPED_TRACE(testing::Message() << set->name << ", " << count << " lanes"
                                          << (reversed ? " reversed" : "") << ", trial " << trial);
          ASSERT_EQ(runOf(count,
                          [&](uint8_t* to) {
                            set->kernels.pack(y, cb, cr, f, luma, count, reversed, to);
                          }),
                    pairsOf(lanes, f, luma, count, reversed));
          ASSERT_EQ(runOf(count,
                          [&](uint8_t* to) {
                            EXPECT_TRUE(set->kernels.back(S, count, back, luma, f, reversed, to));
                          }),
                    pairsOf(backLanes, f, luma, count, reversed));
          ASSERT_EQ(runOf(count, [&](uint8_t* to) {
                      set->kernels.shade(packed, factors, luma, count, to);
                    }),
                    pairsOf(memory, factors, luma, count, false));
          // A shade or a back byte out of range anywhere: nothing drawn.
          if (count == 0) continue;
          double far[kRollLanes];
          std::copy(S, S + count, far);
          far[(trial * 7) % count] = trial % 3 == 0 ? NAN : 1.5;
          const double beyond[3] = {back[0], trial % 2 ? 255.5 : -0.25, back[2]};
          const std::vector<uint8_t> untouched(2 * count, 0xA5);
          ASSERT_EQ(runOf(count,
                          [&](uint8_t* to) {
                            EXPECT_FALSE(set->kernels.back(far, count, back, luma, f, reversed, to));
                            EXPECT_FALSE(set->kernels.back(S, count, beyond, luma, f, reversed, to));
                          }),
                    untouched);
        }
      }
    }
  }
}

}  // namespace
}  // namespace peel
