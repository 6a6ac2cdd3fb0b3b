// roll_lanes_kernel.h - the lane-wise roll mapping, written once over a small
// set of vector operations (Ops) and compiled once per instruction set. Every
// line mirrors a line of RollSamples, FoldDistanceInRow, ColumnCoordinate,
// SampleToPixel or PeelArcCos; branches become selects, and lanes whose value
// a select throws away are fed harmless inputs so no lane divides 0 by 0.
//
// Internal: included by one file per instruction set (roll_lanes_scalar.cpp,
// roll_lanes_sse2.cpp, roll_lanes_avx.cpp), each of which supplies its Ops and
// its LaneSet. Everything here has internal linkage, so code built for one
// instruction set never stands in for another's at link time. No instruction
// set's own operations appear here: pixel stores are Ops too.
//
// Ops: V (kWidth doubles), kWidth, kShufflesBytes, Set, Load, Store, Add, Sub,
// Mul, Div, Sqrt, And, AndNot (~a & b), Or, Xor, CmpEq, CmpNeq (true for NaN),
// CmpLt, CmpLe, CmpGt, CmpGe (false for NaN), Min (a < b ? a : b), Max
// (a > b ? a : b), Select, MoveMask (sign bits), HighWordMask, TruncStore and
// ColourStore (32-bit truncation, 0x80000000 for NaN and out of range),
// StorePixels; with kShufflesBytes also PixelOrder and StorePackedPixels.
#pragma once

#include <cstdint>

#include "peel/arc_cos_terms.h"
#include "peel/peel_geometry.h"
#include "peel/roll_lanes.h"

// The kernel is one long expression per lane; it is only fast when every
// helper is folded into it, so the compiler is told to.
#define PEEL_LANE_INLINE inline __attribute__((always_inline))

namespace peel {
namespace {

// Several vectors of Base side by side, so the long chains of divisions and
// square roots of independent lanes overlap instead of waiting on each other.
// Only where there are registers for them: 16 on x86-64 and 32 on AArch64,
// but 8 on 32-bit x86.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr int kSideBySide = 2;
#else
constexpr int kSideBySide = 1;
#endif
template <class Base, int kCount>
struct Side {
  struct V {
    typename Base::V part[kCount];
  };
  static constexpr int kWidth = Base::kWidth * kCount;
  static constexpr bool kShufflesBytes = Base::kShufflesBytes && kCount == 1;
  // Used only where kShufflesBytes, so only then instantiated.
  template <class B = Base>
  PEEL_LANE_INLINE static auto PixelOrder(int bytes, bool reversed) {
    return B::PixelOrder(bytes, reversed);
  }
  template <class Order>
  PEEL_LANE_INLINE static void StorePackedPixels(uint8_t* to, V blue, V green, V red,
                                                 const Order& order) {
    Base::StorePackedPixels(to, blue.part[0], green.part[0], red.part[0], order);
  }
  PEEL_LANE_INLINE static void StorePixels(uint8_t* to, const uint32_t* colour, int bytes,
                                           bool reversed) {
    Base::StorePixels(to, colour, bytes, reversed);
  }

  template <class F>
  PEEL_LANE_INLINE static V Each(F f) {
    V r;
    for (int i = 0; i < kCount; ++i) r.part[i] = f(i);
    return r;
  }
  PEEL_LANE_INLINE static V Set(double x) { return Each([&](int) { return Base::Set(x); }); }
  PEEL_LANE_INLINE static V Load(const double* p) {
    return Each([&](int i) { return Base::Load(p + i * Base::kWidth); });
  }
  PEEL_LANE_INLINE static void Store(double* p, V x) {
    for (int i = 0; i < kCount; ++i) Base::Store(p + i * Base::kWidth, x.part[i]);
  }
  PEEL_LANE_INLINE static V Sqrt(V a) { return Each([&](int i) { return Base::Sqrt(a.part[i]); }); }
  PEEL_LANE_INLINE static uint32_t MoveMask(V a) {
    uint32_t mask = 0;
    for (int i = 0; i < kCount; ++i) mask |= Base::MoveMask(a.part[i]) << (i * Base::kWidth);
    return mask;
  }
  PEEL_LANE_INLINE static V HighWordMask() {
    return Each([&](int) { return Base::HighWordMask(); });
  }
  PEEL_LANE_INLINE static void TruncStore(int32_t* p, V x) {
    for (int i = 0; i < kCount; ++i) Base::TruncStore(p + i * Base::kWidth, x.part[i]);
  }
  PEEL_LANE_INLINE static void ColourStore(uint32_t* p, V blue, V green, V red) {
    for (int i = 0; i < kCount; ++i) {
      Base::ColourStore(p + i * Base::kWidth, blue.part[i], green.part[i], red.part[i]);
    }
  }
#define PEEL_SIDE_OP(Name) \
  PEEL_LANE_INLINE static V Name(V a, V b) {                                     \
    return Each([&](int i) { return Base::Name(a.part[i], b.part[i]); });       \
  }
  PEEL_SIDE_OP(Add) PEEL_SIDE_OP(Sub) PEEL_SIDE_OP(Mul) PEEL_SIDE_OP(Div)
  PEEL_SIDE_OP(And) PEEL_SIDE_OP(AndNot) PEEL_SIDE_OP(Or) PEEL_SIDE_OP(Xor)
  PEEL_SIDE_OP(CmpEq) PEEL_SIDE_OP(CmpNeq) PEEL_SIDE_OP(CmpLt) PEEL_SIDE_OP(CmpLe)
  PEEL_SIDE_OP(CmpGt) PEEL_SIDE_OP(CmpGe) PEEL_SIDE_OP(Min) PEEL_SIDE_OP(Max)
#undef PEEL_SIDE_OP
  PEEL_LANE_INLINE static V Select(V mask, V yes, V no) {
    return Each([&](int i) { return Base::Select(mask.part[i], yes.part[i], no.part[i]); });
  }
};

// 0, 1, ..., kLaneGroup - 1: the lane offsets within a group.
struct LaneIndex {
  double at[kLaneGroup];
  constexpr LaneIndex() : at() {
    for (int k = 0; k < kLaneGroup; ++k) at[k] = k;
  }
};

template <class Ops>
struct RollKernel {
  static_assert(Ops::kWidth <= kLaneGroup && kLaneGroup % Ops::kWidth == 0,
                "a vector of lanes lies inside one group: LaneIndex and the padding of "
                "LaneColumns::columnU cover it, and batches are whole vectors");
  using V = typename Ops::V;

  PEEL_LANE_INLINE static V Select(V mask, V yes, V no) { return Ops::Select(mask, yes, no); }
  PEEL_LANE_INLINE static V Neg(V x) { return Ops::Xor(x, Ops::Set(-0.0)); }

  // AsinRatio of peel_math.cpp.
  PEEL_LANE_INLINE static V AsinRatio(V z) {
    using namespace arc_cos_terms;
    const V p = Ops::Mul(z, Ops::Add(Ops::Set(kP0), Ops::Mul(z, Ops::Add(Ops::Set(kP1),
                    Ops::Mul(z, Ops::Add(Ops::Set(kP2), Ops::Mul(z, Ops::Add(Ops::Set(kP3),
                    Ops::Mul(z, Ops::Add(Ops::Set(kP4), Ops::Mul(z, Ops::Set(kP5))))))))))));
    const V q = Ops::Add(Ops::Set(1.0), Ops::Mul(z, Ops::Add(Ops::Set(kQ1), Ops::Mul(z,
                    Ops::Add(Ops::Set(kQ2), Ops::Mul(z, Ops::Add(Ops::Set(kQ3),
                    Ops::Mul(z, Ops::Set(kQ4)))))))));
    return Ops::Div(p, q);
  }

  // PeelArcCos, all paths at once.
  PEEL_LANE_INLINE static V ArcCos(V x) {
    using namespace arc_cos_terms;
    const V one = Ops::Set(1.0);
    const V half = Ops::Set(0.5);
    const V ax = Ops::AndNot(Ops::Set(-0.0), x);
    const V isNaN = Ops::CmpNeq(x, x);
    const V edge = Ops::CmpGe(ax, one);
    const V small = Ops::CmpLt(ax, half);
    const V tiny = Ops::CmpLe(ax, Ops::Set(kTinyLimit));
    const V negative = Ops::CmpLt(x, Ops::Set(0.0));
    const V unused = Ops::Or(Ops::Or(isNaN, edge), tiny);

    const V zNegative = Ops::Mul(Ops::Add(one, x), half);
    const V zPositive = Ops::Mul(Ops::Sub(one, x), half);
    V z = Select(small, Ops::Mul(x, x), Select(negative, zNegative, zPositive));
    z = Select(unused, Ops::Set(0.25), z);
    const V r = AsinRatio(z);

    const V nearZero = Ops::Sub(Ops::Set(kHalfPiHi),
                                Ops::Sub(x, Ops::Sub(Ops::Set(kHalfPiLo), Ops::Mul(x, r))));
    const V zRoot = Select(small, Ops::Set(0.25), z);
    const V s = Ops::Sqrt(zRoot);
    const V wNegative = Ops::Sub(Ops::Mul(r, s), Ops::Set(kHalfPiLo));
    const V belowHalf = Ops::Sub(Ops::Set(kPi), Ops::Mul(Ops::Set(2.0), Ops::Add(s, wNegative)));
    const V df = Ops::And(s, Ops::HighWordMask());
    const V c = Ops::Div(Ops::Sub(zRoot, Ops::Mul(df, df)), Ops::Add(s, df));
    const V wPositive = Ops::Add(Ops::Mul(r, s), c);
    const V aboveHalf = Ops::Mul(Ops::Set(2.0), Ops::Add(df, wPositive));

    V result = Select(small, Select(tiny, Ops::Set(kHalfPiHi + kHalfPiLo), nearZero),
                      Select(negative, belowHalf, aboveHalf));
    const V atEdge = Select(Ops::CmpEq(x, one), Ops::Set(0.0),
                            Select(Ops::CmpEq(x, Ops::Set(-1.0)), Ops::Set(kPi + 2.0 * kHalfPiLo),
                                   Ops::Set(__builtin_nan(""))));
    result = Select(edge, atEdge, result);
    return Select(isNaN, x, result);
  }

  // The three paths of PeelArcCos one by one, for groups whose lanes all take
  // the same one (nearly all groups: S changes little from pixel to pixel).
  PEEL_LANE_INLINE static V ArcCosNearZero(V x) {
    using namespace arc_cos_terms;
    const V r = AsinRatio(Ops::Mul(x, x));
    return Ops::Sub(Ops::Set(kHalfPiHi),
                    Ops::Sub(x, Ops::Sub(Ops::Set(kHalfPiLo), Ops::Mul(x, r))));
  }
  PEEL_LANE_INLINE static V ArcCosBelowHalf(V x) {
    using namespace arc_cos_terms;
    const V z = Ops::Mul(Ops::Add(Ops::Set(1.0), x), Ops::Set(0.5));
    const V s = Ops::Sqrt(z);
    const V w = Ops::Sub(Ops::Mul(AsinRatio(z), s), Ops::Set(kHalfPiLo));
    return Ops::Sub(Ops::Set(kPi), Ops::Mul(Ops::Set(2.0), Ops::Add(s, w)));
  }
  PEEL_LANE_INLINE static V ArcCosAboveHalf(V x) {
    const V z = Ops::Mul(Ops::Sub(Ops::Set(1.0), x), Ops::Set(0.5));
    const V s = Ops::Sqrt(z);
    const V df = Ops::And(s, Ops::HighWordMask());
    const V c = Ops::Div(Ops::Sub(z, Ops::Mul(df, df)), Ops::Add(s, df));
    const V w = Ops::Add(Ops::Mul(AsinRatio(z), s), c);
    return Ops::Mul(Ops::Set(2.0), Ops::Add(df, w));
  }

  PEEL_LANE_INLINE static bool All(V mask) {
    return Ops::MoveMask(mask) == (1u << Ops::kWidth) - 1u;
  }

  // PeelArcCos by the one path every lane takes, or by all paths at once.
  PEEL_LANE_INLINE static V ArcCosByPath(V x) {
    using namespace arc_cos_terms;
    const V ax = Ops::AndNot(Ops::Set(-0.0), x);
    if (All(Ops::And(Ops::CmpLt(ax, Ops::Set(0.5)), Ops::CmpGt(ax, Ops::Set(kTinyLimit))))) {
      return ArcCosNearZero(x);
    }
    if (All(Ops::And(Ops::CmpGe(x, Ops::Set(0.5)), Ops::CmpLt(x, Ops::Set(1.0))))) {
      return ArcCosAboveHalf(x);
    }
    if (All(Ops::And(Ops::CmpLe(x, Ops::Set(-0.5)), Ops::CmpGt(x, Ops::Set(-1.0))))) {
      return ArcCosBelowHalf(x);
    }
    return ArcCos(x);
  }

  PEEL_LANE_INLINE static V InUnitSquare(V x, V y) {
    const V low = Ops::Set(-1.0);
    const V high = Ops::Set(1.0);
    return Ops::And(Ops::And(Ops::CmpGe(x, low), Ops::CmpGe(y, low)),
                    Ops::And(Ops::CmpLe(x, high), Ops::CmpLe(y, high)));
  }

  // The row's values as vectors, formed once per call: the row arrives by
  // reference and the lane stores could alias it, so they would otherwise be
  // fetched and multiplied again for every vector. Products are those that
  // RollSamples forms, of the same operands.
  struct Consts {
    PEEL_LANE_INLINE Consts(const RollFrame& frame, const RollRow& row, LaneColumns lanes)
        : s(Ops::Set(frame.foldSin)), c(Ops::Set(frame.foldCos)), v(Ops::Set(row.v)),
          t(Ops::Set(frame.curlRadius)), negT(Neg(t)), one(Ops::Set(1.0)), half(Ops::Set(0.5)),
          two(Ops::Set(2.0)), quarter(Ops::Set(kQuarterTurn)), span(Ops::Set(frame.columnSpan)),
          lastRow(Ops::Set(frame.lastPeelRow)), rowTerm(Ops::Set(row.rowTerm)),
          inverseRadiusSquared(Ops::Set(frame.inverseRadiusSquared)),
          axisS(Ops::Set(frame.axisOffset * frame.foldSin)),
          axisC(Ops::Set(frame.axisOffset * frame.foldCos)),
          sFold(Ops::Set(frame.foldSin * frame.foldOffset)),
          cFold(Ops::Set(frame.foldCos * frame.foldOffset)), vS(Ops::Set(row.v * frame.foldSin)),
          columnU(lanes.columnU), unitColumn(frame.unitColumn != 0.0),
          firstOffset(static_cast<double>(static_cast<int64_t>(lanes.first) -
                                          frame.firstPeelColumn)),
          count(lanes.count) {}
    V s, c, v, t, negT, one, half, two, quarter, span, lastRow, rowTerm, inverseRadiusSquared;
    V axisS, axisC, sFold, cFold, vS;
    const double* columnU;  // u of lane 0 on, or null
    bool unitColumn;
    double firstOffset;  // lane 0's column - o
    int count;
  };

  // Lane k is column first + k; lanes past count repeat the last column, so they
  // hold ordinary values. Whole numbers this small add exactly.
  PEEL_LANE_INLINE static V Offsets(double firstOffset, int count) {
    static constexpr LaneIndex kLaneIndex{};
    return Ops::Min(Ops::Add(Ops::Set(firstOffset), Ops::Load(kLaneIndex.at)),
                    Ops::Set(firstOffset + (count - 1)));
  }

  // ColumnCoordinate of the vector of lanes g on: from the caller's u, whose
  // padding past the last lane holds ordinary values too, or formed here.
  PEEL_LANE_INLINE static V ColumnU(const Consts& k, int g) {
    if (k.unitColumn) return Ops::Set(-1.0);
    if (k.columnU != nullptr) return Ops::Load(k.columnU + g);
    return Ops::Sub(Ops::Mul(Ops::Div(Offsets(k.firstOffset + g, GroupCount(k.count, g)), k.span),
                             k.two),
                    k.one);
  }

  // The axis foot and S of RollSamples, with its negations moved where they cost
  // nothing: for X = (u * c) + (v * s), A = -X, c * A = -(c * X) and A * s = -(X * s)
  // exactly, so Pu = -(axisS - c * X) and Qu - Pu = (axisS - c * X) - (sFold - c * X)
  // give every bit the written form gives, signed zeros included. Pu is handed
  // back negated.
  struct Start {
    V negPu, Pv, S;
  };
  PEEL_LANE_INLINE static Start Begin(const Consts& k, V u) {
    const V X = Ops::Add(Ops::Mul(u, k.c), k.vS);
    const V cX = Ops::Mul(k.c, X);
    const V Xs = Ops::Mul(X, k.s);
    Start r;
    r.negPu = Ops::Sub(k.axisS, cX);
    r.Pv = Ops::Add(k.axisC, Xs);
    const V negQu = Ops::Sub(k.sFold, cX);
    const V Qv = Ops::Add(k.cFold, Xs);
    const V S = Ops::Mul(Ops::Add(Ops::Mul(Ops::Add(u, r.negPu), Ops::Sub(r.negPu, negQu)),
                                  Ops::Mul(Ops::Sub(k.v, r.Pv), Ops::Sub(Qv, r.Pv))),
                         k.inverseRadiusSquared);
    // Min(a, b) is a < b ? a : b and Max(a, b) is a > b ? a : b, lane by lane, so
    // S > 1 gives 1, S < -1 gives -1, and a NaN passes, as in the scalar clamp.
    r.S = Ops::Max(Neg(k.one), Ops::Min(k.one, S));
    return r;
  }

  // The front sample's part of ComputeRollLanes for one vector of lanes, stored
  // from lane g on.
  PEEL_LANE_INLINE static void FinishFront(const Consts& k, V negPu, V Pv, V theta,
                                           RollLanes* out, int g) {
    const V frontL = Ops::Mul(Ops::Sub(k.quarter, theta), k.t);
    const V frontX = Ops::Sub(Ops::Mul(k.s, frontL), negPu);  // Pu + s * L
    const V frontY = Ops::Sub(Pv, Ops::Mul(k.c, frontL));
    Ops::Store(out->frontY + g, frontY);
    // SampleToPixel, up to the truncation.
    Ops::TruncStore(out->frontColumn + g,
                    Ops::Mul(Ops::Mul(Ops::Add(k.one, frontX), k.span), k.half));
    Ops::TruncStore(out->frontRow + g,
                    Ops::Mul(Ops::Mul(Ops::Add(k.one, frontY), k.lastRow), k.half));
    out->frontInside |= Ops::MoveMask(InUnitSquare(frontX, frontY)) << g;
  }

  // The rest of ComputeRollLanes for one vector of lanes, stored from lane g on,
  // once S and theta are known.
  PEEL_LANE_INLINE static void Finish(const Consts& k, V u, V negPu, V Pv, V theta, RollLanes* out,
                                      int g) {
    const V d = Ops::Add(Ops::Mul(u, k.s), k.rowTerm);
    const V backL = Ops::Mul(Ops::Add(theta, k.quarter), k.t);
    const V backX = Ops::Sub(Ops::Mul(k.s, backL), negPu);  // Pu + s * L
    const V backY = Ops::Sub(Pv, Ops::Mul(k.c, backL));
    Ops::Store(out->backX + g, backX);
    Ops::Store(out->backY + g, backY);
    out->backInside |= Ops::MoveMask(InUnitSquare(backX, backY)) << g;
    out->farHalf |= Ops::MoveMask(Ops::CmpLt(d, k.negT)) << g;
    FinishFront(k, negPu, Pv, theta, out, g);
  }

  PEEL_LANE_INLINE static int GroupCount(int count, int g) {
    return count - g < Ops::kWidth ? count - g : Ops::kWidth;
  }

  static void Run(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                  RollLanes* out) {
    RunStages<true>(Consts(frame, row, lanes), out);
  }

  // Lanes known to show the back, for a picture on it: S into rollCosine and
  // the picture's pixel at the back sample into rows and columns (canonical),
  // as BackPicturePixel gives it: SampleToPixel, then held inside the region.
  // The sample is inside the sheet there, so the 32-bit truncation agrees with
  // SampleToPixel's; and for whole numbers m, min(trunc(x), m) = trunc(min(x, m))
  // and likewise max, so the bounds are applied before the truncation (NaN
  // takes the lower one: Max(x, m) is x > m ? x : m). Each array holds count
  // lanes rounded up to a whole group.
  static void BackSamplePixels(const RollFrame& frame, const BackStyleLanes& style,
                               const RollRow& row, LaneColumns lanes, double* rollCosine,
                               int32_t* rows, int32_t* columns) {
    const Consts k(frame, row, lanes);
    const int count = k.count;
    double negPu[kBackLanes], Pv[kBackLanes], theta[kBackLanes];
    for (int g = 0; g < count; g += Ops::kWidth) {
      const Start start = Begin(k, ColumnU(k, g));
      Ops::Store(negPu + g, start.negPu);
      Ops::Store(Pv + g, start.Pv);
      Ops::Store(rollCosine + g, start.S);
    }
    for (int g = 0; g < count; g += Ops::kWidth) {
      Ops::Store(theta + g, ArcCosByPath(Ops::Load(rollCosine + g)));
    }
    // Columns less o: from -o to width - 1 - o.
    const double o = static_cast<double>(frame.firstPeelColumn);
    const V firstColumn = Ops::Set(-o);
    const V lastColumn = Ops::Set(static_cast<double>(style.width - 1) - o);
    const V lastRow = Ops::Set(static_cast<double>(style.height - 1));
    const V zero = Ops::Set(0.0);
    for (int g = 0; g < count; g += Ops::kWidth) {
      const V backL = Ops::Mul(Ops::Add(Ops::Load(theta + g), k.quarter), k.t);
      const V backX = Ops::Sub(Ops::Mul(k.s, backL), Ops::Load(negPu + g));  // Pu + s * L
      const V backY = Ops::Sub(Ops::Load(Pv + g), Ops::Mul(k.c, backL));
      const V column = Ops::Mul(Ops::Mul(Ops::Add(k.one, backX), k.span), k.half);
      const V line = Ops::Mul(Ops::Mul(Ops::Add(k.one, backY), k.lastRow), k.half);
      Ops::TruncStore(columns + g, Ops::Min(Ops::Max(column, firstColumn), lastColumn));
      Ops::TruncStore(rows + g, Ops::Min(Ops::Max(line, zero), lastRow));
    }
  }

  // Lanes known to lie in the near half of the band (d >= -t) with the back
  // sample off the sheet: only the front sample is formed; backInside and
  // farHalf stay 0 and the back sample's fields are left as they were.
  static void RunFront(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                       RollLanes* out) {
    RunStages<false>(Consts(frame, row, lanes), out);
  }

  template <bool kWhole>
  PEEL_LANE_INLINE static void RunStages(const Consts& k, RollLanes* out) {
    const int count = k.count;
    out->backInside = 0;
    out->frontInside = 0;
    out->farHalf = 0;
    // Stage by stage over all lanes, so the long chains of the vectors of one
    // stage (divisions, roots) overlap instead of each vector waiting on its own.
    double u[kRollLanes], negPu[kRollLanes], Pv[kRollLanes], theta[kRollLanes];
    for (int g = 0; g < count; g += Ops::kWidth) {
      const V lanesU = ColumnU(k, g);
      const Start start = Begin(k, lanesU);
      if (kWhole) Ops::Store(u + g, lanesU);
      Ops::Store(negPu + g, start.negPu);
      Ops::Store(Pv + g, start.Pv);
      Ops::Store(out->rollCosine + g, start.S);
    }
    for (int g = 0; g < count; g += Ops::kWidth) {
      Ops::Store(theta + g, ArcCosByPath(Ops::Load(out->rollCosine + g)));
    }
    for (int g = 0; g < count; g += Ops::kWidth) {
      if (kWhole) {
        Finish(k, Ops::Load(u + g), Ops::Load(negPu + g), Ops::Load(Pv + g),
               Ops::Load(theta + g), out, g);
      } else {
        FinishFront(k, Ops::Load(negPu + g), Ops::Load(Pv + g), Ops::Load(theta + g), out, g);
      }
    }
  }

  // WriteBack's shade f = 1 - |S| of lanes first + g on. Below 0, 1 - |S| =
  // 1 - (-S) is 1 + S exactly; a NaN stays a NaN, whose products truncate to the
  // same bits whatever its sign.
  PEEL_LANE_INLINE static V Shade(const Consts& k, int g, V* S) {
    *S = Begin(k, ColumnU(k, g)).S;
    return Ops::Sub(k.one, Ops::AndNot(Ops::Set(-0.0), *S));
  }

  // Calls place(g, offset) for each group of four lanes g, with the byte offset
  // where its 16-byte store of pixels goes: lane k at place k, or count - 1 - k
  // when reversed, and then from the last group down, so each store's spare
  // bytes land where the next one writes.
  template <class Place>
  PEEL_LANE_INLINE static void EachPlacedGroup(int count, int bytes, bool reversed, Place place) {
    if (!reversed) {
      for (int g = 0; g < count; g += 4) place(g, g * bytes);
      return;
    }
    for (int g = (count - 1) & ~3; g >= 0; g -= 4) place(g, (count - 4 - g) * bytes);
  }

  // RunBack's rollCosine alone, whole vectors of lanes from S on.
  static void RunCosines(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                         double* S) {
    const Consts k(frame, row, lanes);
    for (int g = 0; g < lanes.count; g += Ops::kWidth) {
      V cosine;
      Shade(k, g, &cosine);
      Ops::Store(S + g, cosine);
    }
  }

  // The shade's three products, truncated, then packed as the row's pixels.
  static void RunBack(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                      BackLanes* out) {
    if constexpr (Ops::kShufflesBytes) {
      if (frame.byteColour) return RunBackBytes(frame, row, lanes, out);
    }
    const Consts k(frame, row, lanes);
    const int count = lanes.count;
    const V blue = Ops::Set(frame.colour.blue);
    const V green = Ops::Set(frame.colour.green);
    const V red = Ops::Set(frame.colour.red);
    for (int g = 0; g < count; g += Ops::kWidth) {
      V S;
      const V f = Shade(k, g, &S);
      Ops::Store(out->rollCosine + g, S);
      Ops::ColourStore(out->colour + g, Ops::Mul(blue, f), Ops::Mul(green, f), Ops::Mul(red, f));
    }
    uint8_t* pixels = out->pixels + BackLanes::kPixelsFirst;
    const int bytes = frame.pixelBytes;
    EachPlacedGroup(count, bytes, frame.reversed, [&](int g, int offset) {
      Ops::StorePixels(pixels + offset, out->colour + g, bytes, frame.reversed);
    });
  }

  // RunBack for a colour of bytes, one vector of lanes at a time straight into
  // the row's pixels; rollCosine and colour are left unset.
  static void RunBackBytes(const RollFrame& frame, const RollRow& row, LaneColumns lanes,
                           BackLanes* out) {
    static_assert(Ops::kWidth == 4, "a vector of lanes is four pixels");
    const Consts k(frame, row, lanes);
    const int count = lanes.count;
    const V blue = Ops::Set(frame.colour.blue);
    const V green = Ops::Set(frame.colour.green);
    const V red = Ops::Set(frame.colour.red);
    const int bytes = frame.pixelBytes;
    const auto order = Ops::PixelOrder(bytes, frame.reversed);
    uint8_t* pixels = out->pixels + BackLanes::kPixelsFirst;
    EachPlacedGroup(count, bytes, frame.reversed, [&](int g, int offset) {
      V S;
      const V f = Shade(k, g, &S);
      Ops::StorePackedPixels(pixels + offset, Ops::Mul(blue, f), Ops::Mul(green, f),
                             Ops::Mul(red, f), order);
    });
  }

  // WriteStyledBack of lanes known to show the back, as RunBack's pixels: the
  // colour, blended with the picture's channels where the style has a
  // picture (rollCosine then holds S), shaded in the style's light. With a
  // colour of bytes the blend stays within (-1, 256), so the narrowing stores
  // give TruncToByte's bytes; otherwise the low bytes of the 32-bit truncation
  // do wherever ColourFitsLanes.
  static void PaintStyledBack(const RollFrame& frame, const BackStyleLanes& style,
                              const RollRow& row, LaneColumns lanes,
                              const double (*channels)[kBackLanes], BackLanes* out) {
    const Consts k(frame, row, lanes);
    const int count = lanes.count;
    const V blue = Ops::Set(frame.colour.blue);
    const V green = Ops::Set(frame.colour.green);
    const V red = Ops::Set(frame.colour.red);
    const V mix = Ops::Set(style.mix);
    const V light = Ops::Set(style.light);
    const bool picture = style.picture != nullptr;
    const bool usualLight = style.light == 1.0;
    // The three channels of lanes g on, before the shade.
    struct Colour {
      V blue, green, red;
    };
    const auto shadedColour = [&](int g, Colour* c) {
      const V S = picture ? Ops::Load(out->rollCosine + g) : Begin(k, ColumnU(k, g)).S;
      V f = Ops::Sub(k.one, Ops::AndNot(Ops::Set(-0.0), S));  // BackLightness
      if (!usualLight) f = Ops::Sub(k.one, Ops::Mul(Ops::Sub(k.one, f), light));
      Colour b{blue, green, red};
      if (picture) {
        b.blue = Ops::Add(blue, Ops::Mul(Ops::Sub(Ops::Load(channels[0] + g), blue), mix));
        b.green = Ops::Add(green, Ops::Mul(Ops::Sub(Ops::Load(channels[1] + g), green), mix));
        b.red = Ops::Add(red, Ops::Mul(Ops::Sub(Ops::Load(channels[2] + g), red), mix));
      }
      *c = {Ops::Mul(b.blue, f), Ops::Mul(b.green, f), Ops::Mul(b.red, f)};
    };
    uint8_t* pixels = out->pixels + BackLanes::kPixelsFirst;
    const int bytes = frame.pixelBytes;
    if constexpr (Ops::kShufflesBytes) {
      static_assert(Ops::kWidth == kPixelGroup, "a vector of lanes is one group of pixels");
      if (frame.byteColour) {
        const auto order = Ops::PixelOrder(bytes, frame.reversed);
        EachPlacedGroup(count, bytes, frame.reversed, [&](int g, int offset) {
          Colour c;
          shadedColour(g, &c);
          Ops::StorePackedPixels(pixels + offset, c.blue, c.green, c.red, order);
        });
        return;
      }
    }
    for (int g = 0; g < count; g += Ops::kWidth) {
      Colour c;
      shadedColour(g, &c);
      Ops::ColourStore(out->colour + g, c.blue, c.green, c.red);
    }
    EachPlacedGroup(count, bytes, frame.reversed, [&](int g, int offset) {
      Ops::StorePixels(pixels + offset, out->colour + g, bytes, frame.reversed);
    });
  }

  static void ArcCosRun(const double* x, double* result, int count) {
    double in[kRollLanes];
    double out[kRollLanes];
    for (int k = 0; k < kRollLanes; ++k) in[k] = x[k < count ? k : count - 1];
    for (int g = 0; g < count; g += Ops::kWidth) {
      Ops::Store(out + g, ArcCosByPath(Ops::Load(in + g)));
    }
    for (int k = 0; k < count; ++k) result[k] = out[k];
  }
};

// The picture's channels of each lane's back pixel (rows and columns from
// BackSamplePixels); lanes past count up to a whole group repeat the last, so
// the vectors read ordinary values.
inline void GatherBackPicture(const RollFrame& frame, const BackStyleLanes& style, int count,
                              const int32_t* rows, const int32_t* columns,
                              double (*channels)[kBackLanes]) {
  const uint8_t* const picture = style.picture;
  const ptrdiff_t base = style.rowBase + style.columnBase +
                         static_cast<ptrdiff_t>(frame.firstPeelColumn) * style.columnStep;
  const ptrdiff_t rowStep = style.rowStep, columnStep = style.columnStep;
  double* const blue = channels[0];
  double* const green = channels[1];
  double* const red = channels[2];
  for (int k = 0; k < count; ++k) {
    __builtin_prefetch(picture + (base + rows[k] * rowStep + columns[k] * columnStep));
  }
  for (int k = 0; k < count; ++k) {
    const uint8_t* p = picture + (base + rows[k] * rowStep + columns[k] * columnStep);
    blue[k] = p[0];
    green[k] = p[1];
    red[k] = p[2];
  }
  const int padded = (count + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
  for (int k = count; k < padded; ++k) {
    blue[k] = blue[count - 1];
    green[k] = green[count - 1];
    red[k] = red[count - 1];
  }
}

// LaneKernels::styledBack: the back sample's pixels in wide vectors (their
// long chains overlap), the picture gathered lane by lane, the colours in
// vectors of one pixel group.
template <class Wide, class Narrow>
void RunStyledBack(const RollFrame& frame, const BackStyleLanes& style, const RollRow& row,
                   LaneColumns lanes, BackLanes* out) {
  double channels[3][kBackLanes];
  if (style.picture != nullptr) {
    int32_t rows[kBackLanes], columns[kBackLanes];
    RollKernel<Wide>::BackSamplePixels(frame, style, row, lanes, out->rollCosine, rows, columns);
    GatherBackPicture(frame, style, lanes.count, rows, columns, channels);
  }
  RollKernel<Narrow>::PaintStyledBack(frame, style, row, lanes, channels, out);
}

}  // namespace
}  // namespace peel
