// The 4:2:2 pairs' kernel sets built for this target, fastest first.
#include "peel/yuv_pair_sets.h"

namespace peel {
namespace {

const PairSet* const kSets[] = {
#if defined(__x86_64__) || defined(__i386__)
    &kAvx2Pairs,
    &kSse2Pairs,
#endif
    &kScalarPairs,
};

}  // namespace

PairSetList AllPairSets() {
  return {kSets, static_cast<int>(sizeof kSets / sizeof kSets[0])};
}

PairKernels ChoosePairKernels() {
  for (const PairSet* set : AllPairSets()) {
    if (set->available()) return set->kernels;
  }
  return kScalarPairs.kernels;
}

}  // namespace peel
