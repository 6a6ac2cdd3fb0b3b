// yuv_pair_sets.h - kernels for packed 4:2:2 rows (bytes Y0 Cb Y1 Cr), for the
// Y'CbCr renderer's runs of one class: the bytes of yuv_pairs.h's portable
// loops, one set per instruction set, apart from the lane sets (roll_lanes.h)
// so that only the Y'CbCr renderer links them.
//
//   const PairKernels pairs = ChoosePairKernels();   // once per frame
//   pairs.pack(y, cb, cr, factors, 16, count, reversed, row + 2 * x);
#pragma once

#include <cstdint>

namespace peel {

// Packed 4:2:2 rows (bytes Y0 Cb Y1 Cr), for the YUV renderer's runs of one
// class; the bytes of yuv_pairs.h's portable loops.
// count (even) pixels' bytes, lane k canonical column first + k, into the
// row's memory at `to` (count * 2 bytes; lane 0 last when reversed): each
// byte first shadowed by its lane's factor (8.8, at most 256; none without
// factors) about its neutral value (lumaNeutral for Y', 128 for chroma),
// then a pair's Cb and Cr the mean of its two pixels', rounded up.
using PackPairsFunction = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                   const uint16_t* factors, int32_t lumaNeutral, int count,
                                   bool reversed, uint8_t* to);
// PackPairsFunction for lanes showing the back: lane k's bytes those of the
// back colour (Y', Cb, Cr: back[0..2]) at shade 1 - |S[k]|, each
// trunc(n + shade * (back - n) + 0.5), n the plane's neutral value. False,
// and nothing written, where a back byte lies outside [0, 255] or a shade
// outside [0, 1].
using BackPairsFunction = bool (*)(const double* S, int count, const double* back,
                                   int32_t lumaNeutral, const uint16_t* factors, bool reversed,
                                   uint8_t* to);
// count (even) memory pixels of a packed row shadowed, factors[k] on memory
// pixel k (at most 256): a pair's chroma bytes the mean of the two pixels'
// shadowed ones.
using ShadePairsFunction = void (*)(const uint8_t* from, const uint16_t* factors,
                                    int32_t lumaNeutral, int count, uint8_t* to);

// One instruction set's kernels for packed 4:2:2 rows.
struct PairKernels {
  PackPairsFunction pack;
  ShadePairsFunction shade;
  BackPairsFunction back;
};

struct PairSet {
  const char* name;
  PairKernels kernels;
  // Whether this processor runs it.
  bool (*available)();
};

// Every set built for this target, fastest first; the last one is portable C++.
struct PairSetList {
  const PairSet* const* sets;
  int count;
  const PairSet* const* begin() const { return sets; }
  const PairSet* const* end() const { return sets + count; }
};
PairSetList AllPairSets();

// The first available set's kernels.
PairKernels ChoosePairKernels();

extern const PairSet kScalarPairs;  // yuv_pairs_scalar.cpp
#if defined(__x86_64__) || defined(__i386__)
extern const PairSet kAvx2Pairs;  // yuv_pairs_avx2.cpp
extern const PairSet kSse2Pairs;  // yuv_pairs_x86.cpp
#endif

}  // namespace peel
