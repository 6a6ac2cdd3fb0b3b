// The 4:2:2 pairs' kernels in integer SSE2, which every x86 target this
// project builds for has.
#include "peel/yuv_pair_sets.h"
#include "peel/yuv_pairs_x86.h"

namespace peel {
namespace {

bool Always() { return true; }

}  // namespace

const PairSet kSse2Pairs = {"SSE2", {&PackPairsX86, &ShadePairsX86, &BackPairsX86}, &Always};

}  // namespace peel
