// Hand-written rather than getopt_long: the messages must be one line that
// names the argument, and the parser must be callable again from tests.
#include "tools/peel_join/join_options.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>

namespace peel_join {
namespace {

// A plain decimal number in [low, high]; false for anything else.
bool ParseWholeNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// Digits with at most one decimal point ("1", "0.5", ".25"); no sign, no exponent.
bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.size() > 20 || text == ".") return false;
  int points = 0;
  for (char ch : text) {
    if (ch == '.') {
      ++points;
    } else if (ch < '0' || ch > '9') {
      return false;
    }
  }
  if (points > 1) return false;
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

double ParseDuration(const std::string& text) {
  double value = 0;
  if (!ParseDecimal(text, value) || !(value > 0) || value > kMaxDuration) {
    throw JoinError("--duration must be seconds above 0 and at most 3600 (e.g. 1 or 0.5), not '" +
                    text + "'");
  }
  return value;
}

std::vector<peel::ScreenCorner> ParseCorners(const std::string& text) {
  std::vector<peel::ScreenCorner> corners;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string name = text.substr(start, comma == std::string::npos ? comma : comma - start);
    peel::ScreenCorner corner = peel::ScreenCorner::BottomRight;
    if (!peel::ParseScreenCorner(name.c_str(), &corner)) {
      throw JoinError(std::string("--corner must be ") + peel::kScreenCornerChoices +
                      ", or a comma-separated list of them, not '" + text + "'");
    }
    corners.push_back(corner);
    if (comma == std::string::npos) return corners;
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

int32_t ParseWorkers(const std::string& text) {
  int32_t workers = 0;
  if (!ParseWholeNumber(text, 0, kMaxWorkers, workers)) {
    throw JoinError("--workers must be a whole number from 0 to " + std::to_string(kMaxWorkers) +
                    ", not '" + text + "'");
  }
  return workers;
}

void ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseWholeNumber(text.substr(0, x), 2, kMaxSide, width) ||
      !ParseWholeNumber(text.substr(x + 1), 2, kMaxSide, height) || width % 2 || height % 2) {
    throw JoinError("--size must be WxH with even sides from 2 to " + std::to_string(kMaxSide) +
                    ", not '" + text + "'");
  }
}

// A whole or decimal rate ("25", "29.97") or a fraction ("30000/1001").
void ParseFps(const std::string& text, int32_t& num, int32_t& den) {
  const size_t slash = text.find('/');
  double value = 0;
  bool good = false;
  if (slash != std::string::npos) {
    good = ParseWholeNumber(text.substr(0, slash), 1, 1000000, num) &&
           ParseWholeNumber(text.substr(slash + 1), 1, 1000000, den);
    value = good ? static_cast<double>(num) / den : 0;
  } else if (ParseDecimal(text, value)) {
    // Three decimals are as fine as rates are written.
    num = static_cast<int32_t>(std::lround(value * 1000));
    den = 1000;
    good = num > 0;
  }
  if (!good || !(value >= 1) || value > kMaxFps) {
    throw JoinError("--fps must be frames a second from 1 to 1000 (e.g. 25, 29.97 or 30000/1001), not '" +
                    text + "'");
  }
}

double ParseCrf(const std::string& text) {
  double value = 0;
  if (!ParseDecimal(text, value) || value > 51) {
    throw JoinError("--crf must be a number from 0 to 51, not '" + text + "'");
  }
  return value;
}

constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string ParsePreset(const std::string& text) {
  for (const char* preset : kPresets) {
    if (text == preset) return text;
  }
  throw JoinError("--preset must be ultrafast, superfast, veryfast, faster, fast, medium, slow, "
                  "slower, veryslow or placebo, not '" + text + "'");
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

Rgb ParseColour(const std::string& option, const std::string& text) {
  const std::string digits = (!text.empty() && text[0] == '#') ? text.substr(1) : text;
  int value[6] = {};
  bool good = digits.size() == 6;
  for (size_t i = 0; good && i < 6; ++i) {
    value[i] = HexDigit(digits[i]);
    good = value[i] >= 0;
  }
  if (!good) throw JoinError(option + " must be six hex digits RRGGBB, not '" + text + "'");
  return Rgb{static_cast<uint8_t>(value[0] * 16 + value[1]),
             static_cast<uint8_t>(value[2] * 16 + value[3]),
             static_cast<uint8_t>(value[4] * 16 + value[5])};
}

FitMode ParseFit(const std::string& text) {
  if (text == "contain") return FitMode::Contain;
  if (text == "cover") return FitMode::Cover;
  if (text == "stretch") return FitMode::Stretch;
  throw JoinError("--fit must be contain, cover or stretch, not '" + text + "'");
}

using Setter = std::function<void(JoinOptions&, const std::string&)>;

// One entry per option; `value` names what a valued option takes ("" for a flag).
struct OptionEntry {
  const char* name;
  const char* alias;
  const char* value;
  Setter set;
};

const std::vector<OptionEntry>& Options() {
  static const std::vector<OptionEntry> options = {
      {"--out", "", "a file name", [](JoinOptions& o, const std::string& v) { o.outPath = v; }},
      {"--duration", "", "seconds",
       [](JoinOptions& o, const std::string& v) { o.duration = ParseDuration(v); }},
      {"--corner", "", "a corner name",
       [](JoinOptions& o, const std::string& v) { o.corners = ParseCorners(v); }},
      {"--colour", "--color", "a colour RRGGBB",
       [](JoinOptions& o, const std::string& v) { o.backColour = ParseColour("--colour", v); }},
      {"--fit", "", "a fit mode", [](JoinOptions& o, const std::string& v) { o.fit = ParseFit(v); }},
      {"--background", "", "a colour RRGGBB",
       [](JoinOptions& o, const std::string& v) { o.background = ParseColour("--background", v); }},
      {"--size", "", "a size WxH",
       [](JoinOptions& o, const std::string& v) { ParseSize(v, o.width, o.height); }},
      {"--fps", "", "a frame rate",
       [](JoinOptions& o, const std::string& v) { ParseFps(v, o.fpsNum, o.fpsDen); }},
      {"--crf", "", "a number", [](JoinOptions& o, const std::string& v) { o.crf = ParseCrf(v); }},
      {"--preset", "", "a preset name",
       [](JoinOptions& o, const std::string& v) { o.preset = ParsePreset(v); }},
      {"--shadow", "", "a number",
       [](JoinOptions& o, const std::string& v) { o.shadow = ParseShadow(v); }},
      {"--workers", "", "a number",
       [](JoinOptions& o, const std::string& v) { o.workers = ParseWorkers(v); }},
      {"--reverse", "", "", [](JoinOptions& o, const std::string&) { o.reverse = true; }},
      {"--exact", "", "", [](JoinOptions& o, const std::string&) { o.smooth = false; }},
      {"--quiet", "", "", [](JoinOptions& o, const std::string&) { o.quiet = true; }},
  };
  return options;
}

const OptionEntry* FindOption(const std::string& name) {
  for (const OptionEntry& e : Options()) {
    if (name == e.name || name == e.alias) return &e;
  }
  return nullptr;
}

// What the option at args[i] takes: after '=', else the next argument, which must
// not itself be an option (so "--out --quiet" names --out, not '--quiet').
std::string TakeValue(const OptionEntry& option, const std::vector<std::string>& args, size_t& i) {
  const std::string& arg = args[i];
  const size_t equals = arg.find('=');
  std::string value;
  if (equals != std::string::npos) {
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
    value = args[++i];
  }
  if (value.empty()) {
    throw JoinError(std::string(option.name) + " needs " + option.value + " (see --help)");
  }
  return value;
}

void CheckWhole(const JoinOptions& options) {
  if (options.clips.size() < 2) {
    throw JoinError("give at least two clips to join (see --help)");
  }
  if (options.outPath.empty()) throw JoinError("give the output file with --out FILE (see --help)");
  const size_t joins = options.clips.size() - 1;
  if (options.corners.size() != 1 && options.corners.size() != joins) {
    throw JoinError("--corner lists " + std::to_string(options.corners.size()) +
                    " corners for " + std::to_string(joins) + " joins: give one, or one a join");
  }
}

}  // namespace

peel::PeelLook LookOf(const JoinOptions& options) {
  return peel::PeelLook{options.smooth, options.shadow};
}

peel::ScreenCorner CornerOfJoin(const JoinOptions& options, size_t join) {
  return options.corners.size() == 1 ? options.corners[0] : options.corners.at(join);
}

JoinOptions ParseJoinOptions(const std::vector<std::string>& args) {
  JoinOptions options;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
  }
  std::set<const OptionEntry*> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      options.clips.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    const OptionEntry* option = arg.rfind("--", 0) == 0 ? FindOption(name) : nullptr;
    if (!option || (!*option->value && name != arg)) {
      throw JoinError("unknown option '" + arg + "' (see --help)");
    }
    if (!given.insert(option).second) {
      const std::string same =
          name == option->name ? "" : " (the same as " + std::string(option->name) + ")";
      throw JoinError(name + same + " is given more than once");
    }
    option->set(options, *option->value ? TakeValue(*option, args, i) : std::string());
  }
  // --exact alone is the Windows module's frames, which have no shadow.
  if (given.count(FindOption("--exact")) && !given.count(FindOption("--shadow"))) {
    options.shadow = 0;
  }
  CheckWhole(options);
  return options;
}

std::string UsageText() {
  return "usage: peel-join [options] CLIP1 CLIP2 [CLIP3 ...] --out FILE\n"
         "Joins video clips one after another with a page peel at each join: the last\n"
         "D seconds of each clip overlap the first D seconds of the next.\n"
         "\n"
         "  --out FILE       the joined video: .mp4 (index at the front), .mkv, .mov\n"
         "  --duration D     seconds of each join, fractions allowed (default 1)\n"
         "  --corner NAMES   bottom-right (default), bottom-left, top-right or top-left;\n"
         "                   one for every join, or a comma-separated list, one a join\n"
         "  --reverse        the incoming clip rolls down over the outgoing one\n"
         "  --colour RRGGBB  colour of the sheet's back (default ffffff); also --color\n"
         "  --exact          the Windows module's exact frames: hard edges and no\n"
         "                   shadow; without it, smooth (anti-aliased) edges and a\n"
         "                   shadow, as the editors draw by default\n"
         "  --shadow X       darkness of the shadow under the lifted sheet, 0 (none)\n"
         "                   to 1 (default 0.6; 0 with --exact, unless given)\n"
         "  --fit MODE       how a clip of another shape fills the frame: contain\n"
         "                   (default; whole, centred, with bars), cover (fills it,\n"
         "                   centred, cropped) or stretch\n"
         "  --background RRGGBB  bars, and under transparent pixels (default 000000)\n"
         "  --size WxH       frame size, even sides (default the first clip's)\n"
         "  --fps N          frame rate, e.g. 25, 29.97, 30000/1001 (default the first\n"
         "                   clip's); clips of other or variable rates are resampled\n"
         "  --crf N          libx264 quality, 0 to 51, lower is better (default 23)\n"
         "  --preset NAME    libx264 speed, ultrafast ... placebo (default medium)\n"
         "  --workers N      threads that share each peel frame's rows, 0 to 64;\n"
         "                   0 (default) automatic\n"
         "  --quiet          no progress bar\n"
         "  --help           this text\n"
         "\n"
         "Video is H.264 (yuv420p); audio is AAC at the first clip's sample rate when\n"
         "any clip has audio (a clip without audio is silent there), crossfaded over\n"
         "each join. Rotated clips are turned upright. The length is the sum of the\n"
         "clips minus D for each join. The file is written under a temporary name and\n"
         "renamed when complete. Each option may be given once. Exit code 0 on\n"
         "success, 2 on any error, with one line on stderr.\n";
}

}  // namespace peel_join
