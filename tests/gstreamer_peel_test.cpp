// The plug-in inside GStreamer's frei0r wrapper (gst-plugins-bad): listed as
// frei0r-mixer-peel with its properties, and two test sources through it give
// the frames of the plug-in called directly on the sources' own frames, raw
// through filesink and through a muxer in a second gst-launch-1.0 (the wrapper
// sends no stream-start or segment event, so a muxer in its own pipeline writes
// nothing). Its workers property set to 4 starts three threads.
//
// The wrapper finds the plug-in through FREI0R_PATH: PEEL_FREI0R_PATH when set,
// else the build's folder; a registry of the test's own keeps the user's
// cache out. Skipped when gst-launch-1.0 or the wrapper is missing, unless
// PEEL_REQUIRE_GSTREAMER is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r_host.h"

namespace {

namespace fs = std::filesystem;
using peel_test::FirstDifference;
using peel_test::PeelSettings;
using peel_test::RgbaPicture;

constexpr int kWidth = 61, kHeight = 35, kFrames = 2;

class GStreamerPeel : public testing::Test {
 protected:
  void SetUp() override {
    inspect_ = peel_test::FindOnPath("gst-inspect-1.0");
    launch_ = peel_test::FindOnPath("gst-launch-1.0");
    const bool required = std::getenv("PEEL_REQUIRE_GSTREAMER") != nullptr;
    if (inspect_.empty() || launch_.empty()) {
      if (required) FAIL() << "gst-inspect-1.0 or gst-launch-1.0 is not installed";
      GTEST_SKIP() << "GStreamer's tools are not installed (Debian package gstreamer1.0-tools)";
    }
    dir_ = peel_test::MakeTempDir("peel-gst");
    ASSERT_FALSE(dir_.empty());
    const char* path = std::getenv("PEEL_FREI0R_PATH");
    env_ = {"FREI0R_PATH=" + std::string(path != nullptr && *path != '\0' ? path : PEEL_FREI0R_DIR),
            "GST_REGISTRY=" + dir_ + "/registry.bin"};
    if (Run({inspect_, "frei0r"}, "wrapper.log") != 0) {
      if (required) FAIL() << "GStreamer's frei0r wrapper is missing";
      GTEST_SKIP() << "GStreamer's frei0r wrapper is missing (gstreamer1.0-plugins-bad)";
    }
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    if (HasFailure()) std::cerr << "GStreamer's files kept in " << dir_ << "\n";
  }

  int Run(const std::vector<std::string>& args, const std::string& log,
          std::string* output = nullptr) {
    return peel_test::RunProgram(args, env_, dir_ + "/" + log, output);
  }

  // gst-launch-1.0 with the pipeline split into its words.
  void Launch(const std::string& pipeline, const std::string& log) {
    std::vector<std::string> args = {launch_, "-q"};
    std::istringstream words(pipeline);
    for (std::string word; words >> word;) args.push_back(word);
    std::string output;
    EXPECT_EQ(Run(args, log, &output), 0) << pipeline << "\n" << output;
  }

  // kFrames RGBA frames of a raw file.
  std::vector<RgbaPicture> ReadFrames(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
    EXPECT_EQ(bytes.size(), frameBytes * kFrames) << name;
    std::vector<RgbaPicture> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
      frames.push_back({kWidth, kHeight, {bytes.begin() + at, bytes.begin() + at + frameBytes}});
    }
    return frames;
  }

  std::string inspect_, launch_, dir_;
  std::vector<std::string> env_;
};

TEST_F(GStreamerPeel, ListsTheMixerWithItsProperties) {
  std::string text;
  ASSERT_EQ(Run({inspect_, "frei0r-mixer-peel"}, "inspect.log", &text), 0) << text;
  for (const char* line : {"sink_0", "sink_1", "format: RGBA", "progress ", "corner ", "reverse ",
                           "color-r ", "color-g ", "color-b ", "smooth ", "workers ",
                           "String. Default: \"0\""}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in:\n" << text;
  }
}

// The two test sources.
const std::string kCaps = "video/x-raw,format=RGBA,width=" + std::to_string(kWidth) +
                          ",height=" + std::to_string(kHeight) + ",framerate=25/1";
const std::string kSourceA = "videotestsrc pattern=smpte num-buffers=" + std::to_string(kFrames);
const std::string kSourceB =
    "videotestsrc pattern=checkers-8 num-buffers=" + std::to_string(kFrames);

// The peel with these properties between the two sources, into `sink`.
std::string PeelPipeline(const std::string& properties, const std::string& sink) {
  return "frei0r-mixer-peel name=m " + properties + " ! " + sink + " " + kSourceA + " ! " +
         kCaps + " ! m.sink_0 " + kSourceB + " ! " + kCaps + " ! m.sink_1";
}

TEST_F(GStreamerPeel, FramesEqualThePluginOnTheSourcesFrames) {
  const peel_test::Frei0rModule& peel = peel_test::LoadFrei0r(PEEL_FREI0R_MODULE);
  Launch(kSourceA + " ! " + kCaps + " ! filesink location=" + dir_ + "/a.raw", "a.log");
  Launch(kSourceB + " ! " + kCaps + " ! filesink location=" + dir_ + "/b.raw", "b.log");
  const std::vector<RgbaPicture> framesA = ReadFrames("a.raw"), framesB = ReadFrames("b.raw");
  ASSERT_FALSE(HasFailure());

  struct Case {
    const char* properties;
    PeelSettings s;
  };
  const Case cases[] = {
      {"progress=0.3 corner=top-left reverse=true color-r=0.2 color-g=0.6 color-b=0.8",
       {0.3, "top-left", true, {51, 153, 204}}},
      {"progress=0.7", {0.7, "bottom-right", false, {255, 255, 255}}},
      {"progress=0.55 workers=4", {0.55, "bottom-right", false, {255, 255, 255}}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    const std::string out = "out" + std::to_string(run++) + ".raw";
    Launch(PeelPipeline(c.properties, "filesink location=" + dir_ + "/" + out), out + ".log");
    const std::vector<RgbaPicture> got = ReadFrames(out);
    ASSERT_FALSE(HasFailure());
    for (int k = 0; k < kFrames; ++k) {
      EXPECT_EQ(FirstDifference(peel_test::RenderWithModule(peel, framesA[k], framesB[k], c.s),
                                got[k]),
                "")
          << "frame " << k;
    }
  }
}

// Raw frames piped into a second gst-launch-1.0 that muxes them (RGB in
// Matroska, so nothing is lost) and read back by matroskademux: the frames
// the peel gives raw, alpha aside.
TEST_F(GStreamerPeel, FramesPipedIntoASecondPipelineMuxIntact) {
  for (const char* element : {"rawvideoparse", "matroskamux", "matroskademux"}) {
    if (Run({inspect_, element}, "element.log") == 0) continue;
    if (std::getenv("PEEL_REQUIRE_GSTREAMER") != nullptr) FAIL() << element << " is missing";
    GTEST_SKIP() << element << " is missing (gstreamer1.0-plugins-good, -base)";
  }
  const std::string properties = "progress=0.4 corner=top-right";
  Launch(PeelPipeline(properties, "filesink location=" + dir_ + "/direct.raw"), "direct.log");
  const std::vector<RgbaPicture> want = ReadFrames("direct.raw");
  const std::string command =
      launch_ + " -q " + PeelPipeline(properties, "fdsink fd=1") + " | " + launch_ +
      " -q fdsrc ! rawvideoparse format=rgba width=" + std::to_string(kWidth) +
      " height=" + std::to_string(kHeight) +
      " framerate=25/1 ! videoconvert ! video/x-raw,format=RGB ! matroskamux ! filesink location=" +
      dir_ + "/peel.mkv";
  std::string output;
  ASSERT_EQ(Run({"/bin/sh", "-c", command}, "muxed.log", &output), 0) << command << "\n" << output;
  Launch("filesrc location=" + dir_ + "/peel.mkv ! matroskademux ! filesink location=" + dir_ +
             "/back.raw",
         "demux.log");
  std::ifstream in(dir_ + "/back.raw", std::ios::binary);
  const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), {});
  const size_t stride = (kWidth * 3 + 3) / 4 * 4;  // GStreamer's RGB rows are 4-byte aligned
  ASSERT_EQ(back.size(), stride * kHeight * kFrames);
  ASSERT_EQ(want.size(), static_cast<size_t>(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint8_t* got = &back[(static_cast<size_t>(k) * kHeight + y) * stride + x * 3];
        const uint8_t* pixel = want[k].Pixel(y, x);
        ASSERT_TRUE(got[0] == pixel[0] && got[1] == pixel[1] && got[2] == pixel[2])
            << "frame " << k << ", row " << y << ", column " << x;
      }
    }
  }
}

// workers=4: the run holds three threads more than with workers=1 (the
// host's thread is the fourth).
TEST_F(GStreamerPeel, WorkersFourStartsThreeThreads) {
  const std::string caps = "video/x-raw,format=RGBA,width=640,height=360,framerate=25/1";
  int most[2] = {0, 0};
  const char* const workers[2] = {"1", "4"};
  for (int k = 0; k < 2; ++k) {
    const std::string pipeline = "frei0r-mixer-peel name=m progress=0.3 workers=" +
                                 std::string(workers[k]) + " ! fakesink videotestsrc" +
                                 " num-buffers=40 ! " + caps + " ! m.sink_0 videotestsrc" +
                                 " pattern=ball num-buffers=40 ! " + caps + " ! m.sink_1";
    std::vector<std::string> args = {launch_, "-q"};
    std::istringstream words(pipeline);
    for (std::string word; words >> word;) args.push_back(word);
    std::string output;
    ASSERT_EQ(peel_test::RunProgram(args, env_, dir_ + "/threads.log", &output, &most[k]), 0)
        << output;
  }
  EXPECT_EQ(most[1] - most[0], 3) << "most threads seen: " << most[0] << " with workers=1, "
                                  << most[1] << " with workers=4";
}

}  // namespace
