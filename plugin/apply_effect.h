// apply_effect.h - what the per-frame entry hands the renderer, as a seam for tests.
//
//   PeelInputs in = PreparePeelInputs(record);   // percent, curlAngle, corner...
//
// corner is 0 when no corner bit is set (the entry then renders nothing).
#pragma once

#include <cstdint>

#include "peel/render_peel.h"
#include "plugin/effect_api.h"

namespace peel {

struct PeelInputs {
  float percent;     // progress * 100, or 100 - that in reverse; rounded to 32 bits
  float curlAngle;   // percent + 70, rounded to 32 bits
  bool reverse;      // source B is the sheet
  PeelCorner corner; // 1..4, or 0 for none
  BackColour backColour;
};

PeelCorner CornerFromFlags(uint32_t cornerFlags);
PeelInputs PreparePeelInputs(const EffApplyParams& record);

}  // namespace peel
