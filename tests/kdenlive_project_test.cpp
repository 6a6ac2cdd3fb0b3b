// A project as Kdenlive saves it (the transition's parameters by frei0r
// index, the progress as the panel's "play backwards" switch writes it, each
// track a tractor of two playlists, times as clock values) rendered by melt;
// every frame must equal the plug-in called directly at the progress melt
// gave it, and the end frames the clips themselves.
//
// melt finds the plug-in through FREI0R_PATH: PEEL_FREI0R_PATH when set (an
// installed package's folder), else the build's. Skipped when melt is not
// installed, unless PEEL_REQUIRE_MELT is set. PEEL_KDENLIVE_XML points the
// untouched-panel test at another copy of the panel (an installed package).
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// The transition's parameters as Kdenlive saves them, by frei0r index.
std::string Properties(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    text += "      <property name=\"" + name + "\">" + value + "</property>\n";
  }
  return text;
}

std::string Properties(const Transition& t) {
  return Properties({{"0", t.progress}, {"1", t.corner}, {"2", t.reverse}, {"3", t.colour}});
}

std::string Project(int width, int height, const std::string& properties) {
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
         "      <property name=\"kdenlive_id\">frei0r.peel</property>\n" +
         properties + "    </transition>\n  </tractor>\n</mlt>\n";
}

std::string FromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

class KdenliveProject : public peel_test::MeltFixture {
 protected:
  KdenliveProject() : MeltFixture("peel-kdenlive") {}

  void WritePicture(const std::string& name, const RgbaPicture& p) {
    ASSERT_TRUE(peel_test::WritePng(dir_ + "/" + name, p));
  }

  // melt project.kdenlive, PNG frames out; RGBA all the way, nothing scaled.
  void Render(const RgbaPicture& a, const RgbaPicture& b, const std::string& properties) {
    WritePicture("a.png", a);
    WritePicture("b.png", b);
    std::ofstream(dir_ + "/project.kdenlive") << Project(a.width, a.height, properties);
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
    Render(a, b, Properties(c.t));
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

// A composition dropped and left untouched: Kdenlive saves every parameter of
// the panel as its default attribute, unchanged. melt must draw the plug-in's
// own defaults from it, the shadow at 0.6 (the renderer's default) and not
// clamped to 1, every frame.
TEST_F(KdenliveProject, UntouchedPanelDrawsTheDefaultShadow) {
  const std::string panelPath = FromEnv("PEEL_KDENLIVE_XML", PEEL_KDENLIVE_XML);
  pugi::xml_document panel;
  ASSERT_TRUE(panel.load_file(panelPath.c_str())) << panelPath;
  std::vector<std::pair<std::string, std::string>> saved;
  for (const pugi::xml_node& p : panel.child("transition").children("parameter")) {
    saved.emplace_back(p.attribute("name").value(), p.attribute("default").value());
  }
  ASSERT_FALSE(saved.empty()) << panelPath;

  const peel_test::Frei0rModule& peel = peel_test::LoadFrei0r(PEEL_FREI0R_MODULE);
  const RgbaPicture a = peel_test::NoisePicture(53, 31, 43), b = peel_test::NoisePicture(53, 31, 44);
  Render(a, b, Properties(saved));
  ASSERT_FALSE(HasFailure());
  for (int frame = 0; frame < kFrames; ++frame) {
    const PeelSettings s{frame / static_cast<double>(kFrames - 1), "bottom-right", false,
                         {255, 255, 255}};
    const RgbaPicture got = ReadFrame(frame);
    EXPECT_EQ(FirstDifference(peel_test::RenderWithModule(peel, a, b, s, {{"shadow", 0.6}}), got), "") << "frame " << frame;
    if (frame == kFrames / 2) {
      EXPECT_NE(FirstDifference(peel_test::RenderWithModule(peel, a, b, s, {{"shadow", 1.0}}), got), "")
          << "frame " << frame << " is drawn with the darkest shadow";
    }
  }
}

}  // namespace

namespace {

using peel_test::FirstDifference;
using peel_test::PeelSettings;
using peel_test::RgbaPicture;

// Four clips on one track, three mixes, laid out as Kdenlive lays out
// same-track mixes: the clips alternate between the track's two playlists,
// each mix a transition inside the track's tractor over the frames where two
// clips overlap, its progress saved as clock keyframes.
constexpr int kMixFrames = 4;
struct Clip {
  int first, last;  // timeline frames
  int playlist;
};
constexpr Clip kClips[4] = {{0, 7, 0}, {4, 13, 1}, {10, 17, 0}, {14, 21, 1}};
constexpr int kTimelineFrames = 22;

// Frames as the clock values Kdenlive writes at 25 frames a second.
std::string Clock(int frame) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", frame / 90000, frame / 1500 % 60,
                frame / 25 % 60, frame % 25 * 40);
  return text;
}

// Kdenlive 22.12 saves the main tractor and its black track 20 minutes longer
// than the timeline, so melt needs out= to stop at the timeline's end.
constexpr int kSavedFrames = kTimelineFrames + 30000;

// How a mix is saved: Kdenlive 22.12 writes a_track 0 and b_track 1 on every
// mix, later versions 1 and 0 on a mix whose incoming clip is on playlist 0.
enum class MixForm { kAlwaysZeroOne, kTracksFollowTheClips };

std::string MixTransition(int mix, MixForm form, bool remedy) {
  const Clip& out = kClips[mix];
  const Clip& in = kClips[mix + 1];
  const bool swapped = in.playlist == 0;
  const bool tracksSwapped = swapped && form == MixForm::kTracksFollowTheClips;
  const bool backwards = swapped && remedy;  // "Play backwards" and "Roll back down" ticked
  // "5": the Threads list as Kdenlive saves it, a count per mix.
  const std::string from = backwards ? "1" : "0", to = backwards ? "0" : "1";
  return "    <transition id=\"mix" + std::to_string(mix) + "\" in=\"" + Clock(in.first) +
         "\" out=\"" + Clock(out.last) + "\">\n"
         "      <property name=\"a_track\">" + (tracksSwapped ? "1" : "0") + "</property>\n"
         "      <property name=\"b_track\">" + (tracksSwapped ? "0" : "1") + "</property>\n"
         "      <property name=\"mlt_service\">frei0r.peel</property>\n"
         "      <property name=\"kdenlive_id\">frei0r.peel</property>\n"
         "      <property name=\"kdenlive:mixcut\">2</property>\n"
         "      <property name=\"0\">" + Clock(0) + "=" + from + ";" +
         Clock(kMixFrames - 1) + "=" + to + "</property>\n"
         "      <property name=\"1\">bottom-right</property>\n"
         "      <property name=\"2\">" + (backwards ? "1" : "0") + "</property>\n"
         "      <property name=\"3\">0xffffffff</property>\n"
         "      <property name=\"4\">1</property>\n"
         "      <property name=\"5\">" + std::to_string(2 + mix) + "</property>\n"
         "    </transition>\n";
}

// One playlist of the track: its clips with blanks between them.
std::string Playlist(int playlist) {
  std::string text = "  <playlist id=\"playlist" + std::to_string(playlist) + "\">\n";
  int at = 0;
  for (int k = 0; k < 4; ++k) {
    const Clip& c = kClips[k];
    if (c.playlist != playlist) continue;
    if (c.first > at) text += "    <blank length=\"" + std::to_string(c.first - at) + "\"/>\n";
    text += "    <entry producer=\"clip" + std::to_string(k) + "\" in=\"" + Clock(0) +
            "\" out=\"" + Clock(c.last - c.first) + "\"/>\n";
    at = c.last + 1;
  }
  return text + "  </playlist>\n";
}

std::string MixProject(int width, int height, MixForm form, bool remedy) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::string text = "<?xml version='1.0' encoding='utf-8'?>\n"
                     "<mlt LC_NUMERIC=\"C\" producer=\"maintractor\" version=\"7.12.0\">\n"
                     "  <profile description=\"peel test\" width=\"" + w + "\" height=\"" + h +
                     "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\""
                     " display_aspect_num=\"" + w + "\" display_aspect_den=\"" + h +
                     "\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";
  text += "  <producer id=\"black_track\" in=\"" + Clock(0) + "\" out=\"" +
          Clock(kSavedFrames - 1) + "\">\n"
          "    <property name=\"length\">2147483647</property>\n"
          "    <property name=\"eof\">continue</property>\n"
          "    <property name=\"resource\">black</property>\n"
          "    <property name=\"mlt_service\">color</property>\n"
          "  </producer>\n";
  for (int k = 0; k < 4; ++k) {
    const std::string id = "clip" + std::to_string(k);
    text += "  <producer id=\"" + id + "\" in=\"0\" out=\"99\">\n"
            "    <property name=\"length\">100</property>\n"
            "    <property name=\"resource\">" + id + ".png</property>\n"
            "    <property name=\"mlt_service\">pixbuf</property>\n"
            "  </producer>\n";
  }
  text += Playlist(0) + Playlist(1) +
          "  <tractor id=\"tractor0\" in=\"" + Clock(0) + "\" out=\"" +
          Clock(kTimelineFrames - 1) + "\">\n"
          "    <track producer=\"playlist0\"/>\n    <track producer=\"playlist1\"/>\n";
  for (int mix = 0; mix < 3; ++mix) text += MixTransition(mix, form, remedy);
  return text + "  </tractor>\n"
                "  <tractor id=\"maintractor\" global_feed=\"1\" in=\"" + Clock(0) +
                "\" out=\"" + Clock(kSavedFrames - 1) + "\">\n"
                "    <track producer=\"black_track\"/>\n"
                "    <track producer=\"tractor0\"/>\n  </tractor>\n</mlt>\n";
}

class KdenliveMixes : public peel_test::MeltFixture {
 protected:
  KdenliveMixes() : MeltFixture("peel-kdenlive-mixes") {}

  // The project rendered by melt up to the timeline's last frame (out=, as a
  // clock value); the frames, one per timeline frame, and no more.
  std::vector<RgbaPicture> Render(const std::vector<RgbaPicture>& clips, const std::string& name,
                                  const std::string& project) {
    for (size_t k = 0; k < clips.size(); ++k) {
      EXPECT_TRUE(peel_test::WritePng(dir_ + "/clip" + std::to_string(k) + ".png", clips[k]));
    }
    std::ofstream(dir_ + "/" + name + ".kdenlive") << project;
    const char* path = std::getenv("PEEL_FREI0R_PATH");
    const std::string frei0rPath = path != nullptr && *path != '\0' ? path : PEEL_FREI0R_DIR;
    std::string output;
    const int status = peel_test::RunProgram(
        {melt_, "-quiet", dir_ + "/" + name + ".kdenlive", "out=" + Clock(kTimelineFrames - 1),
         "-consumer",
         "avformat:" + dir_ + "/" + name + "%d.png", "vcodec=png", "pix_fmt=rgba",
         "start_number=0", "real_time=0"},
        {"FREI0R_PATH=" + frei0rPath}, dir_ + "/" + name + ".log", &output);
    EXPECT_EQ(status, 0) << "melt failed:\n" << output;
    std::vector<RgbaPicture> frames(kTimelineFrames);
    for (int f = 0; f < kTimelineFrames; ++f) {
      EXPECT_TRUE(peel_test::ReadPng(dir_ + "/" + name + std::to_string(f) + ".png", &frames[f]))
          << "no frame " << f << " of " << name;
    }
    std::ifstream past(dir_ + "/" + name + std::to_string(kTimelineFrames) + ".png");
    EXPECT_FALSE(past.good()) << "melt rendered past the timeline's end";
    return frames;
  }
};

// Every mix peels the outgoing clip off the incoming one, from the first
// frame (the outgoing clip whole) to the last (the incoming clip whole), when
// the tracks follow the clips (nothing ticked) and, in Kdenlive 22.12's form,
// when the mixes whose clips Kdenlive swapped have "Play backwards" and "Roll
// back down" ticked. Untouched, 22.12's form hands the plug-in the second
// mix's clips the other way round: that mix alone plays backwards. Between
// mixes each clip shows alone.
TEST_F(KdenliveMixes, EveryMixPlaysForwardsWhereKdenliveSaysWhichClipIsFirst) {
  const peel_test::Frei0rModule& peel = peel_test::LoadFrei0r(PEEL_FREI0R_MODULE);
  std::vector<RgbaPicture> clips;
  for (uint32_t k = 0; k < 4; ++k) clips.push_back(peel_test::NoisePicture(45, 27, 60 + k));
  struct Case {
    const char* name;
    MixForm form;
    bool remedy;
    bool secondMixBackwards;
  };
  const Case cases[] = {{"tracks", MixForm::kTracksFollowTheClips, false, false},
                        {"ticked", MixForm::kAlwaysZeroOne, true, false},
                        {"untouched", MixForm::kAlwaysZeroOne, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RgbaPicture> got =
        Render(clips, c.name, MixProject(clips[0].width, clips[0].height, c.form, c.remedy));
    ASSERT_FALSE(HasFailure());
    for (int f = 0; f < kTimelineFrames; ++f) {
      std::vector<int> showing;
      for (int k = 0; k < 4; ++k) {
        if (kClips[k].first <= f && f <= kClips[k].last) showing.push_back(k);
      }
      RgbaPicture want = clips[showing.front()];
      if (showing.size() == 2) {
        const double progress = (f - kClips[showing[1]].first) / double(kMixFrames - 1);
        const bool swapped = c.secondMixBackwards && showing[0] == 1;
        want = peel_test::RenderWithModule(peel, clips[showing[swapped ? 1 : 0]],
                                           clips[showing[swapped ? 0 : 1]],
                                           {progress, "bottom-right", false, {255, 255, 255}});
      }
      EXPECT_EQ(FirstDifference(want, got[f]), "") << "frame " << f;
    }
  }
}

}  // namespace
