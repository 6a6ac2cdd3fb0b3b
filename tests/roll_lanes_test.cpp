// The lane-wise roll mapping against the scalar geometry it stands for.
#include "peel/roll_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "peel/float_to_int.h"
#include "peel/peel_geometry.h"
#include "peel/peel_math.h"

namespace peel {
namespace {

uint64_t Bits(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Every lane-wise version this processor can run.
struct Kernels {
  const char* name;
  RollLanesFunction rollLanes;
  void (*arcCos)(const double* x, double* result, int count);
};

std::vector<Kernels> Available() {
  std::vector<Kernels> all{{"SSE2", &ComputeRollLanesSse2, &ArcCosLanesSse2}};
  if (ProcessorHasAvx()) all.push_back({"AVX", &ComputeRollLanesAvx, &ArcCosLanesAvx});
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
        ASSERT_EQ(Bits(lanes[i]), Bits(expected)) << std::hexfloat << x;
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

// Every lane against RollSamples, FoldDistance and SampleToPixel at its column.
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
    const int count = pick(1, kRollLanes);
    for (const Kernels& kernels : Available()) {
      RollLanes lanes;
      kernels.rollLanes(MakeRollRow(g, v, rowTerm), static_cast<double>(first - g.firstPeelColumn),
                        count, &lanes);
      for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << kernels.name << " " << width << "x" << height << " at "
                                        << percent << ", lane " << i << " of " << count);
        const double u = ColumnCoordinate(g, first + i);
        const RollSample r = RollSamples(g, u, v);
        const PixelPosition p = SampleToPixel(g, r.frontSample);
        const uint32_t bit = 1u << i;
        ASSERT_EQ(Bits(lanes.rollCosine[i]), Bits(r.rollCosine));
        ASSERT_EQ(Bits(lanes.frontY[i]), Bits(r.frontSample.y));
        ASSERT_EQ((lanes.backInside & bit) != 0, InUnitSquare(r.backSample));
        ASSERT_EQ((lanes.frontInside & bit) != 0, InUnitSquare(r.frontSample));
        ASSERT_EQ((lanes.farHalf & bit) != 0, FoldDistanceInRow(g, u, rowTerm) < -g.curlRadius);
        ASSERT_EQ(TruncToInt32(lanes.frontRow[i]), p.row);
        ASSERT_EQ(LowBits32(g.firstPeelColumn + int64_t{TruncToInt32(lanes.frontColumn[i])}),
                  p.column);
      }
    }
  }
}

}  // namespace
}  // namespace peel
