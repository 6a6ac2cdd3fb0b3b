// End to end through MLT: melt renders frei0r.peel between two still PNG
// pictures to PNG frames, which must equal the Windows entry's frames for the
// same pictures. The pictures keep RGB all the way (PNG in, RGBA through the
// transition, PNG out, the profile the pictures' own size with square pixels),
// so the comparison is exact.
//
// Skipped when melt is not installed, unless PEEL_REQUIRE_MELT is set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r_host.h"
#include "melt_fixture.h"
#include "png_file.h"

namespace {

using peel_test::ExpectedFrame;
using peel_test::FirstDifference;
using peel_test::NoisePicture;
using peel_test::PeelSettings;
using peel_test::RgbaPicture;

class MeltPeel : public peel_test::MeltFixture {
 protected:
  MeltPeel() : MeltFixture("peel-melt") {}

  std::string WritePicture(const std::string& name, const RgbaPicture& p) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(peel_test::WritePng(path, p));
    return path;
  }

  // A profile of the pictures' own size with square pixels, so nothing is scaled.
  std::string WriteProfile(int32_t width, int32_t height) {
    const std::string path = dir_ + "/profile";
    std::ofstream(path) << "description=peel test\nframe_rate_num=25\nframe_rate_den=1\n"
                        << "width=" << width << "\nheight=" << height << "\nprogressive=1\n"
                        << "sample_aspect_num=1\nsample_aspect_den=1\n"
                        << "display_aspect_num=" << width << "\ndisplay_aspect_den=" << height
                        << "\ncolorspace=709\n";
    return path;
  }

  // Runs melt with FREI0R_PATH at the built module; returns what it printed
  // (and, when asked, the most threads it ran at once).
  std::string Melt(std::vector<std::string> args, const std::string& logName,
                   int* mostThreads = nullptr) {
    args.insert(args.begin(), melt_);
    std::string output;
    const int status = peel_test::RunProgram(args, {"FREI0R_PATH=" PEEL_FREI0R_DIR},
                                             dir_ + "/" + logName, &output, mostThreads);
    EXPECT_EQ(status, 0) << "melt failed:\n" << output;
    return output;
  }

  // Renders the transition between a and b over `frames` frames, with the
  // transition's properties; frames land in dir_/<prefix>N.png, N from 0.
  void Render(const RgbaPicture& a, const RgbaPicture& b, int frames,
              const std::vector<std::string>& transition, const std::string& prefix) {
    const std::string last = std::to_string(frames - 1);
    std::vector<std::string> args = {
        "-quiet", "-profile", WriteProfile(a.width, a.height),
        "pixbuf:" + WritePicture(prefix + "a.png", a), "out=" + last,
        "-track", "pixbuf:" + WritePicture(prefix + "b.png", b), "out=" + last,
        "-transition", "frei0r.peel", "in=0", "out=" + last, "a_track=0", "b_track=1"};
    args.insert(args.end(), transition.begin(), transition.end());
    // PNG in and out and RGBA through the transition: nothing is converted
    // through YUV or scaled, so the frames can be compared exactly.
    args.insert(args.end(), {"-consumer", "avformat:" + dir_ + "/" + prefix + "%d.png",
                             "vcodec=png", "pix_fmt=rgba", "start_number=0", "real_time=0"});
    Melt(args, prefix + "melt.log");
  }

  RgbaPicture ReadFrame(const std::string& prefix, int index) {
    const std::string path = dir_ + "/" + prefix + std::to_string(index) + ".png";
    RgbaPicture p;
    EXPECT_TRUE(peel_test::ReadPng(path, &p)) << "no frame " << path;
    return p;
  }
};

std::string ColourProperty(const uint8_t (&rgb)[3]) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return text;
}

TEST_F(MeltPeel, ListsTheTransitionWithItsParameters) {
  const std::string text = Melt({"-query", "transition=frei0r.peel"}, "query.log");
  for (const char* line : {"identifier: frei0r.peel", "type: transition", "title: progress",
                           "title: corner", "title: reverse", "title: color",
                           "title: smooth", "title: workers", "title: shadow"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in:\n" << text;
  }
}

// One frame per run at a fixed progress: every corner, both directions.
TEST_F(MeltPeel, FramesEqualTheWindowsEntryAtFixedProgress) {
  const RgbaPicture a = NoisePicture(61, 35, 11), b = NoisePicture(61, 35, 12);
  struct Case {
    double progress;
    const char* corner;
    bool reverse;
  };
  const Case cases[] = {{0.3, "bottom-right", false}, {0.3, "bottom-left", true},
                        {0.55, "top-right", false},   {0.1, "top-left", true},
                        {0.9, "bottom-right", true},  {0.7, "top-left", false}};
  int run = 0;
  for (const Case& c : cases) {
    const PeelSettings s{c.progress, c.corner, c.reverse, {51, 153, 230}};
    SCOPED_TRACE(testing::Message() << c.corner << (c.reverse ? " reverse " : " ") << c.progress);
    const std::string prefix = "fixed" + std::to_string(run++) + "-";
    std::ostringstream progress;
    progress.precision(17);
    progress << c.progress;
    Render(a, b, 1,
            {"progress=" + progress.str(), std::string("corner=") + c.corner,
             std::string("reverse=") + (c.reverse ? "1" : "0"),
             "color=" + ColourProperty(s.colour), "smooth=0", "shadow=0"},
            prefix);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(FirstDifference(ExpectedFrame(a, b, s), ReadFrame(prefix, 0)), "");
  }
}

// workers=4: melt holds three threads more than with workers=1 (its own
// thread is the fourth) while it renders 720p frames.
TEST_F(MeltPeel, WorkersFourStartsThreeThreads) {
  int most[2] = {0, 0};
  const char* const workers[2] = {"workers=1", "workers=4"};
  for (int k = 0; k < 2; ++k) {
    Melt({"-quiet", "-profile", "atsc_720p_25", "color:red", "out=39", "-track", "color:blue",
          "out=39", "-transition", "frei0r.peel", "in=0", "out=39", "a_track=0", "b_track=1",
          "progress=0.4", workers[k], "-consumer", "avformat:/dev/null", "f=rawvideo",
          "vcodec=rawvideo", "pix_fmt=rgba", "real_time=0"},
         "threads.log", &most[k]);
  }
  EXPECT_EQ(most[1] - most[0], 3) << "most threads seen: " << most[0] << " with workers=1, "
                                  << most[1] << " with workers=4";
}

// Keyframes 0=0;-1=1 over five frames give progress 0, 0.25, 0.5, 0.75 and 1
// exactly; the host's time (frame / 25 s) plays no part. workers=8 as melt
// users type it: the same frames.
TEST_F(MeltPeel, KeyframedProgressRunsFromSourceAToSourceB) {
  const RgbaPicture a = NoisePicture(48, 27, 21), b = NoisePicture(48, 27, 22);
  Render(a, b, 5, {"progress=0=0;-1=1", "reverse=1", "smooth=0", "shadow=0", "workers=8"}, "keys-");
  ASSERT_FALSE(HasFailure());
  for (int frame = 0; frame < 5; ++frame) {
    const PeelSettings s{frame / 4.0, "bottom-right", true, {255, 255, 255}};
    EXPECT_EQ(FirstDifference(ExpectedFrame(a, b, s), ReadFrame("keys-", frame)), "")
        << "frame " << frame;
  }
}

}  // namespace
