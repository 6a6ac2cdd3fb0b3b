// Hand-written rather than getopt_long: the messages must be one line that
// names the argument, and the parser must be callable again from tests.
#include "tools/peel_preview/preview_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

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
  if (!ParseWholeNumber(text, 2, kMaxFrames, frames)) {
    throw PreviewError("--frames must be a whole number from 2 to " + std::to_string(kMaxFrames) +
                       ", not '" + text + "'");
  }
  return frames;
}

void ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos ||
      !ParseWholeNumber(text.substr(0, x), 1, kMaxSide, width) ||
      !ParseWholeNumber(text.substr(x + 1), 1, kMaxSide, height)) {
    throw PreviewError("--size must be WxH with each side from 1 to " +
                       std::to_string(kMaxSide) + ", not '" + text + "'");
  }
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

Rgb ParseColour(const std::string& text) {
  const std::string digits = (!text.empty() && text[0] == '#') ? text.substr(1) : text;
  int value[6] = {};
  bool good = digits.size() == 6;
  for (size_t i = 0; good && i < 6; ++i) {
    value[i] = HexDigit(digits[i]);
    good = value[i] >= 0;
  }
  if (!good) throw PreviewError("--colour must be six hex digits RRGGBB, not '" + text + "'");
  return Rgb{static_cast<uint8_t>(value[0] * 16 + value[1]),
             static_cast<uint8_t>(value[2] * 16 + value[3]),
             static_cast<uint8_t>(value[4] * 16 + value[5])};
}

using ValueSetter = std::function<void(PreviewOptions&, const std::string&)>;
using FlagSetter = std::function<void(PreviewOptions&)>;

const std::map<std::string, ValueSetter>& ValueOptions() {
  static const std::map<std::string, ValueSetter> options = {
      {"--from", [](PreviewOptions& o, const std::string& v) { o.fromPath = v; }},
      {"--to", [](PreviewOptions& o, const std::string& v) { o.toPath = v; }},
      {"--corner", [](PreviewOptions& o, const std::string& v) { o.corner = ParseCorner(v); }},
      {"--colour", [](PreviewOptions& o, const std::string& v) { o.backColour = ParseColour(v); }},
      {"--frames", [](PreviewOptions& o, const std::string& v) { o.frames = ParseFrames(v); }},
      {"--size", [](PreviewOptions& o, const std::string& v) { ParseSize(v, o.width, o.height); }},
      {"--out", [](PreviewOptions& o, const std::string& v) { o.outDir = v; }},
  };
  return options;
}

const std::map<std::string, FlagSetter>& FlagOptions() {
  static const std::map<std::string, FlagSetter> options = {
      {"--reverse", [](PreviewOptions& o) { o.reverse = true; }},
      {"--quiet", [](PreviewOptions& o) { o.quiet = true; }},
      {"--help", [](PreviewOptions& o) { o.help = true; }},
  };
  return options;
}

}  // namespace

const char* CornerName(ScreenCorner corner) { return peel::ScreenCornerName(corner); }

PreviewOptions ParsePreviewOptions(const std::vector<std::string>& args) {
  PreviewOptions options;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (const auto flag = FlagOptions().find(arg); flag != FlagOptions().end()) {
      flag->second(options);
      continue;
    }
    const auto valued = ValueOptions().find(name);
    if (arg.rfind("--", 0) != 0 || valued == ValueOptions().end()) {
      throw PreviewError((arg.rfind("-", 0) == 0 ? "unknown option '" : "unexpected argument '") +
                         arg + "' (see --help)");
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      throw PreviewError(name + " needs a value (see --help)");
    }
    if (value.empty()) throw PreviewError(name + " needs a value (see --help)");
    valued->second(options, value);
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
         "  --colour RRGGBB  colour of the sheet's back (default ffffff)\n"
         "  --frames N       frames from progress 0 to 1, at least 2 (default 30)\n"
         "  --size WxH       frame size, up to 16384 a side; both pictures are resampled\n"
         "                   to it (default the size of --from, else of --to, else 640x360)\n"
         "  --out DIR        output folder, created if missing (default out)\n"
         "  --quiet          no progress bar and no summary\n"
         "  --help           this text\n"
         "\n"
         "Writes DIR/frame_000.png ..., DIR/contact_sheet.png (9 frames in a 3x3 grid) and,\n"
         "when ffmpeg is on PATH, DIR/preview.gif and DIR/preview.mp4. The first frame is\n"
         "the --from picture and the last the --to picture. Exit code 0 on success, 2 on\n"
         "any error, with one line on stderr.\n";
}

}  // namespace peel_preview
