// A project as Kdenlive saves it (the transition's parameters by frei0r
// index, the progress as the panel's "play backwards" switch writes it, each
// track a tractor of two playlists, times as clock values) rendered by melt;
// every frame must equal the plug-in called directly at the progress melt
// gave it, and the end frames the clips themselves.
//
// melt finds the plug-in through FREI0R_PATH: PEEL_FREI0R_PATH when set (an
// installed package's folder), else the build's. Skipped when melt is not
// installed, unless PEEL_REQUIRE_MELT is set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "frei0r_host.h"
#include "melt_fixture.h"
#include "png_file.h"

namespace {

using peel_test::FirstDifference;
using peel_test::PeelSettings;
using peel_test::RgbaPicture;

constexpr int kFrames = 5;  // 00:00:00.000 to 00:00:00.160 at 25 frames a second

struct Transition {
  const char* progress;  // what the switch writes: off "0=0;-1=1", on "0=1;-1=0"
  const char* corner;
  const char* reverse;
  const char* colour;    // Kdenlive's 0xRRGGBBAA
};

std::string Producer(const std::string& id, const std::string& picture) {
  return "  <producer id=\"" + id + "\" in=\"0\" out=\"" + std::to_string(kFrames - 1) +
         "\">\n"
         "    <property name=\"length\">" + std::to_string(kFrames) + "</property>\n"
         "    <property name=\"resource\">" + picture + "</property>\n"
         "    <property name=\"mlt_service\">pixbuf</property>\n"
         "    <property name=\"kdenlive:clipname\">" + id + "</property>\n"
         "  </producer>\n";
}

// A Kdenlive track: a tractor of two playlists, the clip on the first.
std::string Track(int n, const std::string& producer) {
  const std::string id = std::to_string(n);
  return "  <playlist id=\"playlist" + id + "a\">\n    <entry producer=\"" + producer +
         "\" in=\"0\" out=\"" + std::to_string(kFrames - 1) + "\"/>\n  </playlist>\n" +
         "  <playlist id=\"playlist" + id + "b\"/>\n" +
         "  <tractor id=\"tractor" + id + "\" in=\"0\" out=\"" + std::to_string(kFrames - 1) +
         "\">\n    <property name=\"kdenlive:trackheight\">67</property>\n"
         "    <track producer=\"playlist" + id + "a\"/>\n    <track producer=\"playlist" + id +
         "b\"/>\n  </tractor>\n";
}

std::string Project(int width, int height, const Transition& t) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return "<?xml version='1.0' encoding='utf-8'?>\n"
         "<mlt LC_NUMERIC=\"C\" producer=\"maintractor\" version=\"7.12.0\">\n"
         "  <profile description=\"peel test\" width=\"" + w + "\" height=\"" + h +
         "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\""
         " display_aspect_num=\"" + w + "\" display_aspect_den=\"" + h +
         "\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n" +
         Producer("clipA", "a.png") + Producer("clipB", "b.png") + Track(0, "clipA") +
         Track(1, "clipB") +
         "  <tractor id=\"maintractor\" global_feed=\"1\" in=\"0\" out=\"" +
         std::to_string(kFrames - 1) + "\">\n"
         "    <track producer=\"tractor0\"/>\n    <track producer=\"tractor1\"/>\n"
         "    <transition id=\"composition0\" in=\"00:00:00.000\" out=\"00:00:00.160\">\n"
         "      <property name=\"a_track\">0</property>\n"
         "      <property name=\"b_track\">1</property>\n"
         "      <property name=\"mlt_service\">frei0r.peel</property>\n"
         "      <property name=\"kdenlive_id\">frei0r.peel</property>\n"
         "      <property name=\"0\">" + t.progress + "</property>\n"
         "      <property name=\"1\">" + t.corner + "</property>\n"
         "      <property name=\"2\">" + t.reverse + "</property>\n"
         "      <property name=\"3\">" + t.colour + "</property>\n"
         "    </transition>\n  </tractor>\n</mlt>\n";
}

class KdenliveProject : public peel_test::MeltFixture {
 protected:
  KdenliveProject() : MeltFixture("peel-kdenlive") {}

  void WritePicture(const std::string& name, const RgbaPicture& p) {
    ASSERT_TRUE(peel_test::WritePng(dir_ + "/" + name, p));
  }

  // melt project.kdenlive, PNG frames out; RGBA all the way, nothing scaled.
  void Render(const RgbaPicture& a, const RgbaPicture& b, const Transition& t) {
    WritePicture("a.png", a);
    WritePicture("b.png", b);
    std::ofstream(dir_ + "/project.kdenlive") << Project(a.width, a.height, t);
    const char* path = std::getenv("PEEL_FREI0R_PATH");
    const std::string frei0rPath = path != nullptr && *path != '\0' ? path : PEEL_FREI0R_DIR;
    std::string output;
    const int status = peel_test::RunProgram(
        {melt_, "-quiet", dir_ + "/project.kdenlive", "-consumer",
         "avformat:" + dir_ + "/frame%d.png", "vcodec=png", "pix_fmt=rgba", "start_number=0",
         "real_time=0"},
        {"FREI0R_PATH=" + frei0rPath}, dir_ + "/melt.log", &output);
    EXPECT_EQ(status, 0) << "melt failed:\n" << output;
  }

  RgbaPicture ReadFrame(int index) {
    const std::string path = dir_ + "/frame" + std::to_string(index) + ".png";
    RgbaPicture p;
    EXPECT_TRUE(peel_test::ReadPng(path, &p)) << "no frame " << path;
    return p;
  }
};

// The two ways the panel animates: forward, and "play backwards" with
// reverse ticked, the remedy for a same-track mix whose clips Kdenlive swapped.
TEST_F(KdenliveProject, FramesEqualThePluginAtTheProgressMeltUsed) {
  const peel_test::Frei0rModule& peel = peel_test::LoadFrei0r(PEEL_FREI0R_MODULE);
  const RgbaPicture a = peel_test::NoisePicture(53, 31, 41), b = peel_test::NoisePicture(53, 31, 42);
  struct Case {
    Transition t;
    bool backwards;
    PeelSettings s;  // progress filled in per frame
  };
  const Case cases[] = {
      {{"0=0;-1=1", "top-left", "0", "0x3399e6ff"}, false, {0, "top-left", false, {51, 153, 230}}},
      {{"0=1;-1=0", "bottom-right", "1", "0xffd700ff"}, true,
       {0, "bottom-right", true, {255, 215, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t.progress);
    Render(a, b, c.t);
    ASSERT_FALSE(HasFailure());
    for (int frame = 0; frame < kFrames; ++frame) {
      PeelSettings s = c.s;
      const double position = frame / static_cast<double>(kFrames - 1);
      s.progress = c.backwards ? 1.0 - position : position;
      const RgbaPicture got = ReadFrame(frame);
      EXPECT_EQ(FirstDifference(peel_test::RenderWithModule(peel, a, b, s), got), "")
          << "frame " << frame << ", progress " << s.progress;
      if (s.progress == 0.0) EXPECT_EQ(FirstDifference(a, got), "") << "frame " << frame;
      if (s.progress == 1.0) EXPECT_EQ(FirstDifference(b, got), "") << "frame " << frame;
    }
  }
}

}  // namespace
