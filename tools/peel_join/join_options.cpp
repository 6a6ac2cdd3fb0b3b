// peel-join's own options and wording; the shared parsers and loop are tools/cli's.
#include "tools/peel_join/join_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace peel_join {
namespace {

using peel_cli::ParseWholeNumber;

// Digits with at most one decimal point ("1", "0.5", ".25"); no sign, no exponent.
bool ParseDecimal(const std::string& text, double& value) {
  // "." has a point but no digits, so the loop below would let it through. The cap of 20
  // characters keeps the value finite.
  if (text.empty() || text.size() > 20 || text == ".") return false;
  int points = 0;
  // The characters are checked by hand because strtod alone also takes leading spaces, signs,
  // exponents, hexadecimal, "inf" and "nan".
  for (char ch : text) {
    if (ch == '.') {
      ++points;
    } else if (ch < '0' || ch > '9') {
      return false;
    }
  }
  // strtod would stop at a second point and read "1.2.3" as 1.2 without complaint.
  if (points > 1) return false;
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

// Zero is refused here, since ParseDecimal accepts "0"; a minus sign already failed there. Whether
// the time holds two frames is left to PlanJoin, which knows the frame rate.
double ParseDuration(const std::string& text) {
  double value = 0;
  if (!ParseDecimal(text, value) || !(value > 0) || value > kMaxDuration) {
    throw JoinError("--duration must be seconds above 0 and at most 3600 (e.g. 1 or 0.5), not '" +
                    text + "'");
  }
  return value;
}

// Keeps the order and the repeats, as entry i is the corner of join i when there are several. The
// loop body runs before it can return, so the list has at least one entry. Its length is checked
// in CheckWhole, once the clips are counted.
std::vector<peel::ScreenCorner> ParseCorners(const std::string& text) {
  std::vector<peel::ScreenCorner> corners;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // With "top-left,top-right" the first comma is at 8, giving text.substr(0, 8); the second
    // search finds none, and npos as the length takes the rest from 9.
    const std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
    peel::ScreenCorner corner = peel::ScreenCorner::BottomRight;
    if (!peel::ParseScreenCorner(name.c_str(), &corner)) {
      throw JoinError(std::string("--corner must be ") + peel::kScreenCornerChoices +
                      ", or a comma-separated list of them, not '" + text + "'");
    }
    corners.push_back(corner);
    if (comma == std::string::npos) return corners;
    // After a trailing comma this equals text.size(), which substr still accepts, so the empty
    // last piece goes to ParseScreenCorner like a name.
    start = comma + 1;
  }
}

double ParseShadow(const std::string& text) {
  double value = 0;
  if (!ParseDecimal(text, value) || value > 1) {
    throw JoinError("--shadow must be a number from 0 to 1 (e.g. 0.6), not '" + text + "'");
  }
  return value;
}

// A look control's number from lo to hi, or one line naming the option.
double ParseLookNumber(const char* option, const std::string& text, double lo, double hi) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Unlike ParseDecimal this takes what strtod takes, so "6e1" is 60. No number at all leaves
  // `end` at the start, and trailing text leaves it short of the terminator. The range is a
  // negated "inside" test so that NaN, for which both comparisons are false, is refused too.
  if (end == text.c_str() || *end != '\0' || !(value >= lo && value <= hi)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", lo, hi);
    throw JoinError(std::string(option) + " must be a number from " + range + ", not '" + text +
                    "'");
  }
  return value;
}

// A whole or decimal rate ("25", "29.97") or a fraction ("30000/1001").
void ParseFps(const std::string& text, int32_t& num, int32_t& den) {
  // The rate is kept as a fraction so that NTSC rates stay exact: "30000/1001" is stored as it is,
  // while "29.97" becomes 29970/1000, a slightly different rate. `value` carries the rate as a
  // double for the range test that both forms share.
  const size_t slash = text.find('/');
  double value = 0;
  bool good = false;
  if (slash != std::string::npos) {
    good = ParseWholeNumber(text.substr(0, slash), 1, 1000000, num) &&
           ParseWholeNumber(text.substr(slash + 1), 1, 1000000, den);
    // The division is made only when both parts parsed within 1 to 1000000, so den isn't zero.
    value = good ? static_cast<double>(num) / den : 0;
  } else if (ParseDecimal(text, value)) {
    // Three decimals are as fine as rates are written.
    num = static_cast<int32_t>(std::lround(value * 1000));
    den = 1000;
    // Text such as "0.0004" rounds to no thousandths at all.
    good = num > 0;
  }
  // The test is on the rate as typed, not on the rounded fraction: "0.9996" would round to
  // 1000/1000 but is refused as under 1.
  if (!good || !(value >= 1) || value > kMaxFps) {
    throw JoinError("--fps must be frames a second from 1 to 1000 (e.g. 25, 29.97 or 30000/1001), not '" +
                    text + "'");
  }
}

// The upper limit is the one --duration has. A photo too short for its joins is found later by
// PlanJoin: 3 seconds can't serve two joins of 2 seconds each.
double ParseStill(const std::string& text) {
  double value = 0;
  if (!ParseDecimal(text, value) || !(value > 0) || value > kMaxDuration) {
    throw JoinError("--still must be seconds above 0 and at most 3600 (e.g. 3 or 2.5), not '" +
                    text + "'");
  }
  return value;
}

// ColourSpace::Auto has no spelling here; it stays in force when the option isn't given. Matching
// is exact, so "BT709" is refused.
ColourSpace ParseColourSpace(const std::string& text) {
  if (text == "bt709") return ColourSpace::Bt709;
  if (text == "bt601") return ColourSpace::Bt601;
  throw JoinError("--colour-space must be bt709 or bt601, not '" + text + "'");
}

double ParseCrf(const std::string& text) {
  double value = 0;
  if (!ParseDecimal(text, value) || value > 51) {
    throw JoinError("--crf must be a number from 0 to 51, not '" + text + "'");
  }
  return value;
}

// ParsePreset's message spells out the same names by hand, so a change to this list has to be made
// there too.
constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string ParsePreset(const std::string& text) {
  for (const char* preset : kPresets) {
    if (text == preset) return text;
  }
  throw JoinError("--preset must be ultrafast, superfast, veryfast, faster, fast, medium, slow, "
                  "slower, veryslow or placebo, not '" + text + "'");
}

// Built on the first call and kept for later ones. A row written out here has the option's name,
// another spelling or "", words for its value, and a function that stores it. These functions
// capture nothing and write only into the JoinOptions they are handed, so nothing carries over
// between parses.
const peel_cli::OptionTable<JoinOptions>& Options() {
  static const peel_cli::OptionTable<JoinOptions> options = {
      {"--out", "", "a file name", [](JoinOptions& o, const std::string& v) { o.outPath = v; }},
      {"--duration", "", "seconds",
       [](JoinOptions& o, const std::string& v) { o.duration = ParseDuration(v); }},
      {"--corner", "", "a corner name",
       [](JoinOptions& o, const std::string& v) { o.corners = ParseCorners(v); }},
      peel_cli::ColourOption("--colour", "--color", &JoinOptions::backColour),
      peel_cli::FitOption(&JoinOptions::fit),
      peel_cli::ColourOption("--background", "", &JoinOptions::background),
      peel_cli::SizeOption(true, &JoinOptions::width, &JoinOptions::height),
      {"--fps", "", "a frame rate",
       [](JoinOptions& o, const std::string& v) { ParseFps(v, o.fpsNum, o.fpsDen); }},
      {"--colour-space", "--color-space", "a colour space",
       [](JoinOptions& o, const std::string& v) { o.colourSpace = ParseColourSpace(v); }},
      {"--still", "", "seconds",
       [](JoinOptions& o, const std::string& v) { o.still = ParseStill(v); }},
      {"--audio", "", "a file name", [](JoinOptions& o, const std::string& v) { o.audioPath = v; }},
      peel_cli::Flag("--audio-mix", &JoinOptions::audioMix),
      {"--crf", "", "a number", [](JoinOptions& o, const std::string& v) { o.crf = ParseCrf(v); }},
      {"--preset", "", "a preset name",
       [](JoinOptions& o, const std::string& v) { o.preset = ParsePreset(v); }},
      {"--shadow", "", "a number",
       [](JoinOptions& o, const std::string& v) { o.shadow = ParseShadow(v); }},
      {"--fold-angle", "", "a number", [](JoinOptions& o, const std::string& v) {
         // The bounds come from peel's constants, so the check and its message follow them; the 15
         // to 75 in UsageText is typed by hand.
         o.foldAngle = ParseLookNumber("--fold-angle", v, peel::kMinFoldAngle, peel::kMaxFoldAngle);
       }},
      {"--roll-size", "", "a number", [](JoinOptions& o, const std::string& v) {
         o.rollSize = ParseLookNumber("--roll-size", v, peel::kMinRollSize, peel::kMaxRollSize);
       }},
      {"--see-through", "", "a number", [](JoinOptions& o, const std::string& v) {
         o.seeThrough = ParseLookNumber("--see-through", v, 0.0, 1.0);
       }},
      {"--light", "", "a number", [](JoinOptions& o, const std::string& v) {
         o.light = ParseLookNumber("--light", v, 0.0, 1.0);
       }},
      peel_cli::WorkersOption(&JoinOptions::workers),
      peel_cli::Flag("--reverse", &JoinOptions::reverse),
      peel_cli::Flag("--exact", &JoinOptions::smooth, false),
      peel_cli::Flag("--quiet", &JoinOptions::quiet),
  };
  return options;
}

// These rules involve several arguments, so they are tested after the last one is read, and the
// order on the command line doesn't matter. The first rule broken is the one reported.
void CheckWhole(const JoinOptions& options) {
  if (options.clips.size() < 2) {
    throw JoinError("give at least two clips to join (see --help)");
  }
  if (options.outPath.empty()) throw JoinError("give the output file with --out FILE (see --help)");
  if (options.audioMix && options.audioPath.empty()) {
    throw JoinError("--audio-mix mixes the --audio FILE with the clips' sound: give --audio FILE");
  }
  // The count can't wrap below zero, because fewer than two clips were refused above.
  const size_t joins = options.clips.size() - 1;
  // Four clips make three joins, so one corner or three are accepted and two are refused.
  if (options.corners.size() != 1 && options.corners.size() != joins) {
    throw JoinError("--corner lists " + std::to_string(options.corners.size()) +
                    " corners for " + std::to_string(joins) + " joins: give one, or one a join");
  }
}

}  // namespace

// The braces fill PeelLook's first two members by position and so rely on their order; the rest
// are set by name.
peel::PeelLook LookOf(const JoinOptions& options) {
  peel::PeelLook look{options.smooth, options.shadow};
  look.foldAngle = options.foldAngle;
  look.rollSize = options.rollSize;
  look.seeThrough = options.seeThrough;
  look.light = options.light;
  return look;
}

// A single corner serves every join whatever the index. A longer list relies on CheckWhole having
// matched it to the joins; at() throws on an index beyond it.
peel::ScreenCorner CornerOfJoin(const JoinOptions& options, size_t join) {
  return options.corners.size() == 1 ? options.corners[0] : options.corners.at(join);
}

JoinOptions ParseJoinOptions(const std::vector<std::string>& args) {
  JoinOptions options;
  // Help is looked for before anything is parsed, so it works beside bad arguments. The options
  // returned then hold no clips and haven't passed CheckWhole, so the caller must look at `help`
  // first.
  if (peel_cli::AsksForHelp(args)) {
    options.help = true;
    return options;
  }
  const auto addClip = [&options](const std::string& clip) { options.clips.push_back(clip); };
  // The names given are needed because a shadow of 0.6 doesn't tell whether it was asked for or is
  // the default. As the rule below runs after parsing, "--exact --shadow 0.4" and "--shadow 0.4
  // --exact" both keep 0.4.
  const std::set<std::string> given = peel_cli::ParseArguments(Options(), args, options, addClip);
  // --exact alone is the Windows module's frames, which have no shadow.
  if (given.count("--exact") && !given.count("--shadow")) options.shadow = 0;
  CheckWhole(options);
  return options;
}

// The defaults and limits in this text are typed copies of those in JoinOptions and the parsers,
// such as 3600 for kMaxDuration, and have to be changed together with them.
std::string UsageText() {
  return "Usage: peel-join [options] CLIP1 CLIP2 [CLIP3 ...] --out FILE\n"
         "Joins video clips one after another with a page peel at each join: the last\n"
         "D seconds of each clip overlap the first D seconds of the next. Photos are\n"
         "clips too: peel-join --still 4 *.jpg --audio song.mp3 --out holiday.mp4\n"
         "\n"
         "  --out FILE       the joined video: .mp4 (index at the front), .mkv, .mov\n"
         "  --duration D     seconds of each join, above 0 and at most 3600, fractions\n"
         "                   allowed (default 1); at least two frames at the frame rate\n"
         "  --corner NAMES   bottom-right (default), bottom-left, top-right or top-left;\n"
         "                   one for every join, or a comma-separated list, one a join\n"
         "  --reverse        the incoming clip rolls down over the outgoing one\n"
         "  --colour RRGGBB  colour of the sheet's back (default ffffff); also --color\n"
         "  --exact          the Windows module's exact frames: hard edges and no\n"
         "                   shadow; without it, smooth (anti-aliased) edges and a\n"
         "                   shadow, as the editors draw by default\n"
         "  --shadow X       darkness of the shadow under the lifted sheet, 0 (none)\n"
         "                   to 1 (default 0.6; 0 with --exact, unless given)\n"
         "  --fold-angle D   the fold's angle from the frame's side, 15 to 75 degrees\n"
         "                   (default 60)\n"
         "  --roll-size X    the roll's size, 0.25 to 3 times the usual (default 1)\n"
         "  --see-through X  the sheet's back: 0 (default) its colour, 1 the outgoing\n"
         "                   clip seen through the sheet, between them a blend\n"
         "  --light X        the roll's shading, 1 (default, black edges) to 0 (flat)\n"
         "  --fit MODE       how a clip of another shape fills the frame: contain\n"
         "                   (default; whole, centred, with bars), cover (fills it,\n"
         "                   centred, cropped) or stretch\n"
         "  --background RRGGBB  bars, and under transparent pixels (default 000000)\n"
         "  --size WxH       frame size, even sides from 2 to 16384 (default the first\n"
         "                   clip's, its odd sides one less)\n"
         "  --fps N          frame rate from 1 to 1000, e.g. 25, 29.97, 30000/1001\n"
         "                   (default the first clip's, the nearest standard rate when\n"
         "                   it varies); clips of other or variable rates are resampled\n"
         "  --colour-space C bt709 or bt601, the output's colours (default by size:\n"
         "                   bt709 from 1280 wide or above 576 rows); also --color-space\n"
         "  --still S        seconds a photo (PNG, JPEG, WebP ...) given as a clip is\n"
         "                   shown, fractions allowed (default 3)\n"
         "  --audio FILE     one soundtrack under the whole video instead of the clips'\n"
         "                   sound, cut to the video and faded out over its last second\n"
         "  --audio-mix      with --audio: mixed with the clips' sound, each at half\n"
         "  --crf N          libx264 quality, 0 to 51, lower is better (default 23)\n"
         "  --preset NAME    libx264 speed, ultrafast ... placebo (default medium)\n"
         "  --workers N      threads that share each peel frame's rows, 0 to 64;\n"
         "                   0 (default) automatic\n"
         "  --quiet          no progress bar\n"
         "  -h, --help       this text\n"
         "  --version        the version\n"
         "\n"
         "Video is H.264 (yuv420p, limited range, tagged with its colour space; every\n"
         "clip converted into it, HDR tone-mapped); audio is AAC at the first clip's\n"
         "sample rate (or the soundtrack's) when there is any (a clip without audio is\n"
         "silent there), crossfaded over each join. Damaged or cut clips are joined as\n"
         "far as they decode (a line on stderr says so). Rotated and mirrored clips are\n"
         "shown as players show them. The length is the sum of the clips minus D for\n"
         "each join. The file is written under a temporary name and renamed when\n"
         "complete. Each option may be given once. Exit code 0 on success, 2 on any\n"
         "error, with one line on stderr.\n";
}

}  // namespace peel_join
