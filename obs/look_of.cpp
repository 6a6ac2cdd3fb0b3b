/*
 * Builds the CPU renderer's look from the transition's settings, and tells whether those settings
 * need it at all.
 */
#include "obs/look_of.h"

#include "obs/staged_peel.h"

namespace peel_obs {

peel::PeelLook LookOf(const PeelSettings& settings, int32_t width, int32_t height,
                      peel_pictures::BackPicture::Scaled* held) {
  peel::PeelLook look{settings.smooth, settings.shadow};
  look.foldAngle = settings.foldAngle;
  look.rollSize = settings.rollSize;
  look.seeThrough = settings.seeThrough;
  look.light = settings.light;
  held->reset();
  if (settings.backPicture != nullptr) {
    *held = settings.backPicture->For(width, height);
    // A raw pointer into *held: the look must not outlive it.
    if (*held != nullptr) look.backPicture = (*held)->data();
  }
  return look;
}

// Exact comparisons, so a roll size of 0.95 fails; smooth, shadow and backPicture are not tested.
bool HasUsualLook(const PeelSettings& settings) {
  return settings.foldAngle == peel::kDefaultFoldAngle && settings.rollSize == 1.0 &&
         settings.seeThrough == 0.0 && settings.light == 1.0;
}

}  // namespace peel_obs
