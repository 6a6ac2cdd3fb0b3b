// The OBS module in a headless libobs host: registration, settings, and its
// frames read back from the GPU against the peel library's frames for the same
// pictures and settings, drawn as the frei0r plug-in draws them (RGBA, rows top
// first, back colour red and blue swapped). Needs an X display (Xvfb):
// skipped without DISPLAY, failed instead when PEEL_REQUIRE_OBS is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "frame_match.h"
#include "obs_host.h"
#include "oriented_jpeg.h"
#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/screen_corner.h"

namespace {

using peel_obs_test::Picture;

// libobs starts once per process; without a display every test is skipped.
enum class Host { notStarted, noDisplay, failed, running };
// Set once by ObsEnvironment before the first test and only read after that. If the environment
// were not registered it would stay notStarted, and the check in ObsModule::SetUp would fail every
// test.
Host gHost = Host::notStarted;
std::string gHostError;

class ObsEnvironment : public testing::Environment {
 public:
  // Runs inside RUN_ALL_TESTS, before the first test. An empty DISPLAY counts as unset. A failed
  // start is only recorded here, and ObsModule::SetUp reports it for each test with the text in
  // gHostError.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      gHost = Host::noDisplay;
      return;
    }
    gHost = peel_obs_test::StartObs(1280, 720, &gHostError) ? Host::running : Host::failed;
  }
  void TearDown() override {
    // Stopping is paired with a successful start, so a skipped or failed host is left alone.
    if (gHost == Host::running) peel_obs_test::StopObs();
  }
};

class ObsModule : public testing::Test {
 protected:
  // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies can use
  // libobs without checking the host. FAIL also returns at once, so the skip below it is not
  // reached. PEEL_REQUIRE_OBS counts as set whatever its value, even an empty one.
  void SetUp() override {
    if (gHost == Host::noDisplay) {
      if (std::getenv("PEEL_REQUIRE_OBS")) FAIL() << "no X display (DISPLAY) for libobs";
      GTEST_SKIP() << "no X display (DISPLAY): the OBS tests run under Xvfb";
    }
    ASSERT_EQ(gHost, Host::running) << gHostError;
  }
};

struct Look {
  peel::ScreenCorner corner;
  bool reverse;
  uint32_t color;  // OBS's 0xAABBGGRR
  bool smooth;
  double shadow;
  bool gpu = false;  // the default drawing; else cpu_frames, the editors' bytes
  double foldAngle = 60.0;  // the look controls, at their defaults
  double rollSize = 1.0;
  double seeThrough = 0.0;
  double light = 1.0;
};

// The peel library's frame, called as the frei0r plug-in calls it.
std::vector<uint8_t> Reference(const Picture& a, const Picture& b, const Look& look, float t) {
  peel::PeelRequest request{};
  request.progress = t;
  request.reverse = look.reverse;
  request.corner = peel::CornerCode(look.corner, peel::RowOrder::topRowFirst);
  const double red = look.color & 0xff, green = (look.color >> 8) & 0xff,
               blue = (look.color >> 16) & 0xff;
  request.backColour = {blue, green, red};
  std::vector<uint8_t> out(a.rgba.size());
  const int32_t width = static_cast<int32_t>(a.width), height = static_cast<int32_t>(a.height);
  peel::PeelLook drawn{look.smooth, look.shadow};
  drawn.foldAngle = look.foldAngle;
  drawn.rollSize = look.rollSize;
  drawn.seeThrough = look.seeThrough;
  drawn.light = look.light;
  peel::RenderPeelLookRequest(request, drawn, a.rgba.data(), b.rgba.data(), out.data(), width,
                              height, 4, width * 4);
  return out;
}

// "" when equal, else where the first difference is and how many bytes differ.
std::string Difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                       uint32_t width) {
  // The sizes must agree before the loop, which indexes both buffers with got's length.
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + " instead of " + std::to_string(want.size());
  }
  // The value got.size() marks that no difference has been found yet, since no index can reach it.
  size_t first = got.size(), count = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    if (first == got.size()) first = i;
    ++count;
  }
  // Returning here also keeps the message below from reading got[first] past the end of the
  // buffer.
  if (count == 0) return "";
  // Four bytes make a pixel. With a width of 320, byte 1286 lies in pixel 321, so it is reported
  // as row 1, column 1, channel 2.
  const size_t pixel = first / 4;
  return std::to_string(count) + " bytes differ, the first at row " +
         std::to_string(pixel / width) + " column " + std::to_string(pixel % width) + " channel " +
         std::to_string(first % 4) + ": " + std::to_string(got[first]) + " instead of " +
         std::to_string(want[first]);
}

obs_data_t* SettingsOf(const Look& look) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_string(settings, "corner", peel::ScreenCornerName(look.corner));
  obs_data_set_bool(settings, "reverse", look.reverse);
  obs_data_set_int(settings, "color", look.color);
  obs_data_set_bool(settings, "smooth", look.smooth);
  obs_data_set_double(settings, "shadow", look.shadow);
  if (!look.gpu) obs_data_set_bool(settings, "cpu_frames", true);
  obs_data_set_double(settings, "fold_angle", look.foldAngle);
  obs_data_set_double(settings, "roll_size", look.rollSize);
  obs_data_set_double(settings, "see_through", look.seeThrough);
  obs_data_set_double(settings, "light", look.light);
  return settings;
}

// The settings are needed only for the creation and are released here. The caller owns the
// returned source.
obs_source_t* CreateTransition(const Look& look) {
  obs_data_t* settings = SettingsOf(look);
  obs_source_t* transition = obs_source_create_private("peel_transition", "peel", settings);
  obs_data_release(settings);
  return transition;
}

// libobs merges these settings into the source's own, and for a video source it defers the update
// to a tick on the graphics thread. Frames for the new look should therefore be read through
// FrameAt, which waits for that thread.
void Apply(obs_source_t* transition, const Look& look) {
  obs_data_t* settings = SettingsOf(look);
  obs_source_update(transition, settings);
  obs_data_release(settings);
}

// A transition from a to b in manual mode, its time at 0.
struct TransitionRun {
  TransitionRun(const Look& look, obs_source_t* a, obs_source_t* b)
      : transition(CreateTransition(look)) {
    obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
    Restart(a, b);
  }
  // Back to a, and a new transition to b (OBS calls the module's start).
  void Restart(obs_source_t* a, obs_source_t* b) {
    obs_transition_set(transition, a);
    obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 1000, b);
  }
  ~TransitionRun() {
    obs_transition_clear(transition);
    obs_source_release(transition);
  }
  std::vector<uint8_t> FrameAt(float t, uint32_t width, uint32_t height) {
    EXPECT_TRUE(peel_obs_test::SetTransitionTime(transition, t)) << "t " << t;
    return peel_obs_test::ReadFrame(transition, width, height);
  }
  // The frame at t once a few ticks have redrawn the sources at t.
  std::vector<uint8_t> SettledFrameAt(float t, uint32_t width, uint32_t height) {
    for (int tick = 0; tick < 3; ++tick) {
      EXPECT_TRUE(peel_obs_test::SetTransitionTime(transition, t)) << "t " << t;
    }
    return peel_obs_test::ReadFrame(transition, width, height);
  }
  obs_source_t* transition;
};

// Releases both sources even when an ASSERT leaves the test early. The tests declare it before
// their TransitionRun, so it is destroyed after the transition that uses it.
struct Sources {
  Sources(const Picture& a, const Picture& b)
      : a(peel_obs_test::CreatePicture("a", a)), b(peel_obs_test::CreatePicture("b", b)) {}
  ~Sources() {
    obs_source_release(a);
    obs_source_release(b);
  }
  obs_source_t* a;
  obs_source_t* b;
};

// White looks the same with red and blue swapped, so tests using this look cannot notice a mix-up
// of those channels. The coloured shades in AreTheLibrarysFrames can.
const Look kDefaultLook{peel::ScreenCorner::BottomRight, false, 0xffffffff, true,
                        peel::kDefaultShadow};

TEST_F(ObsModule, RegistersPageUnderItsId) {
  bool found = false;
  const char* id = nullptr;
  // The enumeration returns false past the last type, which ends the loop. Once found is true,
  // strcmp is no longer called.
  for (size_t i = 0; obs_enum_transition_types(i, &id); ++i)
    found = found || std::strcmp(id, "peel_transition") == 0;
  ASSERT_TRUE(found) << "peel_transition is not among OBS's transition types";
  EXPECT_STREQ(obs_source_get_display_name("peel_transition"), "Page Peel");
  // libobs gives 0 for an unknown id, so a nonzero value shows that the system's obs-transitions
  // module was loaded too.
  EXPECT_NE(obs_get_source_output_flags("fade_transition"), 0u) << "fade_transition for comparison";
}

TEST_F(ObsModule, SettingsDefaultsAndProperties) {
  obs_data_t* defaults = obs_get_source_defaults("peel_transition");
  ASSERT_NE(defaults, nullptr);
  EXPECT_STREQ(obs_data_get_string(defaults, "corner"), "bottom-right");
  EXPECT_FALSE(obs_data_get_bool(defaults, "reverse"));
  EXPECT_EQ(obs_data_get_int(defaults, "color"), 0xffffffff);
  EXPECT_TRUE(obs_data_get_bool(defaults, "smooth"));
  EXPECT_EQ(obs_data_get_double(defaults, "shadow"), 0.6);
  EXPECT_FALSE(obs_data_get_bool(defaults, "cpu_frames")) << "the GPU draws by default";
  // The look controls at the usual look.
  EXPECT_EQ(obs_data_get_double(defaults, "fold_angle"), 60.0);
  EXPECT_EQ(obs_data_get_double(defaults, "roll_size"), 1.0);
  EXPECT_EQ(obs_data_get_double(defaults, "see_through"), 0.0);
  EXPECT_STREQ(obs_data_get_string(defaults, "back_picture"), "");
  EXPECT_EQ(obs_data_get_double(defaults, "light"), 1.0);
  obs_data_release(defaults);

  obs_properties_t* props = obs_get_source_properties("peel_transition");
  ASSERT_NE(props, nullptr);
  struct Expected {
    const char* key;
    obs_property_type type;
    const char* text;
  };
  const Expected expected[] = {{"corner", OBS_PROPERTY_LIST, "Corner"},
                               {"reverse", OBS_PROPERTY_BOOL, "Roll back down"},
                               {"color", OBS_PROPERTY_COLOR, "Back colour"},
                               {"smooth", OBS_PROPERTY_BOOL, "Smooth edges"},
                               {"shadow", OBS_PROPERTY_FLOAT, "Shadow"},
                               {"cpu_frames", OBS_PROPERTY_BOOL,
                                "Draw on the CPU (the editors' exact frames)"},
                               {"fold_angle", OBS_PROPERTY_FLOAT,
                                "Fold angle (degrees from the side)"},
                               {"roll_size", OBS_PROPERTY_FLOAT, "Roll size"},
                               {"see_through", OBS_PROPERTY_FLOAT,
                                "See-through back (0 the colour, 1 the picture)"},
                               {"back_picture", OBS_PROPERTY_PATH,
                                "Back picture (empty: the scene seen through)"},
                               {"light", OBS_PROPERTY_FLOAT, "Roll shading (1 the usual, 0 flat)"}};
  size_t count = 0;
  for (obs_property_t* p = obs_properties_first(props); p != nullptr; obs_property_next(&p))
    ++count;
  EXPECT_EQ(count, 11u);
  for (const Expected& e : expected) {
    obs_property_t* p = obs_properties_get(props, e.key);
    ASSERT_NE(p, nullptr) << e.key;
    EXPECT_EQ(obs_property_get_type(p), e.type) << e.key;
    EXPECT_STREQ(obs_property_description(p), e.text) << e.key;
  }
  obs_property_t* shadow = obs_properties_get(props, "shadow");
  EXPECT_EQ(obs_property_float_type(shadow), OBS_NUMBER_SLIDER);
  EXPECT_EQ(obs_property_float_min(shadow), 0.0);
  EXPECT_EQ(obs_property_float_max(shadow), 1.0);
  obs_property_t* fold = obs_properties_get(props, "fold_angle");
  EXPECT_EQ(obs_property_float_min(fold), 15.0);
  EXPECT_EQ(obs_property_float_max(fold), 75.0);
  obs_property_t* corner = obs_properties_get(props, "corner");
  const char* const names[][2] = {{"bottom-right", "Bottom right"},
                                  {"bottom-left", "Bottom left"},
                                  {"top-right", "Top right"},
                                  {"top-left", "Top left"}};
  ASSERT_EQ(obs_property_list_item_count(corner), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(obs_property_list_item_string(corner, i), names[i][0]);
    EXPECT_STREQ(obs_property_list_item_name(corner, i), names[i][1]);
  }
  obs_properties_destroy(props);
}

// Every corner, reverse on and off, smooth on and off, at a few t, under four
// pairs of back colour and shadow: none, the default and the darkest.
class ObsFrames : public ObsModule,
                  public testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

// One transition serves all the looks, so this also checks that changed settings take effect while
// a transition is under way. Each corner gets 2 x 4 x 2 = 16 looks at three times, or 48 frames.
// Noise pictures make a pixel taken from the wrong place show up as a difference.
TEST_P(ObsFrames, AreTheLibrarysFrames) {
  const uint32_t width = GetParam().first, height = GetParam().second;
  const Picture a = peel_obs_test::NoisePicture(width, height, 1);
  const Picture b = peel_obs_test::NoisePicture(width, height, 2);
  Sources sources(a, b);
  TransitionRun run(kDefaultLook, sources.a, sources.b);
  const float times[] = {0.05f, 0.37f, 0.81f};
  // The second colour has unequal red, green and blue, so a swapped channel changes the frame,
  // which white would hide.
  const struct {
    uint32_t color;
    double shadow;
  } kShades[] = {{0xffffffffu, 0.0},
                 {0xffffffffu, peel::kDefaultShadow},
                 {0xff2080c0u, peel::kDefaultShadow},
                 {0xff2080c0u, 1.0}};
  for (const peel::NamedScreenCorner& corner : peel::kScreenCorners) {
    for (const bool reverse : {false, true}) {
      for (const auto& shade : kShades) {
        for (const bool smooth : {true, false}) {
          const Look look{corner.corner, reverse, shade.color, smooth, shade.shadow};
          Apply(run.transition, look);
          for (const float t : times) {
            // The two frames may be computed in either order, because Reference does not touch the
            // transition. The first mismatch ends the test, and the destructors of run and sources
            // clean up.
            const std::string difference =
                Difference(run.FrameAt(t, width, height), Reference(a, b, look, t), width);
            ASSERT_EQ(difference, "")
                << corner.name << " reverse " << reverse << " colour " << std::hex << shade.color
                << std::dec << " smooth " << smooth << " shadow " << shade.shadow << " t " << t;
          }
        }
      }
    }
  }
}

// The look controls off their defaults are drawn on the CPU, even where the
// GPU draws by default: the library's frames, the outgoing scene seen
// through the back included; out-of-range values clamped as the library does.
TEST_P(ObsFrames, LookControlsAreTheLibrarysFrames) {
  const uint32_t width = GetParam().first, height = GetParam().second;
  const Picture a = peel_obs_test::NoisePicture(width, height, 3);
  const Picture b = peel_obs_test::NoisePicture(width, height, 4);
  Sources sources(a, b);
  TransitionRun run(kDefaultLook, sources.a, sources.b);
  const struct {
    double fold, roll, seeThrough, light;
  } kControls[] = {{75.0, 1.0, 0.0, 1.0}, {20.0, 2.5, 0.6, 0.3}, {60.0, 0.25, 1.0, 0.0},
                   {10.0, 9.0, 1.0, 1.0}};
  for (const auto& c : kControls) {
    for (const bool gpu : {true, false}) {
      Look look{peel::ScreenCorner::TopLeft, false, 0xff2080c0u, true, peel::kDefaultShadow, gpu};
      look.foldAngle = c.fold;
      look.rollSize = c.roll;
      look.seeThrough = c.seeThrough;
      look.light = c.light;
      Apply(run.transition, look);
      for (const float t : {0.2f, 0.55f}) {
        ASSERT_EQ(Difference(run.FrameAt(t, width, height), Reference(a, b, look, t), width), "")
            << "fold " << c.fold << " roll " << c.roll << " see-through " << c.seeThrough
            << " light " << c.light << " gpu " << gpu << " t " << t;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ObsFrames,
                         testing::Values(std::make_pair(1280u, 720u), std::make_pair(333u, 187u)),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // sizes are joined with an x, as in 333x187.
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

// The default drawing, on the GPU, against the library's smooth frames (and
// exact ones with smooth edges off) of pictures with real structure: every
// corner and direction, shadow none and the default, at three t.
class ObsGpuFrames : public ObsModule,
                     public testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {};

Picture StructuredPicture(uint32_t width, uint32_t height, uint32_t seed) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgba = peel_test::StructuredPicture(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                        seed);
  return p;
}

TEST_P(ObsGpuFrames, MatchTheLibrarysFrames) {
  const uint32_t width = GetParam().first, height = GetParam().second;
  const Picture a = StructuredPicture(width, height, 3);
  const Picture b = StructuredPicture(width, height, 40);
  Sources sources(a, b);
  Look look = kDefaultLook;
  look.gpu = true;
  TransitionRun run(look, sources.a, sources.b);
  bool differs = false;  // somewhere not the CPU's bytes: another renderer drew it
  double worst = 1e9;
  for (const peel::NamedScreenCorner& corner : peel::kScreenCorners) {
    for (const bool reverse : {false, true}) {
      for (const double shadow : {0.0, peel::kDefaultShadow}) {
        for (const bool smooth : {true, false}) {
          if (!smooth && (reverse || shadow == 0.0)) continue;  // a few exact frames suffice
          look = Look{corner.corner, reverse, 0xff2080c0u, smooth, shadow, true};
          Apply(run.transition, look);
          for (const float t : {0.05f, 0.4f, 0.8f}) {
            const std::vector<uint8_t> frame = run.FrameAt(t, width, height);
            const std::vector<uint8_t> want = Reference(a, b, look, t);
            const peel_test::FrameMatch m = peel_test::MatchFrames(
                frame, want, static_cast<int32_t>(width), static_cast<int32_t>(height));
            EXPECT_TRUE(m.Close()) << corner.name << " reverse " << reverse << " smooth " << smooth
                                   << " shadow " << shadow << " t " << t << ": " << m.Describe();
            differs = differs || frame != want;
            if (m.psnr < worst) worst = m.psnr;
          }
        }
      }
    }
  }
  EXPECT_TRUE(differs) << "every frame is the CPU's, byte for byte: the GPU did not draw";
  std::printf("%ux%u on OBS's GPU: lowest PSNR %.2f dB\n", width, height, worst);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ObsGpuFrames,
                         testing::Values(std::make_pair(1280u, 720u), std::make_pair(333u, 187u)),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

// The GPU's end frames and its missing side, as the CPU path draws them.
TEST_F(ObsModule, GpuEndFramesAndMissingSide) {
  const uint32_t width = 256, height = 144;
  const Picture a = StructuredPicture(width, height, 5);
  const Picture b = StructuredPicture(width, height, 9);
  Look look = kDefaultLook;
  look.gpu = true;
  {
    Sources sources(a, b);
    TransitionRun run(look, sources.a, sources.b);
    EXPECT_EQ(Difference(run.FrameAt(0.0f, width, height), a.rgba, width), "");
    EXPECT_EQ(Difference(run.FrameAt(1.0f, width, height), b.rgba, width), "");
  }
  Picture blank = a;
  std::fill(blank.rgba.begin(), blank.rgba.end(), 0);
  obs_source_t* source = peel_obs_test::CreatePicture("p", a);
  TransitionRun run(look, nullptr, source);
  const peel_test::FrameMatch m =
      peel_test::MatchFrames(run.FrameAt(0.4f, width, height), Reference(blank, a, look, 0.4f),
                             static_cast<int32_t>(width), static_cast<int32_t>(height));
  EXPECT_TRUE(m.Close()) << "no source A: " << m.Describe();
  obs_source_release(source);
}

// t outside 0..1 and not-a-number: the sources unchanged, as at 0 and 1.
TEST_F(ObsModule, ClampsTime) {
  const uint32_t width = 320, height = 200;
  const Picture a = peel_obs_test::NoisePicture(width, height, 3);
  const Picture b = peel_obs_test::NoisePicture(width, height, 4);
  Sources sources(a, b);
  // Not-a-number compares false with every bound, so a clamp made of plain comparisons can let it
  // through. It has to show source A, like the times below 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float t;
    const Picture& shown;
  } cases[] = {{0.0f, a}, {-0.0f, a}, {-0.5f, a}, {-INFINITY, a}, {nan, a}, {1.0f, b}, {1.5f, b}};
  for (const auto& c : cases) {
    // Each case gets a fresh transition, so none begins from the time or the finished state left
    // by the one before.
    TransitionRun run(kDefaultLook, sources.a, sources.b);
    EXPECT_EQ(Difference(run.FrameAt(c.t, width, height), c.shown.rgba, width), "") << "t " << c.t;
  }
}

// A missing side is a transparent picture; the peel goes on over it.
TEST_F(ObsModule, MissingSideIsTransparent) {
  const uint32_t width = 256, height = 144;
  const Picture picture = peel_obs_test::NoisePicture(width, height, 5);
  // Copied for its size and then zeroed in all four channels, because Reference needs a full
  // buffer even for the side that the transition lacks.
  Picture blank = picture;
  std::fill(blank.rgba.begin(), blank.rgba.end(), 0);
  obs_source_t* source = peel_obs_test::CreatePicture("p", picture);
  for (const bool missingA : {false, true}) {
    TransitionRun run(kDefaultLook, missingA ? nullptr : source, missingA ? source : nullptr);
    // These have to follow the same choice as the two sources above, or the reference would peel
    // in the wrong direction.
    const Picture& a = missingA ? blank : picture;
    const Picture& b = missingA ? picture : blank;
    EXPECT_EQ(
        Difference(run.FrameAt(0.4f, width, height), Reference(a, b, kDefaultLook, 0.4f), width),
        "")
        << (missingA ? "no source A" : "no source B");
  }
  // Both transitions are gone by now, since each ended with its pass of the loop.
  obs_source_release(source);
}

// The picture on a frame of width x height as the transition draws it: at the
// top left, transparent around.
Picture Padded(const Picture& picture, uint32_t width, uint32_t height) {
  Picture padded;
  padded.width = width;
  padded.height = height;
  padded.rgba.assign(static_cast<size_t>(width) * 4 * height, 0);
  for (uint32_t row = 0; row < picture.height; ++row) {
    std::memcpy(padded.rgba.data() + row * width * 4, picture.rgba.data() + row * picture.width * 4,
                picture.width * 4);
  }
  return padded;
}

// Sources that change size mid-transition: the next frame is the new size's,
// the transition as large as the larger source.
TEST_F(ObsModule, FollowsSizeChanges) {
  const struct {
    uint32_t widthA, heightA, widthB, heightB;
    const char* what;
  } steps[] = {{640, 360, 640, 360, "the first size"},
               {321, 179, 321, 179, "both smaller and odd"},
               {321, 240, 321, 240, "taller only"},
               {321, 200, 321, 200, "shorter only"},
               {400, 200, 400, 200, "wider only"},
               {400, 200, 440, 260, "only b grows"}};
  Sources sources(peel_obs_test::NoisePicture(8, 8, 0), peel_obs_test::NoisePicture(8, 8, 0));
  TransitionRun run(kDefaultLook, sources.a, sources.b);
  uint32_t seed = 20;
  float t = 0.3f;
  for (const auto& step : steps) {
    const Picture a = peel_obs_test::NoisePicture(step.widthA, step.heightA, ++seed);
    const Picture b = peel_obs_test::NoisePicture(step.widthB, step.heightB, ++seed);
    peel_obs_test::SetPicture(sources.a, a);
    peel_obs_test::SetPicture(sources.b, b);
    const uint32_t width = std::max(a.width, b.width), height = std::max(a.height, b.height);
    t += 0.05f;
    EXPECT_EQ(Difference(run.FrameAt(t, width, height),
                         Reference(Padded(a, width, height), Padded(b, width, height),
                                   kDefaultLook, t),
                         width),
              "")
        << step.what << ": " << width << "x" << height;
  }
}

// New pictures of the same size show in the very next frame, whatever the
// frame before drew: a peeled frame, or the source alone at t = 0. Each frame
// has its own t, so a tick (which redraws the sources) comes between frames,
// as in OBS.
TEST_F(ObsModule, NewPicturesShowInTheNextFrame) {
  const uint32_t width = 300, height = 170;
  const Picture a = peel_obs_test::NoisePicture(width, height, 13);
  const Picture b = peel_obs_test::NoisePicture(width, height, 14);
  const Picture next = peel_obs_test::NoisePicture(width, height, 15);
  for (const float before : {0.45f, 0.0f}) {
    Sources sources(a, b);
    TransitionRun run(kDefaultLook, sources.a, sources.b);
    const std::vector<uint8_t> shown =
        before > 0.0f ? Reference(a, b, kDefaultLook, before) : a.rgba;
    ASSERT_EQ(Difference(run.FrameAt(before, width, height), shown, width), "") << "t " << before;
    peel_obs_test::SetPicture(sources.a, next);
    EXPECT_EQ(Difference(run.FrameAt(0.5f, width, height), Reference(next, b, kDefaultLook, 0.5f),
                         width),
              "")
        << "after a frame at t " << before;
  }
}

// An unknown corner name is the default corner, bottom right, whatever the
// corner before.
TEST_F(ObsModule, UnknownCornerIsBottomRight) {
  const uint32_t width = 333, height = 187;
  const Picture a = peel_obs_test::NoisePicture(width, height, 16);
  const Picture b = peel_obs_test::NoisePicture(width, height, 17);
  Sources sources(a, b);
  TransitionRun run(kDefaultLook, sources.a, sources.b);
  Look topLeft = kDefaultLook;
  topLeft.corner = peel::ScreenCorner::TopLeft;
  float t = 0.3f;
  for (const char* name : {"", "middle", "Bottom-Right", "top-lef"}) {
    Apply(run.transition, topLeft);
    t += 0.02f;
    ASSERT_EQ(Difference(run.FrameAt(t, width, height), Reference(a, b, topLeft, t), width), "");
    obs_data_t* settings = SettingsOf(kDefaultLook);
    obs_data_set_string(settings, "corner", name);
    obs_source_update(run.transition, settings);
    obs_data_release(settings);
    t += 0.02f;
    EXPECT_EQ(Difference(run.FrameAt(t, width, height), Reference(a, b, kDefaultLook, t), width),
              "")
        << "corner \"" << name << "\"";
  }
}

// OBS's properties dialog previews with a transition sharing the source's
// settings object; its Defaults button clears that object and a ticked box
// sets it, neither calling update. The next start plays what the object holds.
TEST_F(ObsModule, StartPlaysTheSettingsObject) {
  const uint32_t width = 333, height = 187;
  const Picture a = peel_obs_test::NoisePicture(width, height, 18);
  const Picture b = peel_obs_test::NoisePicture(width, height, 19);
  const Look edited{peel::ScreenCorner::TopRight, false, 0xff2080c0u, false, 0.0};
  Look reversed = edited;
  reversed.reverse = true;
  const struct {
    const char* what;
    void (*edit)(obs_data_t*);
    const Look& shown;
  } cases[] = {{"Defaults",
                [](obs_data_t* s) {
                  obs_data_clear(s);
                  obs_data_set_bool(s, "cpu_frames", true);  // the bytes compared are the CPU's
                },
                kDefaultLook},
               {"Roll back down ticked",
                [](obs_data_t* s) { obs_data_set_bool(s, "reverse", true); }, reversed}};
  Sources sources(a, b);
  for (const auto& c : cases) {
    TransitionRun run(edited, sources.a, sources.b);
    ASSERT_EQ(Difference(run.FrameAt(0.4f, width, height), Reference(a, b, edited, 0.4f), width),
              "");
    obs_data_t* settings = obs_source_get_settings(run.transition);
    c.edit(settings);
    obs_data_release(settings);
    run.Restart(sources.a, sources.b);
    EXPECT_EQ(Difference(run.FrameAt(0.4f, width, height), Reference(a, b, c.shown, 0.4f), width),
              "")
        << c.what;
  }
}

// The sound through OBS's own mix: the outgoing scene's level times 1 - t plus
// the incoming one's times t, OBS's crossfade (its samples are exact here).
TEST_F(ObsModule, AudioIsACrossfade) {
  obs_source_t* a = peel_obs_test::CreateTone("a", 0.5f);
  obs_source_t* b = peel_obs_test::CreateTone("b", 0.25f);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  {
    TransitionRun run(kDefaultLook, a, b);
    obs_set_output_source(0, run.transition);
    peel_obs_test::MixListener mix;
    const struct {
      float t, mixed;
    } cases[] = {{0.25f, 0.4375f}, {0.75f, 0.3125f}};
    for (const auto& c : cases) {
      ASSERT_TRUE(peel_obs_test::SetTransitionTime(run.transition, c.t));
      EXPECT_TRUE(mix.WaitFor(c.mixed, std::chrono::seconds(3)))
          << "t " << c.t << ": the mix is " << mix.Last() << " instead of " << c.mixed;
    }
    obs_set_output_source(0, nullptr);
  }
  obs_source_release(a);
  obs_source_release(b);
}

// Every processor kept busy by a spin of the test's own until destroyed.
class SpinLoad {
 public:
  SpinLoad() {
    const unsigned processors = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < (processors > 0 ? processors : 1); ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~SpinLoad() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// The first frame after each creation and each change, as OBS shows it: the
// transition is the program (OBS's graphics thread draws it every frame) and a
// view of the test's own reads it back, while every processor is busy. On the
// CPU it is the library's frame byte for byte. On the GPU, whose frames do not
// vary, it is byte for byte the frame the same transition draws at the same t
// a few ticks later, and near the library's smooth frame.
TEST_F(ObsModule, FirstFramesUnderLoadAreTheLibrarys) {
  struct Size {
    uint32_t width, height;
  };
  const Size sizes[] = {{1280, 720}, {853, 479}};
  // program: OBS's graphics thread draws the transition too, every frame;
  // atStart: the view draws it at t = 0 first, the sources as they are.
  const struct {
    peel::ScreenCorner corner;
    float t;
    bool program, atStart;
  } cases[] = {{peel::ScreenCorner::BottomRight, 0.01f, true, false},
               {peel::ScreenCorner::BottomRight, 0.01f, false, true},
               {peel::ScreenCorner::TopLeft, 0.01f, false, false},
               {peel::ScreenCorner::TopLeft, 0.01f, true, true},
               {peel::ScreenCorner::TopRight, 0.3f, true, false},
               {peel::ScreenCorner::BottomLeft, 0.77f, false, true}};
  SpinLoad load;
  int frames = 0, wrong = 0;
  double worst = std::numeric_limits<double>::infinity();  // the GPU's first frames
  std::string failures;
  const auto report = [&](const std::string& what, const std::string& difference) {
    ++frames;
    if (difference.empty()) return;
    ++wrong;
    failures += "\n  " + what + ": " + difference;
  };
  uint32_t seed = 100;
  for (const bool gpu : {false, true}) {
    for (const Size& size : sizes) {
      for (const auto& c : cases) {
        const uint32_t w = size.width, h = size.height;
        // Noise for the CPU's bytes; the GPU's thresholds are for pictures with structure.
        const auto picture = [&] {
          ++seed;
          return gpu ? StructuredPicture(w, h, seed) : peel_obs_test::NoisePicture(w, h, seed);
        };
        const Picture a = picture(), b = picture(), next = picture();
        const std::string name = std::string(gpu ? "GPU " : "CPU ") + std::to_string(w) + "x" +
                                 std::to_string(h) + " " + peel::ScreenCornerName(c.corner) +
                                 " t " + std::to_string(c.t) + (c.program ? " (program)" : "") +
                                 (c.atStart ? " (from t 0)" : "");
        Sources sources(a, b);
        Look look = kDefaultLook;
        look.corner = c.corner;
        look.gpu = gpu;
        TransitionRun run(look, sources.a, sources.b);
        if (c.program) obs_set_output_source(0, run.transition);
        // The first frame at t since the last change, from the picture outgoing.
        const auto first = [&](float t, const Picture& outgoing, const std::string& what) {
          const std::vector<uint8_t> got = run.FrameAt(t, w, h);
          const std::vector<uint8_t> want = Reference(outgoing, b, look, t);
          if (!gpu) return report(name + " " + what, Difference(got, want, w));
          const std::vector<uint8_t> settled = run.SettledFrameAt(t, w, h);
          std::string difference = Difference(got, settled, w);
          if (!difference.empty()) difference = "not the settled frame, " + difference;
          const peel_test::FrameMatch m =
              peel_test::MatchFrames(got, want, static_cast<int32_t>(w), static_cast<int32_t>(h));
          if (!m.Close()) {
            difference += (difference.empty() ? "" : "; ") +
                          std::string("far from the library's, ") + m.Describe();
          }
          worst = std::min(worst, m.psnr);
          report(name + " " + what, difference);
        };
        if (c.atStart) report(name + " at t 0", Difference(run.FrameAt(0.0f, w, h), a.rgba, w));
        first(c.t, a, "created");
        peel_obs_test::SetPicture(sources.a, next);
        first(c.t + 0.01f, next, "new picture");
        look.reverse = true;
        Apply(run.transition, look);
        first(c.t + 0.02f, next, "reversed");
        obs_set_output_source(0, nullptr);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << wrong << " of " << frames << " frames differ:" << failures;
  std::printf("%d of %d first frames differ; the GPU's lowest PSNR %.2f dB\n", wrong, frames,
              worst);
}

// A 16-bit (HDR-capable) source: no peel, the nearer source as OBS draws it.
TEST_F(ObsModule, SixteenBitSourcesShowTheNearerSource) {
  const uint32_t width = 200, height = 120;
  const Picture a = peel_obs_test::NoisePicture(width, height, 11);
  Picture b = peel_obs_test::NoisePicture(width, height, 12);
  // Only b claims 16 bits, so one such source has to be enough to switch the peel off.
  b.hdr = true;
  Sources sources(a, b);
  TransitionRun run(kDefaultLook, sources.a, sources.b);
  const std::vector<uint8_t> early = run.FrameAt(0.3f, width, height);
  const std::vector<uint8_t> start = run.FrameAt(0.0f, width, height);
  // Two empty frames would compare equal, so the size is checked before the frames are compared
  // with each other.
  ASSERT_EQ(early.size(), a.rgba.size());
  EXPECT_EQ(Difference(early, start, width), "") << "t 0.3 draws source A as at t 0";
  const std::vector<uint8_t> late = run.FrameAt(0.7f, width, height);
  const std::vector<uint8_t> later = run.FrameAt(0.95f, width, height);
  EXPECT_EQ(Difference(late, later, width), "") << "t 0.7 and 0.95 both draw source B";
  // Guards against a transition that draws the same thing throughout, which would pass both checks
  // above. The exact t of the switch, somewhere between 0.3 and 0.7, is left open.
  EXPECT_NE(Difference(early, late, width), "");
}

// A phone photo stored turned a quarter and tagged 6 as the back picture:
// the frames are those of the photo stored upright (drawn on the CPU, as any
// see-through back is), and those of the untagged photo are not.
TEST_F(ObsModule, BackPhotoIsUprightByItsExifOrientation) {
  const uint32_t width = 320, height = 180;
  const Picture a = peel_obs_test::NoisePicture(width, height, 21);
  const Picture b = peel_obs_test::NoisePicture(width, height, 22);
  const peel_test::Pixels upright = peel_test::BlockPicture(4, 2);
  const peel_test::Pixels stored = peel_test::StoredAs(upright, 6);
  const std::string dir = testing::TempDir();
  const std::string plain = dir + "/obs_back_upright.jpg", phone = dir + "/obs_back_phone.jpg",
                    untagged = dir + "/obs_back_untagged.jpg";
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(plain, upright, peel_test::kNoExif));
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(phone, stored, 6));
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(untagged, stored, peel_test::kNoExif));
  Sources sources(a, b);
  Look look = kDefaultLook;
  look.gpu = true;  // the default drawing: the picture back still goes to the CPU
  look.seeThrough = 1.0;
  TransitionRun run(look, sources.a, sources.b);
  const auto frame = [&](const std::string& path) {
    obs_data_t* settings = SettingsOf(look);
    obs_data_set_string(settings, "back_picture", path.c_str());
    obs_source_update(run.transition, settings);
    obs_data_release(settings);
    return run.FrameAt(0.5f, width, height);
  };
  const std::vector<uint8_t> want = frame(plain);
  EXPECT_EQ(Difference(frame(phone), want, width), "");
  EXPECT_NE(Difference(frame(untagged), want, width), "");
}

// A back picture that cannot be read: the frame of no picture, and one line
// in OBS's log for the path however often the settings are applied.
TEST_F(ObsModule, UnreadableBackPictureIsSaidOnce) {
  const uint32_t width = 160, height = 90;
  Sources sources(peel_obs_test::NoisePicture(width, height, 23),
                  peel_obs_test::NoisePicture(width, height, 24));
  Look look = kDefaultLook;
  look.seeThrough = 1.0;
  TransitionRun run(look, sources.a, sources.b);
  const std::string missing = testing::TempDir() + "/obs_back_missing.png";
  const auto said = [&] {
    size_t lines = 0;
    for (const std::string& line : peel_obs_test::WarningsSoFar()) {
      lines += line.find("cannot read the back picture " + missing) != std::string::npos;
    }
    return lines;
  };
  const auto setPath = [&](const std::string& path) {
    obs_data_t* settings = SettingsOf(look);
    obs_data_set_string(settings, "back_picture", path.c_str());
    obs_source_update(run.transition, settings);
    obs_data_release(settings);
  };
  setPath("");
  const std::vector<uint8_t> none = run.FrameAt(0.5f, width, height);
  const size_t before = said();
  for (int k = 0; k < 3; ++k) {
    setPath(missing);
    EXPECT_EQ(Difference(run.FrameAt(0.5f, width, height), none, width), "") << k;
  }
  EXPECT_EQ(said() - before, 1u);
}

}  // namespace

// GoogleTest takes ownership of the environment, so it must not be deleted here. It has to be
// registered before RUN_ALL_TESTS, which calls its SetUp and TearDown around the tests.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new ObsEnvironment);
  return RUN_ALL_TESTS();
}
