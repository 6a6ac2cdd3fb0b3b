// The lanes' view of a frame, and the chain of lane sets: every set built for
// this target, fastest first, and the run-time choice of the first available.
#include "peel/roll_lanes.h"

namespace peel {
namespace {

const LaneSet* const kSets[] = {
#if defined(__x86_64__) || defined(__i386__)
    &kAvxLanes,
    &kSse2Lanes,
#endif
    &kScalarLanes,
};

}  // namespace

RollFrame MakeRollFrame(const PeelGeometry& g, const BackColour& colour, int32_t pixelBytes,
                        bool reversed) {
  RollFrame frame{};
  frame.foldSin = g.foldSin;
  frame.foldCos = g.foldCos;
  frame.curlRadius = g.curlRadius;
  frame.foldOffset = g.foldOffset;
  frame.axisOffset = g.axisOffset;
  frame.inverseRadiusSquared = 1.0 / (g.curlRadius * g.curlRadius);
  frame.columnSpan = static_cast<double>(static_cast<int64_t>(g.peelColumnCount) - 1);
  frame.unitColumn = g.peelColumnCount == 1 ? 1.0 : 0.0;
  frame.lastPeelRow = static_cast<double>(g.lastPeelRow);
  frame.firstPeelColumn = g.firstPeelColumn;
  frame.pixelBytes = pixelBytes;
  frame.reversed = reversed;
  frame.colour = colour;
  const auto isByte = [](double c) { return c >= 0.0 && c <= 255.0; };
  frame.byteColour = isByte(colour.blue) && isByte(colour.green) && isByte(colour.red);
  return frame;
}

bool ColourFitsLanes(const BackColour& colour) {
  // 32-bit truncation gives 0x80000000 for NaN and infinities, whose low byte is
  // 0 as TruncToByte's; finite products below 2^31 in size truncate alike.
  const auto fits = [](double c) {
    const double size = c < 0.0 ? -c : c;
    return !(size >= 2147483648.0) || size == __builtin_inf();
  };
  return fits(colour.blue) && fits(colour.green) && fits(colour.red);
}

LaneSetList AllLaneSets() {
  return {kSets, static_cast<int>(sizeof kSets / sizeof kSets[0])};
}

const LaneSet& ChooseLaneSet() {
  for (const LaneSet* set : AllLaneSets()) {
    if (set->available()) return *set;
  }
  return kScalarLanes;
}

}  // namespace peel
