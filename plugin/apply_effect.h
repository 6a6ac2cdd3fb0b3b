// apply_effect.h - the Windows host's request record as the renderer's
// request, as a seam for tests.
//
//   PeelRequest request = RequestOf(record);   // progress, reverse, corner, colour
//
// corner is 0 when no corner bit is set (the entry then renders nothing).
#pragma once

#include <cstdint>

#include "peel/peel_request.h"
#include "plugin/effect_api.h"

namespace peel {

PeelCorner CornerFromFlags(uint32_t cornerFlags);
PeelRequest RequestOf(const EffApplyParams& record);

}  // namespace peel
