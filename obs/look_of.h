// look_of.h - the OBS transition's look controls: the look of a frame from
// the settings, the back picture (pictures/back_picture.h) in the frame's size.
//
//   peel_pictures::BackPicture::Scaled held;  // kept while the frame is drawn
//   const peel::PeelLook look = LookOf(settings, width, height, &held);
#pragma once

#include <cstdint>

#include "peel/peel_look.h"
#include "pictures/back_picture.h"

namespace peel_obs {

struct PeelSettings;  // staged_peel.h

// The frame's look: smooth, shadow and the look controls, the back picture
// in the frame's size (frames are RGBA), its bytes held by *held.
peel::PeelLook LookOf(const PeelSettings& settings, int32_t width, int32_t height,
                      peel_pictures::BackPicture::Scaled* held);

// Every look control at its default: the GPU draws these frames.
bool HasUsualLook(const PeelSettings& settings);

}  // namespace peel_obs
