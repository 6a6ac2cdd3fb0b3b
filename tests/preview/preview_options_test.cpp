/*
 * Feeds argument lists, without a program name, to ParsePreviewOptions and checks three outcomes:
 * a filled PreviewOptions, a thrown PreviewError, or a request for help. Accepted lists are
 * compared field by field with a default-constructed struct that the table row has altered, and
 * the defaults are then pinned to literal values. Rejected lists go through ParseError, which
 * turns the exception into text that the test searches for the expected words. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/peel_preview/preview_options.h"

namespace peel_preview {
namespace {

// An accepted list gives the empty string. No expected fragment in the table of bad arguments is
// empty, so searching that result finds nothing and the row fails. Exceptions not derived from
// PreviewError pass through and fail the calling test.
std::string ParseError(const std::vector<std::string>& args) {
  try {
    ParsePreviewOptions(args);
  } catch (const PreviewError& e) {
    return e.what();
  }
  return "";
}

// Most rows change only a field or two, yet the loop compares the other fields as well, so an
// option that also disturbs an unrelated setting is caught. A new option needs a row here, a
// comparison in the loop and a literal check among the defaults.
TEST(PreviewOptions, DefaultsAndEveryOption) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(PreviewOptions&)> expect;  // applied to the defaults
  };
  // Values are given both as a separate argument and after an equals sign. An empty lambda says
  // that the arguments leave the defaults as they are, as bottom-right and 0 workers do. Numeric
  // rows sit on accepted limits, such as 2 and 100000 frames or a fold angle of 75. Colours are
  // read as hex pairs in either letter case, with or without a leading #: FF8001 gives 255, 128,
  // 1.
  const Case cases[] = {
      {{}, [](PreviewOptions&) {}},
      {{"--from", "a.png", "--to", "b.jpg"},
       [](PreviewOptions& o) { o.fromPath = "a.png"; o.toPath = "b.jpg"; }},
      {{"--corner", "top-left"}, [](PreviewOptions& o) { o.corner = ScreenCorner::TopLeft; }},
      {{"--corner=top-right"}, [](PreviewOptions& o) { o.corner = ScreenCorner::TopRight; }},
      {{"--corner", "bottom-left"}, [](PreviewOptions& o) { o.corner = ScreenCorner::BottomLeft; }},
      {{"--corner", "bottom-right"}, [](PreviewOptions&) {}},
      {{"--reverse", "--quiet"}, [](PreviewOptions& o) { o.reverse = o.quiet = true; }},
      {{"--smooth"}, [](PreviewOptions& o) { o.smooth = true; }},
      {{"--shadow", "0.6"}, [](PreviewOptions& o) { o.shadow = 0.6; }},
      {{"--shadow=1", "--smooth"}, [](PreviewOptions& o) { o.shadow = 1.0; o.smooth = true; }},
      {{"--colour", "FF8001"}, [](PreviewOptions& o) { o.backColour = {255, 128, 1}; }},
      {{"--colour", "#0a0B0c"}, [](PreviewOptions& o) { o.backColour = {10, 11, 12}; }},
      {{"--frames", "2"}, [](PreviewOptions& o) { o.frames = 2; }},
      {{"--frames=100000"}, [](PreviewOptions& o) { o.frames = 100000; }},
      {{"--workers", "0"}, [](PreviewOptions&) {}},
      {{"--workers=64"}, [](PreviewOptions& o) { o.workers = 64; }},
      {{"--size", "1x16384"}, [](PreviewOptions& o) { o.width = 1; o.height = 16384; }},
      {{"--size", "640X360"}, [](PreviewOptions& o) { o.width = 640; o.height = 360; }},
      {{"--out", "some dir/x"}, [](PreviewOptions& o) { o.outDir = "some dir/x"; }},
      {{"--color", "102030"}, [](PreviewOptions& o) { o.backColour = {16, 32, 48}; }},
      {{"--fit", "cover", "--background", "ff0001"},
       [](PreviewOptions& o) { o.fit = FitMode::Cover; o.background = {255, 0, 1}; }},
      {{"--fit=stretch"}, [](PreviewOptions& o) { o.fit = FitMode::Stretch; }},
      {{"--fold-angle", "50", "--roll-size=3"},
       [](PreviewOptions& o) { o.foldAngle = 50.0; o.rollSize = 3.0; }},
      {{"--fold-angle=75", "--roll-size", "0.25", "--light", "0"},
       [](PreviewOptions& o) { o.foldAngle = 75.0; o.rollSize = 0.25; o.light = 0.0; }},
      {{"--see-through", "0.4", "--back", "paper.jpg"},
       [](PreviewOptions& o) { o.seeThrough = 0.4; o.backPath = "paper.jpg"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    PreviewOptions expected;
    c.expect(expected);
    const PreviewOptions got = ParsePreviewOptions(c.args);
    EXPECT_EQ(got.fromPath, expected.fromPath);
    EXPECT_EQ(got.toPath, expected.toPath);
    EXPECT_EQ(got.corner, expected.corner);
    EXPECT_EQ(got.reverse, expected.reverse);
    EXPECT_EQ(got.smooth, expected.smooth);
    // Compared without a tolerance: the text 0.6 must parse to the very value that the literal 0.6
    // gives.
    EXPECT_EQ(got.shadow, expected.shadow);
    EXPECT_EQ(got.backColour.red, expected.backColour.red);
    EXPECT_EQ(got.backColour.green, expected.backColour.green);
    EXPECT_EQ(got.backColour.blue, expected.backColour.blue);
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.workers, expected.workers);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.outDir, expected.outDir);
    EXPECT_EQ(got.quiet, expected.quiet);
    EXPECT_EQ(got.fit, expected.fit);
    EXPECT_EQ(got.background.red, expected.background.red);
    EXPECT_EQ(got.background.green, expected.background.green);
    EXPECT_EQ(got.background.blue, expected.background.blue);
    EXPECT_EQ(got.foldAngle, expected.foldAngle);
    EXPECT_EQ(got.rollSize, expected.rollSize);
    EXPECT_EQ(got.seeThrough, expected.seeThrough);
    EXPECT_EQ(got.backPath, expected.backPath);
    EXPECT_EQ(got.light, expected.light);
    // No row asks for help, so the flag must stay clear even when many options are set.
    EXPECT_FALSE(got.help);
  }
  // The loop above takes its expectations from PreviewOptions itself, so a changed default would
  // alter both sides and still pass. Only these literals notice it.
  const PreviewOptions defaults = ParsePreviewOptions({});
  EXPECT_EQ(defaults.corner, ScreenCorner::BottomRight);
  EXPECT_EQ(defaults.frames, 30);
  EXPECT_EQ(defaults.shadow, 0.0);  // the Windows module's frames unless asked
  EXPECT_EQ(defaults.foldAngle, 60.0);
  EXPECT_EQ(defaults.rollSize, 1.0);
  EXPECT_EQ(defaults.seeThrough, 0.0);
  EXPECT_EQ(defaults.backPath, "");
  EXPECT_EQ(defaults.light, 1.0);
  EXPECT_EQ(defaults.outDir, "out");
  EXPECT_EQ(defaults.width, 0);
  EXPECT_EQ(defaults.fit, FitMode::Contain);
  // One sum stands for three checks: with channels from 0 to 255, a total of 0 needs all three at
  // 0, and the 765 below needs all three at 255.
  EXPECT_EQ(defaults.background.red + defaults.background.green + defaults.background.blue, 0);
  EXPECT_EQ(defaults.backColour.red + defaults.backColour.green + defaults.backColour.blue,
            3 * 255);
}

// Each row pairs a bad list with a fragment its message must contain: just the option's name, or
// fuller wording where that matters too.
TEST(PreviewOptions, BadArgumentsGiveOneLineNamingThem) {
  // Many numeric rows lie just outside a limit, such as 1 and 100001 frames. The 20-digit count
  // does not fit in 64 bits, and nan is neither below nor above a limit, so a plain range
  // comparison would let it through. An option name following --from, --size or --corner counts as
  // a missing value, not as the value. Repeats are refused even when the two spellings of the
  // colour option are mixed, or the two ways of attaching a value.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--frames", "1"}, "--frames"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "-3"}, "--frames"},
      {{"--frames", "100001"}, "--frames"},
      {{"--frames", "2.5"}, "--frames"},
      {{"--frames", "99999999999999999999"}, "--frames"},
      {{"--frames", ""}, "--frames needs a number"},
      {{"--frames"}, "--frames needs a number"},
      {{"--shadow", "1.5"}, "--shadow"},
      {{"--shadow", "-0.1"}, "--shadow"},
      {{"--shadow", "nan"}, "--shadow"},
      {{"--shadow", "0.5x"}, "--shadow"},
      {{"--fold-angle", "14.9"}, "--fold-angle takes a number from 15 to 75, not '14.9'"},
      {{"--fold-angle", "90"}, "--fold-angle"},
      {{"--roll-size", "0.2"}, "--roll-size takes a number from 0.25 to 3"},
      {{"--roll-size", "nan"}, "--roll-size"},
      {{"--see-through", "1.01"}, "--see-through"},
      {{"--light", "-1"}, "--light"},
      {{"--back"}, "--back needs a file name"},
      {{"--workers", "65"}, "--workers"},
      {{"--workers", "-1"}, "--workers"},
      {{"--workers", "x"}, "--workers"},
      {{"--size", "0x0"}, "--size"},
      {{"--size", "16385x100"}, "--size"},
      {{"--size", "100x16385"}, "--size"},
      {{"--size", "640"}, "--size"},
      {{"--size", "x360"}, "--size"},
      {{"--size", "640x"}, "--size"},
      {{"--size", "640x360x2"}, "--size"},
      {{"--size", "+640x360"}, "--size"},
      {{"--corner", "sideways"}, "sideways"},
      {{"--corner", "Bottom-Right"}, "Bottom-Right"},
      {{"--colour", "xyz"}, "--colour"},
      {{"--colour", "fffffff"}, "--colour"},
      {{"--colour", "ggffff"}, "--colour"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--quiet=yes"}, "unknown option '--quiet=yes'"},
      {{"picture.png"}, "unexpected argument 'picture.png'"},
      {{"--fit", "fill"}, "--fit must be contain, cover or stretch, not 'fill'"},
      {{"--background", "12345"}, "--background must be six hex digits"},
      {{"--color", "nope"}, "--colour must be six hex digits"},
      {{"--from"}, "--from needs a file name"},
      {{"--from", "--out", "o1"}, "--from needs a file name"},
      {{"--to="}, "--to needs a file name"},
      {{"--out"}, "--out needs a folder name"},
      {{"--size", "--frames", "3"}, "--size needs a size WxH"},
      {{"--corner", "--reverse"}, "--corner needs a corner name"},
      {{"--frames", "5", "--frames", "6"}, "--frames is given more than once"},
      {{"--from", "a", "--from", "b"}, "--from is given more than once"},
      {{"--reverse", "--reverse"}, "--reverse is given more than once"},
      {{"--quiet", "--size=4x4", "--quiet"}, "--quiet is given more than once"},
      {{"--colour", "ffffff", "--color", "000000"},
       "--color (the same as --colour) is given more than once"},
      {{"--out=a", "--out", "b"}, "--out is given more than once"},
  };
  for (const auto& [args, named] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const std::string message = ParseError(args);
    // Also fails when the list was accepted, because the message is then empty; the streamed text
    // shows what came back instead.
    EXPECT_NE(message.find(named), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

// The second list has a bad value before the help flag and the third an unknown option after it,
// so neither order may let the error win. A thrown PreviewError would fail the test.
TEST(PreviewOptions, HelpIsAnsweredWhateverElseIsThere) {
  // The first list spells out its type because the loop deduces the element type from it; the bare
  // braces after it could not supply one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--frames", "1", "--help"}, {"-h", "--bogus"}}) {
    EXPECT_TRUE(ParsePreviewOptions(args).help);
  }
  // Every option and every limit is in the help.
  for (const char* text : {"--from", "--to", "--corner", "--reverse", "--colour", "--color",
                           "--frames", "--workers", "--size", "--fit", "--background", "--out", "--quiet",
                           "from 2 to 100000", "16384", "800", "4096", "640"}) {
    EXPECT_NE(UsageText().find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace peel_preview
