// peel-preview's own options and wording; the shared parsers and loop are tools/cli's.
#include "tools/peel_preview/preview_options.h"

#include <cstdlib>

namespace peel_preview {
namespace {

using peel_cli::ParseWholeNumber;

// The starting value of corner is only a place for the parser to write to; it is returned only
// after the parser reports success, so a bad name cannot pass as bottom-right.
ScreenCorner ParseCorner(const std::string& text) {
  ScreenCorner corner = ScreenCorner::BottomRight;
  if (peel::ParseScreenCorner(text.c_str(), &corner)) return corner;
  throw PreviewError(std::string("--corner must be ") + peel::kScreenCornerChoices + ", not '" +
                     text + "'");
}

// The same two constants feed the check and the message, so they cannot disagree. Two is the least
// that holds both a first frame (the --from picture) and a last one (the --to picture).
int32_t ParseFrames(const std::string& text) {
  int32_t frames = 0;
  if (!ParseWholeNumber(text, kMinFrames, kMaxFrames, frames)) {
    throw PreviewError("--frames must be a whole number from " + std::to_string(kMinFrames) +
                       " to " + std::to_string(kMaxFrames) + ", not '" + text + "'");
  }
  return frames;
}

// A number from lo to hi, or one line naming the option.
double ParseNumber(const char* option, const std::string& text, double lo, double hi,
                   const char* range) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Three refusals: nothing was read (an empty text or "abc"), something follows the number
  // ("0.5x"), or the value is out of range. The range test is written as a negated "inside"
  // because comparisons with NaN are false: "nan" parses, fails the inner test and is refused,
  // while value < lo || value > hi would let it through.
  if (end == text.c_str() || *end != '\0' || !(value >= lo && value <= hi)) {
    // The message prints range as given; nothing ties that wording to lo and hi, so callers must
    // keep them in step.
    throw PreviewError(std::string(option) + " takes a number from " + range + ", not '" + text +
                       "'");
  }
  return value;
}

double ParseShadow(const std::string& text) {
  return ParseNumber("--shadow", text, 0.0, 1.0, "0 to 1");
}

// Each row joins an option to the code that stores its value. The table is built on the first call
// and kept; its setters capture nothing, so no state passes from one parse to the next. Where a
// setter parses first, a bad value throws before the field is assigned.
const peel_cli::OptionTable<PreviewOptions>& Options() {
  static const peel_cli::OptionTable<PreviewOptions> options = {
      {"--from", "", "a file name",
       [](PreviewOptions& o, const std::string& v) { o.fromPath = v; }},
      {"--to", "", "a file name", [](PreviewOptions& o, const std::string& v) { o.toPath = v; }},
      {"--corner", "", "a corner name",
       [](PreviewOptions& o, const std::string& v) { o.corner = ParseCorner(v); }},
      peel_cli::ColourOption("--colour", "--color", &PreviewOptions::backColour),
      {"--frames", "", "a number",
       [](PreviewOptions& o, const std::string& v) { o.frames = ParseFrames(v); }},
      peel_cli::WorkersOption(&PreviewOptions::workers),
      peel_cli::SizeOption(false, &PreviewOptions::width, &PreviewOptions::height),
      peel_cli::FitOption(&PreviewOptions::fit),
      peel_cli::ColourOption("--background", "", &PreviewOptions::background),
      {"--out", "", "a folder name", [](PreviewOptions& o, const std::string& v) { o.outDir = v; }},
      peel_cli::Flag("--reverse", &PreviewOptions::reverse),
      peel_cli::Flag("--smooth", &PreviewOptions::smooth),
      {"--shadow", "", "a number from 0 to 1",
       [](PreviewOptions& o, const std::string& v) { o.shadow = ParseShadow(v); }},
      {"--fold-angle", "", "a number of degrees from 15 to 75",
       [](PreviewOptions& o, const std::string& v) {
         // The limits stand here as numbers and as message text, again in this row's description
         // and in UsageText; a new range has to change in all four places.
         o.foldAngle = ParseNumber("--fold-angle", v, 15.0, 75.0, "15 to 75");
       }},
      {"--roll-size", "", "a number from 0.25 to 3",
       [](PreviewOptions& o, const std::string& v) {
         // Both ends are allowed: 0.25 and 3 pass, 0.2 is refused.
         o.rollSize = ParseNumber("--roll-size", v, 0.25, 3.0, "0.25 to 3");
       }},
      {"--see-through", "", "a number from 0 to 1",
       [](PreviewOptions& o, const std::string& v) {
         // Independent of --back: giving only a back picture leaves this at 0, where the sheet's
         // back keeps its plain colour.
         o.seeThrough = ParseNumber("--see-through", v, 0.0, 1.0, "0 to 1");
       }},
      {"--back", "", "a file name",
       [](PreviewOptions& o, const std::string& v) { o.backPath = v; }},
      {"--light", "", "a number from 0 to 1",
       [](PreviewOptions& o, const std::string& v) {
         // Runs the other way from --shadow and --see-through: the default is the top of the
         // range, and lowering it moves away from the host's frames.
         o.light = ParseNumber("--light", v, 0.0, 1.0, "0 to 1");
       }},
      peel_cli::Flag("--quiet", &PreviewOptions::quiet),
  };
  return options;
}

}  // namespace

// Goes to the same peel corner code as ParseCorner, so no second list of names is kept here; the
// run's summary line prints the result.
const char* CornerName(ScreenCorner corner) { return peel::ScreenCornerName(corner); }

// Starts from the defaults in PreviewOptions, so an option that is not given keeps its member's
// initial value. On a bad argument the exception leaves no half-filled result with the caller.
PreviewOptions ParsePreviewOptions(const std::vector<std::string>& args) {
  PreviewOptions options;
  // Must come before the parsing, so that "--frames 1 --help" shows the help instead of an error
  // about 1. The other fields stay at their defaults, and Run looks at help before it loads or
  // writes anything.
  if (peel_cli::AsksForHelp(args)) {
    options.help = true;
    return options;
  }
  // The tool has no positional arguments, so a stray word, such as a file name without --from,
  // ends the parse here instead of being skipped.
  peel_cli::ParseArguments(Options(), args, options, [](const std::string& arg) {
    throw PreviewError("unexpected argument '" + arg + "' (see --help)");
  });
  return options;
}

// The text is kept by hand: its defaults and limits (30 frames, 100000, 16384, 640x360) are not
// taken from the constants, so a change to those, to PreviewOptions or to Options() needs one here
// too. --version is listed although it has no row in Options(), since Run answers it before
// parsing. The text ends with its own newline, and Run prints it as it is.
std::string UsageText() {
  return "Usage: peel-preview [options]\n"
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
         "  --fold-angle D   the fold's angle from the frame's side, 15 to 75 degrees\n"
         "                   (default 60)\n"
         "  --roll-size X    the roll's size, 0.25 to 3 times the usual (default 1)\n"
         "  --see-through X  the sheet's back: 0 (default) its colour, 1 the back\n"
         "                   picture, between them a blend\n"
         "  --back FILE      the back picture (stretched to the frame, mirrored as a\n"
         "                   back is); default the --from picture seen through the sheet\n"
         "  --light X        the roll's shading, 1 (default, black edges) to 0 (flat)\n"
         "  --frames N       frames from progress 0 to 1, from 2 to 100000 (default 30);\n"
         "                   past 1000 frames the names have more digits (frame_0000.png)\n"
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
         "  -h, --help       this text\n"
         "  --version        the version\n"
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
