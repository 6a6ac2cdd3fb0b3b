/*
 * Checks the preview tool's picture conversion, its frame timing and its renderer against known
 * pixels. The renderer tests feed the same two built-in pictures through PeelRenderer and compare
 * whole frames with ==, so one differing byte fails them. Where a rendered frame needs an
 * independent answer, the test converts the inputs with ToHostFrame, calls the peel library
 * directly and turns the result back with FromHostFrame. Those comparisons therefore rest on the
 * conversion that the first test pins down. The last test guards the built-in pictures themselves,
 * since symmetric inputs could hide a flip.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/screen_corner.h"
#include "tools/peel_preview/host_frame.h"
#include "tools/peel_preview/picture.h"

namespace peel_preview {
namespace {

// Multiplying by 7 modulo 256 repeats only after 256 bytes. The largest picture used here, 5x3,
// has 45 bytes, so no two are equal and any misplaced byte shows.
Picture Numbered(int32_t width, int32_t height) {
  Picture p(width, height);
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = static_cast<uint8_t>(i * 7 + 1);
  return p;
}

TEST(HostFrame, BottomRowFirstBlueGreenRedWithPaddedRows) {
  // The widths cover different row paddings: 1, 2, 3, 4 and 5 pixels take 3, 6, 9, 12 and 15
  // bytes, which round up to strides of 4, 8, 12, 12 and 16. Width 4 is the case with no padding.
  for (const auto& [width, height] : {std::pair{1, 1}, {2, 3}, {3, 2}, {4, 2}, {5, 3}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const Picture picture = Numbered(width, height);
    const HostFrame frame = ToHostFrame(picture);
    // Together the three stride checks allow one value only, the smallest multiple of 4 that holds
    // the row. They are ASSERTs, as is the size check, because the loop below indexes the buffer
    // by stride.
    ASSERT_EQ(frame.stride % 4, 0);
    ASSERT_GE(frame.stride, 3 * width);
    ASSERT_LT(frame.stride, 3 * width + 4);
    ASSERT_EQ(frame.bits.size(), static_cast<size_t>(frame.stride) * height);
    for (int32_t row = 0; row < height; ++row) {
      for (int32_t column = 0; column < width; ++column) {
        const uint8_t* rgb = picture.Pixel(row, column);
        // Screen row 0 is the last one stored. In the 2x3 picture, row 0, column 1 starts at byte
        // (3 - 1 - 0) * 8 + 1 * 3 = 19.
        const uint8_t* bgr = frame.bits.data() + (height - 1 - row) * frame.stride + column * 3;
        EXPECT_EQ(bgr[0], rgb[2]);
        EXPECT_EQ(bgr[1], rgb[1]);
        EXPECT_EQ(bgr[2], rgb[0]);
      }
    }
    EXPECT_EQ(FromHostFrame(frame), picture);
  }
}

TEST(FrameProgress, RunsFromExactlyZeroToExactlyOne) {
  for (int32_t count : {2, 3, 7, 30, 999, 100000}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(FrameProgress(0, count), 0.0f);
    EXPECT_EQ(FrameProgress(count - 1, count), 1.0f);
    // Strictly rising, so no two frames share a progress value. At 100000 frames the steps are
    // about 0.00001, still far wider than the spacing of floats near 1. ASSERT stops at the first
    // failure instead of reporting thousands.
    for (int32_t k = 1; k < count; ++k) ASSERT_LT(FrameProgress(k - 1, count), FrameProgress(k, count));
  }
  // Frame 4 of 9 is the middle one: 4 / (9 - 1) = 0.5, as the divisor is the number of steps, not
  // of frames.
  EXPECT_EQ(FrameProgress(4, 9), 0.5f);
}

// Both sizes are even, so the corner test can halve them exactly. A row of 64 pixels is 192 bytes
// and needs no padding; tests that want padded host rows widen it by 1 or 3.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 40;
constexpr Rgb kWhite{255, 255, 255};

// Early in the peel only pixels near the named corner of the picture on screen
// differ from the sheet, and the corner pixel itself already shows what is beneath.
TEST(PeelRenderer, TheNamedCornerIsTheOneThatLifts) {
  const Picture from = BuiltInFrom(kWidth, kHeight);
  const Picture to = BuiltInTo(kWidth, kHeight);
  struct Case {
    ScreenCorner corner;
    // The half of the screen, by row and by column, in which changed pixels must lie.
    bool top, left;
  };
  const Case cases[] = {{ScreenCorner::BottomRight, false, false},
                        {ScreenCorner::BottomLeft, false, true},
                        {ScreenCorner::TopRight, true, false},
                        {ScreenCorner::TopLeft, true, true}};
  for (const Case& c : cases) {
    for (const bool reverse : {false, true}) {
      SCOPED_TRACE(testing::Message() << CornerName(c.corner) << (reverse ? " reverse" : ""));
      PeelRenderer renderer(from, to, PeelSettings{c.corner, reverse, kWhite});
      // Reverse runs the peel backwards over the incoming sheet: its last
      // steps lift the same corner a little.
      const Picture frame = renderer.Render(reverse ? 0.9f : 0.1f);
      const Picture& sheet = reverse ? to : from;
      const Picture& beneath = reverse ? from : to;
      int changed = 0;
      for (int32_t row = 0; row < kHeight; ++row) {
        for (int32_t column = 0; column < kWidth; ++column) {
          if (std::memcmp(frame.Pixel(row, column), sheet.Pixel(row, column), 3) == 0) continue;
          ++changed;
          EXPECT_EQ(row < kHeight / 2, c.top) << row << "," << column;
          EXPECT_EQ(column < kWidth / 2, c.left) << row << "," << column;
        }
      }
      // Without a minimum, a renderer that returned the sheet untouched would pass the loop above,
      // which checks changed pixels only.
      EXPECT_GT(changed, 20);
      const int32_t cornerRow = c.top ? 0 : kHeight - 1;
      const int32_t cornerColumn = c.left ? 0 : kWidth - 1;
      EXPECT_EQ(0, std::memcmp(frame.Pixel(cornerRow, cornerColumn),
                               beneath.Pixel(cornerRow, cornerColumn), 3));
    }
  }
}

TEST(PeelRenderer, FirstAndLastFramesAreTheInputs) {
  const Picture from = BuiltInFrom(kWidth + 1, kHeight);  // odd width: padded host rows
  const Picture to = BuiltInTo(kWidth + 1, kHeight);
  for (const ScreenCorner corner : {ScreenCorner::BottomRight, ScreenCorner::TopLeft}) {
    for (const bool reverse : {false, true}) {
      PeelRenderer renderer(from, to, PeelSettings{corner, reverse, Rgb{10, 200, 30}});
      // The last frame is asked for before the first, so a renderer that relied on frames arriving
      // in order would fail here.
      EXPECT_EQ(renderer.Render(FrameProgress(29, 30)), to);
      EXPECT_EQ(renderer.Render(FrameProgress(0, 30)), from);
      // Progress 15/29 is mid-peel; this rules out a renderer that only ever hands back an input.
      EXPECT_NE(renderer.Render(FrameProgress(15, 30)), from);
    }
  }
}

// Rows shared by a pool of threads, in the renderer and in its copies, give the
// frames of one thread.
TEST(PeelRenderer, RowWorkersDrawTheFramesOfOneThread) {
  const Picture from = BuiltInFrom(kWidth + 3, kHeight);
  const Picture to = BuiltInTo(kWidth + 3, kHeight);
  const PeelSettings one{ScreenCorner::TopLeft, true, Rgb{10, 200, 30}};
  PeelSettings three = one;
  three.rowWorkers = 3;
  PeelRenderer alone(from, to, one);
  PeelRenderer shared(from, to, three);
  // Copied before either has rendered; the loop then alternates between original and copy, so
  // state wrongly shared by the two could show up as a wrong frame.
  PeelRenderer copy(shared);
  for (const int32_t k : {0, 4, 11, 19, 29}) {
    const Picture want = alone.Render(FrameProgress(k, 30));
    EXPECT_EQ(shared.Render(FrameProgress(k, 30)), want) << k;
    EXPECT_EQ(copy.Render(FrameProgress(k, 30)), want) << k;
  }
}

// --smooth: the smooth renderer's frames, on one thread or shared; its ends
// are still the inputs.
TEST(PeelRenderer, SmoothFramesAreTheSmoothRenderers) {
  const Picture from = BuiltInFrom(kWidth + 3, kHeight);
  const Picture to = BuiltInTo(kWidth + 3, kHeight);
  PeelSettings exact{ScreenCorner::TopRight, false, Rgb{10, 200, 30}};
  PeelSettings smooth = exact, shared = exact;
  smooth.smooth = shared.smooth = true;
  shared.rowWorkers = 3;
  PeelRenderer exactRenderer(from, to, exact), smoothRenderer(from, to, smooth),
      sharedRenderer(from, to, shared);
  const HostFrame source = ToHostFrame(from), target = ToHostFrame(to);
  for (const int32_t k : {0, 7, 15, 29}) {
    const float progress = FrameProgress(k, 30);
    // The request must repeat the settings above: same direction, corner and colour. The corner is
    // coded for bottomRowFirst because that is how ToHostFrame stores rows; with the other order
    // the peel would start at a different screen corner.
    peel::PeelRequest request{progress, false,
                              peel::CornerCode(ScreenCorner::TopRight,
                                               peel::RowOrder::bottomRowFirst),
                              {10, 200, 30}};
    // Copying the source gives the output a buffer of the right size, width, height and stride.
    HostFrame want = source;
    peel::RenderPeelRequest(request, source.bits.data(), target.bits.data(), want.bits.data(),
                            want.width, want.height, 3, want.stride, &peel::RenderPeelSmooth);
    const Picture wanted = FromHostFrame(want);
    EXPECT_EQ(smoothRenderer.Render(progress), wanted) << k;
    EXPECT_EQ(sharedRenderer.Render(progress), wanted) << k;
    // Both renderers return the inputs at the ends, so a difference can be demanded only in
    // mid-peel. It shows that the smooth setting really changes the frame and that the matches
    // above mean something.
    if (k == 15) EXPECT_NE(exactRenderer.Render(progress), wanted);
  }
}

// The look controls and the back picture reach the renderer as the library's
// look, on one thread or shared; the back picture is the host frame of --back.
TEST(PeelRenderer, LookControlsAndBackPictureAreTheLibrarysLook) {
  const Picture from = BuiltInFrom(kWidth, kHeight), to = BuiltInTo(kWidth, kHeight);
  const Picture back = BuiltInTo(kWidth, kHeight / 2 + 1);
  // The back picture starts as 64x21 and is stretched to the frame's 64x40. The library receives
  // it as a bare pointer with no size of its own, so its layout has to match the frame's.
  const Picture backFitted = FitPicture(back, kWidth, kHeight, FitMode::Stretch, Rgb{0, 0, 0});
  PeelSettings settings{ScreenCorner::BottomLeft, false, Rgb{200, 30, 90}};
  settings.foldAngle = 40.0;
  settings.rollSize = 1.7;
  settings.seeThrough = 0.8;
  settings.light = 0.3;
  // Copied after the look controls are set, so the two settings differ only in the number of
  // workers.
  PeelSettings shared = settings;
  shared.rowWorkers = 3;
  PeelRenderer alone(from, to, backFitted, settings), pool(from, to, backFitted, shared);
  const HostFrame source = ToHostFrame(from), target = ToHostFrame(to);
  const HostFrame picture = ToHostFrame(backFitted);
  peel::PeelLook look;
  look.foldAngle = 40.0;
  look.rollSize = 1.7;
  look.seeThrough = 0.8;
  look.light = 0.3;
  // A raw pointer into `picture`, which must stay alive and unresized until the last render call
  // below.
  look.backPicture = picture.bits.data();
  for (const int32_t k : {0, 9, 17, 29}) {
    const float progress = FrameProgress(k, 30);
    peel::PeelRequest request{progress, false,
                              peel::CornerCode(ScreenCorner::BottomLeft,
                                               peel::RowOrder::bottomRowFirst),
                              {200, 30, 90}};
    HostFrame want = source;
    peel::RenderPeelLookRequest(request, look, source.bits.data(), target.bits.data(),
                                want.bits.data(), want.width, want.height, 3, want.stride);
    const Picture wanted = FromHostFrame(want);
    EXPECT_EQ(alone.Render(progress), wanted) << k;
    EXPECT_EQ(pool.Render(progress), wanted) << k;
  }
}

// Red reaches the red channel of the back: swapping the colour word's bytes
// would show as blue.
TEST(PeelRenderer, BackColourReachesTheSheetsBack) {
  const Picture from = BuiltInFrom(kWidth, kHeight);
  const Picture to = BuiltInTo(kWidth, kHeight);
  PeelRenderer red(from, to, PeelSettings{ScreenCorner::BottomRight, false, Rgb{255, 0, 0}});
  PeelRenderer black(from, to, PeelSettings{ScreenCorner::BottomRight, false, Rgb{0, 0, 0}});
  const Picture redFrame = red.Render(0.5f);
  const Picture blackFrame = black.Render(0.5f);
  int back = 0;
  for (size_t i = 0; i < redFrame.rgb.size(); i += 3) {
    // The two renderers differ only in back colour, so a pixel that differs between their frames
    // must show the sheet's back.
    if (std::memcmp(&redFrame.rgb[i], &blackFrame.rgb[i], 3) == 0) continue;
    ++back;
    EXPECT_GT(redFrame.rgb[i], 0);
    // Shading may change how strong the red is, but no green or blue from either picture may mix
    // in.
    EXPECT_EQ(redFrame.rgb[i + 1], 0);
    EXPECT_EQ(redFrame.rgb[i + 2], 0);
  }
  EXPECT_GT(back, 50);
}

// The built-in pictures must show a wrong corner, flipped rows or swapped red
// and blue at a glance: neither is symmetric, the outgoing one is warm and the
// incoming one cool.
TEST(BuiltInPictures, AreAsymmetricWarmAndCool) {
  const Picture from = BuiltInFrom(kWidth, kHeight);
  const Picture to = BuiltInTo(kWidth, kHeight);
  for (const Picture* p : {&from, &to}) {
    // Mirrored copies, one top to bottom and one left to right; a picture equal to either could
    // not reveal that flip in a rendered frame.
    Picture flippedRows(p->width, p->height), flippedColumns(p->width, p->height);
    for (int32_t row = 0; row < p->height; ++row) {
      for (int32_t column = 0; column < p->width; ++column) {
        std::memcpy(flippedRows.Pixel(p->height - 1 - row, column), p->Pixel(row, column), 3);
        std::memcpy(flippedColumns.Pixel(row, p->width - 1 - column), p->Pixel(row, column), 3);
      }
    }
    EXPECT_NE(*p, flippedRows);
    EXPECT_NE(*p, flippedColumns);
  }
  // Average of red minus blue per pixel: a pixel of 200, 100, 50 adds 150. The bytes are promoted
  // to int before subtracting, so bluer pixels count as negative. The division drops the fraction,
  // so an average of 50.9 becomes 50 and fails the check for more than 50.
  auto redMinusBlue = [](const Picture& p) {
    int64_t sum = 0;
    for (size_t i = 0; i < p.rgb.size(); i += 3) sum += p.rgb[i] - p.rgb[i + 2];
    return sum / (static_cast<int64_t>(p.width) * p.height);
  };
  EXPECT_GT(redMinusBlue(from), 50);
  EXPECT_LT(redMinusBlue(to), -50);
}

}  // namespace
}  // namespace peel_preview
