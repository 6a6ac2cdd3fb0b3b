// apply_effect.h - what the per-frame entry hands the renderer, as a seam for tests.
//
//   switch (EndFrameOf(progress)) ...            // source A or B unchanged, or peel
//   PeelInputs in = PreparePeelInputs(record);   // percent, curlAngle, corner...
//
// corner is 0 when no corner bit is set (the entry then renders nothing).
// Every adapter of the renderer goes through these two, so all hosts get the
// same frames.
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

// Which frame a progress value asks for, from its bit pattern alone:
// +0 and -0 show source A, exactly 1.0 shows source B, anything else peels.
enum class EndFrame { none, sourceA, sourceB };
EndFrame EndFrameOf(float progress);

PeelCorner CornerFromFlags(uint32_t cornerFlags);
PeelInputs PreparePeelInputs(const EffApplyParams& record);

}  // namespace peel
