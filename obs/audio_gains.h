// audio_gains.h - the transition's audio: a crossfade, the outgoing scene
// from full to silent as t runs from 0 to 1, the incoming one the other way.
#pragma once

namespace peel_obs {

inline float OutgoingGain(float t) { return 1.0f - t; }
inline float IncomingGain(float t) { return t; }

}  // namespace peel_obs
