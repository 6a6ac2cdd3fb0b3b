// join_run.h - peel-join from its options to the finished file.
//
//   JoinPlan plan = PlanJoin(options);       // probes the clips; throws JoinError
//   RunJoin(options, plan);                  // writes options.outPath; throws JoinError
//
// The clips are decoded on a thread each (the next one starts while the one
// before plays), overlap frames are drawn on the worker pool, and encoding
// runs on a thread of its own, all joined by short queues. Nothing is left at
// options.outPath unless the whole file was written.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/peel_join/clip_source.h"
#include "tools/peel_join/join_options.h"

namespace peel_join {

struct JoinPlan {
  std::vector<ClipInfo> clips;
  VideoTarget video;
  int32_t sampleRate = 0;    // 0: no clip has audio and there is no soundtrack
  ClipInfo soundtrack;       // hasAudio: --audio's
  int64_t joinFrames = 0;    // frames of each join (K): progress k / (K - 1)
  int64_t expectedFrames = 0;  // of the whole output, from the clips' stated lengths
};

JoinPlan PlanJoin(const JoinOptions& options);

void RunJoin(const JoinOptions& options, const JoinPlan& plan);

}  // namespace peel_join
