// preview_options.h - the command line of peel-preview.
//
//   PreviewOptions o = ParsePreviewOptions({"--corner", "top-left", "--frames", "12"});
//
// Arguments come without the program name. A bad argument (unknown, repeated,
// missing its value, out of range) throws PreviewError with a one-line message
// that names it. --help sets `help` and nothing else is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peel/screen_corner.h"
#include "tools/cli/command_line.h"

namespace peel_preview {

// Any failure the tool reports: one line, no trailing newline.
using PreviewError = peel_cli::CliError;

// The peeled corner as seen on screen.
using peel::ScreenCorner;

using peel_cli::FitMode;  // how a picture of another shape fills the frame
using peel_cli::FitName;
using peel_cli::kMaxSide;
using peel_cli::Rgb;

constexpr int32_t kMinFrames = 2;
constexpr int32_t kMaxFrames = 100000;

struct PreviewOptions {
  std::string fromPath;  // empty: the built-in outgoing picture
  std::string toPath;    // empty: the built-in incoming picture
  ScreenCorner corner = ScreenCorner::BottomRight;
  bool reverse = false;
  bool smooth = false;  // the smooth renderer instead of the host's exact frames
  double shadow = 0.0;  // the lifted sheet's shadow, 0 (none, the host's frames) to 1
  // The look controls; the defaults are the host's frames.
  double foldAngle = 60.0;  // degrees, 15 to 75
  double rollSize = 1.0;    // 0.25 to 3
  double seeThrough = 0.0;  // 0 the back colour .. 1 the back picture
  std::string backPath;     // empty: the --from picture seen through the sheet
  double light = 1.0;       // 1 the usual shading .. 0 flat
  Rgb backColour{255, 255, 255};
  FitMode fit = FitMode::Contain;
  Rgb background{0, 0, 0};  // bars, under transparent pixels, and video padding
  int32_t frames = 30;
  int32_t workers = 0;   // threads per frame's rows; 0: automatic (see UsageText)
  int32_t width = 0;     // 0: from the pictures (see UsageText)
  int32_t height = 0;
  std::string outDir = "out";
  bool quiet = false;
  bool help = false;
};

PreviewOptions ParsePreviewOptions(const std::vector<std::string>& args);

const char* CornerName(ScreenCorner corner);

std::string UsageText();

}  // namespace peel_preview
