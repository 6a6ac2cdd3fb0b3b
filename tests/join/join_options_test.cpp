/*
 * Turns argument lists into JoinOptions and checks the fields, the defaults and the refusals,
 * without running a join. Most cases build their list with With, pass it to ParseJoinOptions and
 * compare the result directly, or through CornerOfJoin for the corner of one join and LookOf for
 * the renderer's look. Refused lists must throw JoinError, whose text is searched for a telling
 * part. The tests share no state, so their order does not matter.
 */
#include "tools/peel_join/join_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peel_join {
namespace {

using Args = std::vector<std::string>;

// Three clips make two joins, and the corner cases depend on that count: two corners fit, three
// are refused. The extra arguments come after --out x.mp4, so another --out among them counts as a
// repeat.
Args With(Args extra) {
  Args args = {"a.mp4", "b.mov", "c.mkv", "--out", "x.mp4"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(JoinOptions, DefaultsAndClipsInOrder) {
  const JoinOptions o = ParseJoinOptions(With({}));
  EXPECT_EQ(o.clips, (Args{"a.mp4", "b.mov", "c.mkv"}));
  EXPECT_EQ(o.outPath, "x.mp4");
  EXPECT_EQ(o.duration, 1.0);
  EXPECT_TRUE(o.smooth);
  EXPECT_EQ(o.shadow, peel::kDefaultShadow);
  EXPECT_EQ(o.crf, 23);
  EXPECT_EQ(o.preset, "medium");
  EXPECT_EQ(o.fit, FitMode::Contain);
  // With no --corner, both joins get the same default.
  EXPECT_EQ(CornerOfJoin(o, 0), peel::ScreenCorner::BottomRight);
  EXPECT_EQ(CornerOfJoin(o, 1), peel::ScreenCorner::BottomRight);
}

TEST(JoinOptions, ValuesAreRead) {
  const JoinOptions o = ParseJoinOptions(
      With({"--duration", "0.25", "--corner=top-left,bottom-left", "--color", "#102030", "--exact",
            "--reverse", "--fit", "cover", "--background", "ff8000", "--size", "640x360", "--fps",
            "30000/1001", "--crf", "18.5", "--preset", "veryfast", "--workers", "3", "--quiet",
            "--shadow", "0.25"}));
  EXPECT_EQ(o.duration, 0.25);
  EXPECT_EQ(CornerOfJoin(o, 0), peel::ScreenCorner::TopLeft);
  EXPECT_EQ(CornerOfJoin(o, 1), peel::ScreenCorner::BottomLeft);
  // Two hex digits per channel, with or without the leading #: 102030 gives red 0x10 and blue
  // 0x30, and ff8000 below gives green 0x80.
  EXPECT_EQ(o.backColour.red, 0x10);
  EXPECT_EQ(o.backColour.blue, 0x30);
  EXPECT_FALSE(o.smooth);
  EXPECT_EQ(o.shadow, 0.25);  // given with --exact: exact edges with that shadow
  EXPECT_TRUE(o.reverse);
  EXPECT_EQ(o.fit, FitMode::Cover);
  EXPECT_EQ(o.background.green, 0x80);
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_EQ(o.fpsNum, 30000);
  EXPECT_EQ(o.fpsDen, 1001);
  EXPECT_EQ(o.crf, 18.5);
  EXPECT_EQ(o.preset, "veryfast");
  EXPECT_EQ(o.workers, 3);
  EXPECT_TRUE(o.quiet);
  // A decimal rate is scaled by 1000 and left unreduced: 29.97 gives 29970, neither 2997 nor the
  // 30000 of 30000/1001.
  EXPECT_EQ(ParseJoinOptions(With({"--fps", "29.97"})).fpsNum, 29970);
  EXPECT_EQ(ParseJoinOptions(With({})).colourSpace, ColourSpace::Auto);
  EXPECT_EQ(ParseJoinOptions(With({})).still, 3.0);
  const JoinOptions show = ParseJoinOptions(With({"--still", "4.5", "--audio", "song.mp3", "--audio-mix"}));
  EXPECT_EQ(show.still, 4.5);
  EXPECT_EQ(show.audioPath, "song.mp3");
  EXPECT_TRUE(show.audioMix);
  EXPECT_EQ(ParseJoinOptions(With({"--colour-space", "bt601"})).colourSpace, ColourSpace::Bt601);
  EXPECT_EQ(ParseJoinOptions(With({"--color-space=bt709"})).colourSpace, ColourSpace::Bt709);
  // --exact alone: the Windows module's frames, no shadow; the ends of the range accepted.
  EXPECT_EQ(ParseJoinOptions(With({"--exact"})).shadow, 0.0);
  // Here --shadow comes before --exact, above it came after: in either order the given value wins
  // over the 0 that --exact alone implies.
  EXPECT_EQ(ParseJoinOptions(With({"--shadow=1", "--exact"})).shadow, 1.0);
  EXPECT_EQ(ParseJoinOptions(With({"--shadow", "0"})).shadow, 0.0);
  // A shadow of 0 does not switch to exact edges; only --exact clears smooth.
  EXPECT_TRUE(ParseJoinOptions(With({"--shadow", "0"})).smooth);
  // The look controls reach the look; their defaults are the usual look.
  const peel::PeelLook usual = LookOf(ParseJoinOptions(With({})));
  EXPECT_EQ(usual.foldAngle, 60.0);
  EXPECT_EQ(usual.rollSize, 1.0);
  EXPECT_EQ(usual.seeThrough, 0.0);
  EXPECT_EQ(usual.light, 1.0);
  const peel::PeelLook look = LookOf(ParseJoinOptions(With(
      {"--fold-angle", "75", "--roll-size=0.25", "--see-through", "0.5", "--light", "0"})));
  // 75 and 0.25 are ends of their ranges, so this also shows that those limits are inclusive.
  EXPECT_EQ(look.foldAngle, 75.0);
  EXPECT_EQ(look.rollSize, 0.25);
  EXPECT_EQ(look.seeThrough, 0.5);
  EXPECT_EQ(look.light, 0.0);
}

TEST(JoinOptions, BadArgumentsNameThemselves) {
  struct Case {
    Args args;
    const char* message;  // a part of the one-line message
  };
  // Each list holds one fault, so the message can only be about that one. The first two are
  // written out in full because With would supply the missing clips or --out. Several values sit
  // just past a limit, such as 1.0001 for a shadow that may be 1. The last case shows that both
  // spellings of colour count as one option.
  const Case cases[] = {
      {{"a.mp4", "--out", "x.mp4"}, "at least two clips"},
      {{"a.mp4", "b.mp4"}, "with --out FILE"},
      {With({"--bogus"}), "unknown option '--bogus'"},
      {With({"-x"}), "unknown option '-x'"},
      {With({"--quiet=yes"}), "unknown option '--quiet=yes'"},
      {With({"--duration", "0"}), "--duration must be"},
      {With({"--duration", "-1"}), "--duration must be"},
      {With({"--duration", "1e3"}), "--duration must be"},
      {With({"--corner", "middle"}), "--corner must be"},
      {With({"--corner", "top-left,"}), "--corner must be"},
      {With({"--corner", "top-left,top-left,top-left"}), "3 corners for 2 joins"},
      {With({"--colour", "12345"}), "--colour must be six hex digits"},
      {With({"--fit", "fill"}), "--fit must be"},
      {With({"--size", "321x240"}), "--size must be"},
      {With({"--size", "320x241"}), "--size must be"},
      {With({"--fps", "0"}), "--fps must be"},
      {With({"--fps", "1/0"}), "--fps must be"},
      {With({"--crf", "52"}), "--crf must be"},
      {With({"--still", "0"}), "--still must be seconds above 0"},
      {With({"--still", "3601"}), "--still must be seconds above 0"},
      {With({"--audio-mix"}), "--audio-mix mixes the --audio FILE with the clips' sound: give --audio FILE"},
      {With({"--colour-space", "bt2020"}), "--colour-space must be bt709 or bt601"},
      {With({"--preset", "quick"}), "--preset must be"},
      {With({"--workers", "65"}), "--workers must be"},
      {With({"--shadow", "-0.1"}), "--shadow must be"},
      {With({"--shadow", "1.5"}), "--shadow must be"},
      {With({"--shadow", "1.0001"}), "--shadow must be"},
      {With({"--shadow", "x"}), "--shadow must be"},
      {With({"--shadow", "nan"}), "--shadow must be"},
      {With({"--shadow"}), "--shadow needs a number"},
      {With({"--fold-angle", "14"}), "--fold-angle must be a number from 15 to 75, not '14'"},
      {With({"--roll-size", "3.5"}), "--roll-size must be a number from 0.25 to 3"},
      {With({"--see-through", "-1"}), "--see-through must be"},
      {With({"--light", "nan"}), "--light must be"},
      {With({"--out", "y.mp4"}), "--out is given more than once"},
      {With({"--colour", "ffffff", "--color", "000000"}), "--color (the same as --colour)"},
  };
  for (const Case& c : cases) {
    try {
      ParseJoinOptions(c.args);
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const JoinError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // The tool's stderr is expected to be a single line for bad input, so a line break inside
      // the message would split it.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
}

// The unknown option comes first, and the clips and --out are absent, yet nothing is thrown:
// --help must win over faults before it as well as over missing arguments.
TEST(JoinOptions, HelpStopsChecking) {
  EXPECT_TRUE(ParseJoinOptions({"--bogus", "--help"}).help);
  EXPECT_NE(UsageText().find("--corner"), std::string::npos);
}

}  // namespace
}  // namespace peel_join
