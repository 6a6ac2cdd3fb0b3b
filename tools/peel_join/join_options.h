// join_options.h - the command line of peel-join.
//
//   JoinOptions o = ParseJoinOptions({"a.mp4", "b.mov", "--out", "ab.mp4", "--corner", "top-left"});
//
// Arguments come without the program name. A bad argument (unknown, repeated,
// missing its value, out of range) throws JoinError with a one-line message
// that names it. --help sets `help` and nothing else is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peel/peel_look.h"
#include "peel/screen_corner.h"
#include "tools/cli/command_line.h"

namespace peel_join {

// Any failure the tool reports: one line, no trailing newline.
using JoinError = peel_cli::CliError;

using peel_cli::FitMode;  // how a clip of another shape fills the frame, as in peel-preview
using peel_cli::kMaxSide;
using peel_cli::Rgb;

constexpr double kMaxDuration = 3600;
constexpr double kMaxFps = 1000;

// The output's colour standard: by its size (BT.709 from 1280 wide or above
// 576 rows, BT.601 below), or as asked.
enum class ColourSpace { Auto, Bt709, Bt601 };

struct JoinOptions {
  std::vector<std::string> clips;         // at least two
  std::string outPath;                    // required
  double duration = 1.0;                  // seconds of each overlap
  std::vector<peel::ScreenCorner> corners{peel::ScreenCorner::BottomRight};  // one, or one a join
  bool reverse = false;
  bool smooth = true;                    // --exact: the Windows module's frames
  double shadow = peel::kDefaultShadow;  // 0 none .. 1 darkest; 0 with --exact alone
  double foldAngle = peel::kDefaultFoldAngle;  // the look controls (peel_look.h)
  double rollSize = 1.0;
  double seeThrough = 0.0;  // the outgoing clip seen through the sheet's back
  double light = 1.0;
  Rgb backColour{255, 255, 255};
  FitMode fit = FitMode::Contain;
  Rgb background{0, 0, 0};
  int32_t width = 0;  // 0: the first clip's (see UsageText)
  int32_t height = 0;
  ColourSpace colourSpace = ColourSpace::Auto;
  double still = 3;        // seconds a still picture given as a clip is shown
  std::string audioPath;   // "": the clips' sound; else this soundtrack under the whole video
  bool audioMix = false;   // the soundtrack mixed with the clips' sound
  int32_t fpsNum = 0;  // 0: the first clip's rate
  int32_t fpsDen = 1;
  double crf = 23;
  std::string preset = "medium";
  int32_t workers = 0;  // threads per frame's rows; 0 automatic
  bool quiet = false;
  bool help = false;
};

JoinOptions ParseJoinOptions(const std::vector<std::string>& args);

// The look the frames are drawn in: the edges and the shadow.
peel::PeelLook LookOf(const JoinOptions& options);

// The corner of join `join` (0: between the first and second clip).
peel::ScreenCorner CornerOfJoin(const JoinOptions& options, size_t join);

std::string UsageText();

}  // namespace peel_join
