// The portable set of the 4:2:2 pairs' kernels: yuv_pairs.h's loops.
#include "peel/yuv_pair_sets.h"
#include "peel/yuv_pairs.h"

namespace peel {
namespace {

void PackPairsScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                     const uint16_t* factors, int32_t lumaNeutral, int count, bool reversed,
                     uint8_t* to) {
  // The range 0 to count covers the whole run; the SSE2 kernels call the same loop with their
  // first leftover lane instead of 0.
  PackPairsPortable(y, cb, cr, factors, lumaNeutral, 0, count, reversed, to);
}

void ShadePairsScalar(const uint8_t* from, const uint16_t* factors, int32_t lumaNeutral,
                      int count, uint8_t* to) {
  ShadePairsPortable(from, factors, lumaNeutral, 0, count, to);
}

bool BackPairsScalar(const double* S, int count, const double* back, int32_t lumaNeutral,
                     const uint16_t* factors, bool reversed, uint8_t* to) {
  // Checked before the first write, so a refused run returns false with `to` untouched by this
  // kernel.
  if (!BackPairsFit(S, count, back)) return false;
  BackPairsPortable(S, back, lumaNeutral, factors, 0, count, reversed, to);
  return true;
}

bool Always() { return true; }

}  // namespace

// The kernels are listed by position: pack, shade, back. The portable loops need no processor
// feature, hence the unconditional test.
const PairSet kScalarPairs = {
    "scalar", {&PackPairsScalar, &ShadePairsScalar, &BackPairsScalar}, &Always};

}  // namespace peel
