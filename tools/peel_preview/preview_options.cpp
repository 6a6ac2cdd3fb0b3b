// Hand-written rather than getopt_long: the messages must be one line that
// names the argument, and the parser must be callable again from tests.
#include "tools/peel_preview/preview_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>

namespace peel_preview {
namespace {

ScreenCorner ParseCorner(const std::string& text) {
  ScreenCorner corner = ScreenCorner::BottomRight;
  if (peel::ParseScreenCorner(text.c_str(), &corner)) return corner;
  throw PreviewError(std::string("--corner must be ") + peel::kScreenCornerChoices + ", not '" +
                     text + "'");
}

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

int32_t ParseFrames(const std::string& text) {
  int32_t frames = 0;
  if (!ParseWholeNumber(text, kMinFrames, kMaxFrames, frames)) {
    throw PreviewError("--frames must be a whole number from " + std::to_string(kMinFrames) +
                       " to " + std::to_string(kMaxFrames) + ", not '" + text + "'");
  }
  return frames;
}

double ParseShadow(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
    throw PreviewError("--shadow takes a number from 0 to 1, not '" + text + "'");
  }
  return value;
}

int32_t ParseWorkers(const std::string& text) {
  int32_t workers = 0;
  if (!ParseWholeNumber(text, 0, kMaxWorkers, workers)) {
    throw PreviewError("--workers must be a whole number from 0 to " +
                       std::to_string(kMaxWorkers) + ", not '" + text + "'");
  }
  return workers;
}

void ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseWholeNumber(text.substr(0, x), 1, kMaxSide, width) ||
      !ParseWholeNumber(text.substr(x + 1), 1, kMaxSide, height)) {
    throw PreviewError("--size must be WxH with each side from 1 to " + std::to_string(kMaxSide) +
                       ", not '" + text + "'");
  }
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
  if (!good) throw PreviewError(option + " must be six hex digits RRGGBB, not '" + text + "'");
  return Rgb{static_cast<uint8_t>(value[0] * 16 + value[1]),
             static_cast<uint8_t>(value[2] * 16 + value[3]),
             static_cast<uint8_t>(value[4] * 16 + value[5])};
}

struct FitEntry {
  FitMode fit;
  const char* name;
};

constexpr FitEntry kFits[] = {
    {FitMode::Contain, "contain"},
    {FitMode::Cover, "cover"},
    {FitMode::Stretch, "stretch"},
};

FitMode ParseFit(const std::string& text) {
  for (const FitEntry& e : kFits) {
    if (text == e.name) return e.fit;
  }
  throw PreviewError("--fit must be contain, cover or stretch, not '" + text + "'");
}

using Setter = std::function<void(PreviewOptions&, const std::string&)>;

// One entry per option; `value` names what a valued option takes ("" for a flag).
struct OptionEntry {
  const char* name;
  const char* alias;
  const char* value;
  Setter set;
};

const std::vector<OptionEntry>& Options() {
  static const std::vector<OptionEntry> options = {
      {"--from", "", "a file name",
       [](PreviewOptions& o, const std::string& v) { o.fromPath = v; }},
      {"--to", "", "a file name", [](PreviewOptions& o, const std::string& v) { o.toPath = v; }},
      {"--corner", "", "a corner name",
       [](PreviewOptions& o, const std::string& v) { o.corner = ParseCorner(v); }},
      {"--colour", "--color", "a colour RRGGBB",
       [](PreviewOptions& o, const std::string& v) { o.backColour = ParseColour("--colour", v); }},
      {"--frames", "", "a number",
       [](PreviewOptions& o, const std::string& v) { o.frames = ParseFrames(v); }},
      {"--workers", "", "a number",
       [](PreviewOptions& o, const std::string& v) { o.workers = ParseWorkers(v); }},
      {"--size", "", "a size WxH",
       [](PreviewOptions& o, const std::string& v) { ParseSize(v, o.width, o.height); }},
      {"--fit", "", "a fit mode",
       [](PreviewOptions& o, const std::string& v) { o.fit = ParseFit(v); }},
      {"--background", "", "a colour RRGGBB",
       [](PreviewOptions& o, const std::string& v) {
         o.background = ParseColour("--background", v);
       }},
      {"--out", "", "a folder name", [](PreviewOptions& o, const std::string& v) { o.outDir = v; }},
      {"--reverse", "", "", [](PreviewOptions& o, const std::string&) { o.reverse = true; }},
      {"--smooth", "", "", [](PreviewOptions& o, const std::string&) { o.smooth = true; }},
      {"--shadow", "", "a number from 0 to 1",
       [](PreviewOptions& o, const std::string& v) { o.shadow = ParseShadow(v); }},
      {"--quiet", "", "", [](PreviewOptions& o, const std::string&) { o.quiet = true; }},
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
// not itself be an option (so "--from --out x" names --from, not 'x').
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
    throw PreviewError(std::string(option.name) + " needs " + option.value + " (see --help)");
  }
  return value;
}

}  // namespace

const char* FitName(FitMode fit) {
  for (const FitEntry& e : kFits) {
    if (e.fit == fit) return e.name;
  }
  return "?";
}

const char* CornerName(ScreenCorner corner) { return peel::ScreenCornerName(corner); }

PreviewOptions ParsePreviewOptions(const std::vector<std::string>& args) {
  PreviewOptions options;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
  }
  std::set<const OptionEntry*> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string name = arg.substr(0, arg.find('='));
    const OptionEntry* option = arg.rfind("--", 0) == 0 ? FindOption(name) : nullptr;
    if (!option || (!*option->value && name != arg)) {
      throw PreviewError((arg.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") +
                         arg + "' (see --help)");
    }
    if (!given.insert(option).second) {
      const std::string same =
          name == option->name ? "" : " (the same as " + std::string(option->name) + ")";
      throw PreviewError(name + same + " is given more than once");
    }
    option->set(options, *option->value ? TakeValue(*option, args, i) : std::string());
  }
  return options;
}

std::string UsageText() {
  return "usage: peel-preview [options]\n"
         "Renders the page peel from one picture to another, frame by frame, through the\n"
         "effect's per-frame entry, and writes the pictures into a folder.\n"
         "\n"
         "  --from FILE      outgoing picture (PNG, JPEG, BMP, ...); default a built-in one\n"
         "  --to FILE        incoming picture; default a built-in one\n"
         "  --corner NAME    bottom-right (default), bottom-left, top-right or top-left\n"
         "  --reverse        the incoming picture rolls down over the outgoing one\n"
         "  --colour RRGGBB  colour of the sheet's back (default ffffff); also --color\n"
         "  --smooth         smooth (anti-aliased) edges, as the Linux plug-in draws by\n"
         "                   default; without it, the Windows module's exact frames\n"
         "  --shadow X       the lifted sheet's shadow, 0 (default, none) to 1 (darkest)\n"
         "  --frames N       frames from progress 0 to 1, from 2 to 100000 (default 30)\n"
         "  --workers N      threads that share each frame's rows, 0 to 64; 0 (default)\n"
         "                   automatic: 1 while frames render side by side, else as the\n"
         "                   plug-in's automatic; N > 1 renders fewer frames side by side\n"
         "  --size WxH       frame size, each side from 1 to 16384 (default the size of\n"
         "                   --from, else of --to, else 640x360)\n"
         "  --fit MODE       how a picture of another shape fills the frame: contain\n"
         "                   (default; whole, centred, with bars), cover (fills it,\n"
         "                   centred, cropped) or stretch\n"
         "  --background RRGGBB  bars, transparent pixels and video padding (default 000000)\n"
         "  --out DIR        output folder, created if missing (default out)\n"
         "  --quiet          no progress bar and no summary\n"
         "  --help           this text\n"
         "\n"
         "Writes DIR/frame_000.png ... (removing frame_*.png of an earlier run that this\n"
         "one does not replace), DIR/contact_sheet.png (9 frames in a 3x3 grid, tiles at\n"
         "most 640 a side) and, when ffmpeg is on PATH, DIR/preview.gif (at most 800\n"
         "wide) and DIR/preview.mp4 (libx264; at most 4096 on the long side, even sides).\n"
         "The first frame is the --from picture and the last the --to picture, each\n"
         "turned as its EXIF orientation tag says (JPEG and PNG photos). Each\n"
         "option may be given once. Exit code 0 on success, 2 on any error, with one\n"
         "line on stderr.\n";
}

}  // namespace peel_preview
