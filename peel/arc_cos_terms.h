// arc_cos_terms.h - the constants of PeelArcCos, shared by the scalar function
// (peel_math.cpp) and its lane-wise twin (roll_lanes_kernel.h) so both give the
// same bits. Internal to the renderer.
#pragma once

namespace peel {
namespace arc_cos_terms {

constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kHalfPiHi = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;
constexpr double kP0 = 0x1.5555555555555p-3;
constexpr double kP1 = -0x1.4d61203eb6f7dp-2;
constexpr double kP2 = 0x1.9c1550e884455p-3;
constexpr double kP3 = -0x1.48228b5688f3bp-5;
constexpr double kP4 = 0x1.9efe07501b288p-11;
constexpr double kP5 = 0x1.23de10dfdf709p-15;
constexpr double kQ1 = -0x1.33a271c8a2d4bp+1;
constexpr double kQ2 = 0x1.02ae59c598ac8p+1;
constexpr double kQ3 = -0x1.6066c1b8d0159p-1;
constexpr double kQ4 = 0x1.3b8c5b12e9282p-4;
constexpr double kTinyLimit = 0x1p-57;  // below it acos(x) rounds to pi / 2

}  // namespace arc_cos_terms
}  // namespace peel
