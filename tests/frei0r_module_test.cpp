// peel.so as a frei0r host sees it: loaded with dlopen, driven through f0r_*.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "frei0r_host.h"
#include "oriented_jpeg.h"
#include "png_file.h"
#include "peel/peel_request.h"
#include "peel/peel_look.h"
#include "peel/screen_corner.h"

namespace {

using peel_test::ExpectedFrame;
using peel_test::FirstDifference;
using peel_test::NoisePicture;
using peel_test::PeelSettings;
using peel_test::RgbaPicture;

const peel_test::Frei0rModule& Peel() {
  static const peel_test::Frei0rModule& module = peel_test::LoadFrei0r(PEEL_FREI0R_MODULE);
  return module;
}

enum {
  kProgress, kCorner, kReverse, kColor, kSmooth, kWorkers, kShadow,
  kFoldAngle, kRollSize, kSeeThrough, kBackPicture, kLight
};

// An instance that is destroyed with the test.
struct Instance {
  Instance(unsigned width, unsigned height) : self(Peel().construct(width, height)) {}
  ~Instance() { Peel().destruct(self); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void SetDouble(int index, double value) { Peel().setParam(self, &value, index); }
  double GetDouble(int index) const {
    double value = -1;
    Peel().getParam(self, &value, index);
    return value;
  }
  void SetString(int index, const char* text) {
    f0r_param_string value = const_cast<char*>(text);
    Peel().setParam(self, &value, index);
  }
  std::string GetString(int index) const {
    f0r_param_string value = nullptr;
    Peel().getParam(self, &value, index);
    return value != nullptr ? value : "(null)";
  }
  void SetCorner(const char* name) { SetString(kCorner, name); }
  std::string GetCorner() const { return GetString(kCorner); }
  void SetColour(float r, float g, float b) {
    f0r_param_color_t value{r, g, b};
    Peel().setParam(self, &value, kColor);
  }
  f0r_param_color_t GetColour() const {
    f0r_param_color_t value{-1, -1, -1};
    Peel().getParam(self, &value, kColor);
    return value;
  }
  f0r_instance_t self;
};

TEST(Frei0rModule, DescribesAMixer2WithItsParameters) {
  f0r_plugin_info_t info{};
  Peel().getPluginInfo(&info);
  EXPECT_STREQ(info.name, "peel");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_NE(info.author, nullptr);
  EXPECT_NE(info.explanation, nullptr);
  ASSERT_EQ(info.num_params, 12);

  const std::pair<const char*, int> params[] = {{"progress", F0R_PARAM_DOUBLE},
                                                {"corner", F0R_PARAM_STRING},
                                                {"reverse", F0R_PARAM_BOOL},
                                                {"color", F0R_PARAM_COLOR},
                                                {"smooth", F0R_PARAM_BOOL},
                                                {"workers", F0R_PARAM_STRING},
                                                {"shadow", F0R_PARAM_DOUBLE},
                                                {"fold angle", F0R_PARAM_DOUBLE},
                                                {"roll size", F0R_PARAM_DOUBLE},
                                                {"see-through", F0R_PARAM_DOUBLE},
                                                {"back picture", F0R_PARAM_STRING},
                                                {"light", F0R_PARAM_DOUBLE}};
  for (int i = 0; i < 12; ++i) {
    f0r_param_info_t p{};
    Peel().getParamInfo(&p, i);
    EXPECT_STREQ(p.name, params[i].first) << i;
    EXPECT_EQ(p.type, params[i].second) << i;
    EXPECT_NE(p.explanation, nullptr) << i;
  }
}

TEST(Frei0rModule, StartsAtBottomRightForwardWhiteZeroSmoothAndShaded) {
  Instance peel(64, 48);
  EXPECT_EQ(peel.GetDouble(kSmooth), 1.0);
  EXPECT_EQ(peel.GetDouble(kShadow), 0.6);
  EXPECT_EQ(peel.GetDouble(kProgress), 0.0);
  EXPECT_EQ(peel.GetCorner(), "bottom-right");
  EXPECT_EQ(peel.GetDouble(kReverse), 0.0);
  const f0r_param_color_t c = peel.GetColour();
  EXPECT_EQ(c.r, 1.0f);
  EXPECT_EQ(c.g, 1.0f);
  EXPECT_EQ(c.b, 1.0f);
}

TEST(Frei0rModule, ParametersReadBackAsSetAndInstancesAreSeparate) {
  Instance first(37, 23), second(37, 23);

  first.SetDouble(kProgress, 0.3);
  EXPECT_EQ(first.GetDouble(kProgress), 0.3);  // the double itself, not its float
  EXPECT_EQ(second.GetDouble(kProgress), 0.0);

  const std::pair<double, double> bools[] = {{0.49, 0.0}, {0.5, 1.0}, {1.0, 1.0}, {0.0, 0.0}};
  for (const auto& [set, get] : bools) {
    first.SetDouble(kReverse, set);
    EXPECT_EQ(first.GetDouble(kReverse), get) << set;
  }

  // Unknown names, other spellings and a null string keep the corner.
  const std::pair<const char*, const char*> corners[] = {
      {"top-left", "top-left"},         {"sideways", "top-left"},
      {"Top-Right", "top-left"},        {"", "top-left"},
      {nullptr, "top-left"},            {"top-right", "top-right"},
      {"bottom-left", "bottom-left"},   {"bottom-right ", "bottom-left"},
      {"bottom-right", "bottom-right"}, {"top-right", "top-right"}};
  for (const auto& [set, get] : corners) {
    first.SetCorner(set);
    EXPECT_EQ(first.GetCorner(), get) << (set ? set : "(null)");
  }
  EXPECT_EQ(second.GetCorner(), "bottom-right");

  // A count as text, any size a host can pass: its whole part, capped at 64;
  // anything else keeps the count.
  EXPECT_EQ(first.GetString(kWorkers), "0");  // automatic
  const std::pair<const char*, const char*> counts[] = {
      {"3", "3"},     {"8", "8"},      {"4.0", "4"},   {"2.9", "2"},     {"0", "0"},
      {"17", "17"},   {"64", "64"},    {"65", "64"},   {"99999999999", "64"},
      {"-4", "64"},   {"", "64"},      {nullptr, "64"}, {"4 ", "64"},    {"x", "64"},
      {"nan", "64"},  {"1e3", "64"},   {".5", "64"},    {"1", "1"},      {"007", "7"}};
  for (const auto& [set, get] : counts) {
    first.SetString(kWorkers, set);
    EXPECT_EQ(first.GetString(kWorkers), get) << (set ? set : "(null)");
  }
  EXPECT_EQ(second.GetString(kWorkers), "0");

  // The string handed out belongs to the instance: the caller's copy may go.
  std::string name = "bottom-left";
  second.SetCorner(name.c_str());
  name.assign(name.size(), 'x');
  EXPECT_EQ(second.GetCorner(), "bottom-left");
  EXPECT_EQ(first.GetCorner(), "top-right");

  // Each channel is clamped into 0..1 and rounded to the nearest of 0..255.
  struct ColourCase {
    f0r_param_color_t set;
    uint8_t want[3];
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ColourCase colours[] = {
      {{0.5f, -1.0f, 2.0f}, {128, 0, 255}},
      {{nan, 0.999f, 0.001f}, {0, 255, 0}},
      {{0.5f / 255, 1.49f / 255, 1.51f / 255}, {1, 1, 2}},
      {{51 / 255.0f, 153 / 255.0f, 230 / 255.0f}, {51, 153, 230}},
      {{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0},
       {0, 255, 0}},
  };
  for (const ColourCase& c : colours) {
    first.SetColour(c.set.r, c.set.g, c.set.b);
    const f0r_param_color_t got = first.GetColour();
    EXPECT_EQ(got.r, c.want[0] / 255.0f) << c.set.r;
    EXPECT_EQ(got.g, c.want[1] / 255.0f) << c.set.g;
    EXPECT_EQ(got.b, c.want[2] / 255.0f) << c.set.b;
  }
  EXPECT_EQ(second.GetColour().g, 1.0f);
}

TEST(Frei0rModule, RefusesFramesTheRendererCannotAddress) {
  EXPECT_EQ(Peel().construct(1u << 29, 1), nullptr);  // stride past 32 bits
  EXPECT_EQ(Peel().construct(1, std::numeric_limits<unsigned>::max()), nullptr);
  Instance largest((1u << 29) - 1, 1);  // constructed, not rendered
  EXPECT_NE(largest.self, nullptr);
}

// Renders one frame through the module, checking that nothing past it is written;
// with smooth edges and shadow off (the Windows module's frames) unless asked.
RgbaPicture Render(const RgbaPicture& a, const RgbaPicture& b, const PeelSettings& s,
                   bool smooth = false, const char* workers = "0", double shadow = 0.0) {
  Instance peel(a.width, a.height);
  peel.SetDouble(kSmooth, smooth ? 1.0 : 0.0);
  peel.SetDouble(kShadow, shadow);
  peel.SetString(kWorkers, workers);
  peel.SetDouble(kProgress, s.progress);
  peel.SetCorner(s.corner);
  peel.SetDouble(kReverse, s.reverse ? 1.0 : 0.0);
  peel.SetColour(s.colour[0] / 255.0f, s.colour[1] / 255.0f, s.colour[2] / 255.0f);

  const size_t pixels = static_cast<size_t>(a.width) * a.height;
  constexpr size_t kGuard = 16;
  constexpr uint32_t kGuardWord = 0xA5A5A5A5u;
  std::vector<uint32_t> in1(pixels), in2(pixels), out(pixels + kGuard, kGuardWord);
  std::memcpy(in1.data(), a.bytes.data(), pixels * 4);
  std::memcpy(in2.data(), b.bytes.data(), pixels * 4);
  Peel().update2(peel.self, 12.5, in1.data(), in2.data(), nullptr, out.data());
  for (size_t k = pixels; k < out.size(); ++k) EXPECT_EQ(out[k], kGuardWord) << "past the frame";

  RgbaPicture got{a.width, a.height, std::vector<uint8_t>(pixels * 4)};
  std::memcpy(got.bytes.data(), out.data(), pixels * 4);
  return got;
}

TEST(Frei0rModule, FramesMatchTheWindowsEntryForEveryCornerAndDirection) {
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 1}, {2, 3}, {640, 360}};
  // The double just below 1 rounds to the float 1 and so shows source B whole;
  // 0.3 rounds up to its nearest float, where truncation would round down.
  const double progresses[] = {0.0,  -0.0, 1.0,  std::nextafter(1.0, 0.0), 0.9999999,
                               0.1,  0.3,  0.5,  0.7,  0.25};
  const char* const corners[] = {"bottom-right", "bottom-left", "top-right", "top-left"};
  for (const auto& [width, height] : sizes) {
    const RgbaPicture a = NoisePicture(width, height, 1), b = NoisePicture(width, height, 2);
    for (const char* corner : corners) {
      for (const bool reverse : {false, true}) {
        for (const double progress : progresses) {
          const PeelSettings s{progress, corner, reverse, {51, 153, 230}};
          SCOPED_TRACE(testing::Message() << width << "x" << height << " " << corner
                                          << (reverse ? " reverse " : " ") << progress);
          ASSERT_EQ(FirstDifference(ExpectedFrame(a, b, s), Render(a, b, s)), "");
        }
      }
    }
  }
}

// The library's frame in a look over RGBA copies, red and blue of the colour
// swapped as the plug-in hands them.
RgbaPicture LookFrame(const RgbaPicture& a, const RgbaPicture& b, const PeelSettings& s,
                      peel::PeelLook look) {
  RgbaPicture want = a;
  peel::ScreenCorner corner{};
  EXPECT_TRUE(peel::ParseScreenCorner(s.corner, &corner));
  peel::PeelRequest request{static_cast<float>(s.progress), s.reverse,
                            peel::CornerCode(corner, peel::RowOrder::topRowFirst),
                            {static_cast<double>(s.colour[2]), static_cast<double>(s.colour[1]),
                             static_cast<double>(s.colour[0])}};
  peel::RenderPeelLookRequest(request, look, a.bytes.data(), b.bytes.data(), want.bytes.data(),
                              a.width, a.height, 4, a.width * 4);
  return want;
}

RgbaPicture SmoothFrame(const RgbaPicture& a, const RgbaPicture& b, const PeelSettings& s) {
  return LookFrame(a, b, s, {true, 0.0});
}

// The parameter reads back as set; the frames are the library's with the
// shadow clamped into 0..1, on the host's thread and on workers.
TEST(Frei0rModule, ShadowReadsBackAsSetAndDrawsTheLibrarysShadow) {
  Instance peel(8, 8);
  for (const double value : {0.0, 0.25, 1.0, 3.0, -1.0, 0.6}) {
    peel.SetDouble(kShadow, value);
    EXPECT_EQ(peel.GetDouble(kShadow), value);
  }
  const RgbaPicture a = NoisePicture(331, 187, 3), b = NoisePicture(331, 187, 4);
  const PeelSettings s{0.35, "top-right", false, {10, 200, 60}};
  ASSERT_NE(FirstDifference(LookFrame(a, b, s, {true, 0.6}), SmoothFrame(a, b, s)), "");
  const struct {
    double set, drawn;
  } shadows[] = {{0.6, 0.6}, {1.0, 1.0}, {3.0, 1.0}, {0.01, 0.01}, {-1.0, 0.0}};
  for (const auto& [set, drawn] : shadows) {
    for (const bool smooth : {false, true}) {
      for (const char* workers : {"1", "4"}) {
        SCOPED_TRACE(testing::Message() << "shadow " << set << (smooth ? " smooth" : "")
                                        << ", workers " << workers);
        EXPECT_EQ(FirstDifference(LookFrame(a, b, s, {smooth, drawn}),
                                  Render(a, b, s, smooth, workers, set)),
                  "");
      }
    }
  }
}

TEST(Frei0rModule, SmoothSwitchesBetweenSmoothAndExactFrames) {
  const RgbaPicture a = NoisePicture(160, 90, 5), b = NoisePicture(160, 90, 6);
  for (const PeelSettings& s : {PeelSettings{0.3, "top-left", false, {51, 153, 230}},
                                PeelSettings{0.55, "bottom-right", true, {255, 0, 9}}}) {
    const RgbaPicture exact = ExpectedFrame(a, b, s), smooth = SmoothFrame(a, b, s);
    ASSERT_NE(FirstDifference(exact, smooth), "");  // the two frames differ at all
    Instance peel(a.width, a.height);
    for (const bool on : {true, false, true}) {
      peel.SetDouble(kSmooth, on ? 1.0 : 0.0);
      EXPECT_EQ(peel.GetDouble(kSmooth), on ? 1.0 : 0.0);
      EXPECT_EQ(FirstDifference(on ? smooth : exact, Render(a, b, s, on)), "") << on;
    }
  }
}

TEST(Frei0rModule, FramesAreTheSameForEveryWorkerCount) {
  const std::pair<int32_t, int32_t> sizes[] = {{37, 23}, {1, 1}, {641, 361}};
  const double progresses[] = {0.0, 1.0, 0.05, 0.3, 0.5, 0.9};
  // Fractions, refused text and huge counts: the whole part, automatic or the cap.
  const char* const workers[] = {"0", "1", "2", "3.5", "8", "17", "-4", "0.5", "1000", "nan"};
  for (const auto& [width, height] : sizes) {
    const RgbaPicture a = NoisePicture(width, height, 5), b = NoisePicture(width, height, 6);
    for (const double progress : progresses) {
      for (const bool reverse : {false, true}) {
        const PeelSettings s{progress, reverse ? "top-left" : "bottom-right", reverse,
                             {200, 10, 90}};
        for (const bool smooth : {false, true}) {
          const RgbaPicture want = smooth ? SmoothFrame(a, b, s) : ExpectedFrame(a, b, s);
          for (const char* count : workers) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " progress " << progress
                                            << (reverse ? " reverse" : "")
                                            << (smooth ? " smooth" : "") << ", workers " << count);
            ASSERT_EQ(FirstDifference(want, Render(a, b, s, smooth, count)), "");
          }
        }
      }
    }
  }
}

// Exactly 0 and 1 are the sources' bytes in every mode, and progress past
// either end (spline overshoot, not a number) is held to the nearer end.
TEST(Frei0rModule, EndsAndProgressOutsideZeroToOneGiveTheSources) {
  constexpr int32_t kWidth = 400, kHeight = 260;  // at least 100000 pixels: automatic shares
  const RgbaPicture a = NoisePicture(kWidth, kHeight, 11), b = NoisePicture(kWidth, kHeight, 12);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double progress;
    bool showsB;
  } cases[] = {{0.0, false}, {1.0, true}, {-0.5, false}, {1.5, true},
               {std::nan(""), false}, {inf, true}, {-inf, false}};
  for (const auto& c : cases) {
    for (const bool reverse : {false, true}) {
      for (const bool smooth : {true, false}) {
        for (const char* workers : {"0", "1", "3"}) {
          SCOPED_TRACE(testing::Message() << "progress " << c.progress
                                          << (reverse ? " reverse" : "")
                                          << (smooth ? " smooth" : "") << ", workers " << workers);
          const PeelSettings s{c.progress, "top-left", reverse, {10, 200, 30}};
          ASSERT_EQ(FirstDifference(c.showsB ? b : a, Render(a, b, s, smooth, workers)), "");
        }
      }
    }
  }
}

// The threads of this process, from /proc/self/task.
int ProcessThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

TEST(Frei0rModule, OneWorkerDrawsOnTheHostThreadAlone) {
  constexpr int32_t kWidth = 400, kHeight = 260;  // large enough for automatic to share it
  const RgbaPicture a = NoisePicture(kWidth, kHeight, 13), b = NoisePicture(kWidth, kHeight, 14);
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<uint32_t> in1(pixels), in2(pixels), out(pixels);
  std::memcpy(in1.data(), a.bytes.data(), pixels * 4);
  std::memcpy(in2.data(), b.bytes.data(), pixels * 4);
  const int before = ProcessThreads();
  ASSERT_GT(before, 0);
  Instance peel(kWidth, kHeight);
  peel.SetDouble(kProgress, 0.4);
  for (const bool smooth : {true, false}) {
    peel.SetDouble(kSmooth, smooth ? 1.0 : 0.0);
    peel.SetString(kWorkers, "1");
    Peel().update2(peel.self, 0.0, in1.data(), in2.data(), nullptr, out.data());
    EXPECT_EQ(ProcessThreads(), before) << "workers 1 started threads";
  }
  // The count sees a pool: three workers are the host's thread and two more.
  peel.SetString(kWorkers, "3");
  Peel().update2(peel.self, 0.0, in1.data(), in2.data(), nullptr, out.data());
  EXPECT_EQ(ProcessThreads(), before + 2);
}

TEST(Frei0rModule, CornersAreNamedAsSeenOnScreen) {
  // Frames are top row first. Source A's alpha is 10 and B's 20, so alpha
  // tells the source: the named corner shows B, the opposite corner still A.
  const int32_t w = 160, h = 120;
  RgbaPicture a = NoisePicture(w, h, 3), b = NoisePicture(w, h, 4);
  for (size_t k = 3; k < a.bytes.size(); k += 4) a.bytes[k] = 10;
  for (size_t k = 3; k < b.bytes.size(); k += 4) b.bytes[k] = 20;
  struct Case {
    const char* corner;
    int32_t row, column;  // the named corner's pixel in memory
  };
  const Case cases[] = {{"top-right", 0, w - 1},
                        {"top-left", 0, 0},
                        {"bottom-right", h - 1, w - 1},
                        {"bottom-left", h - 1, 0}};
  for (const Case& c : cases) {
    const RgbaPicture got = Render(a, b, {0.3, c.corner, false, {255, 255, 255}});
    EXPECT_EQ(got.Pixel(c.row, c.column)[3], 20) << c.corner;
    EXPECT_EQ(got.Pixel(h - 1 - c.row, w - 1 - c.column)[3], 10) << c.corner;
  }
}

}  // namespace

namespace {

// Several instances on several threads at once, each with its own workers, and
// two threads sharing one instance (one of them then draws alone): every frame
// is the one a single thread draws. Run under ThreadSanitizer too.
TEST(Concurrency, Frei0rInstancesOnSeveralThreadsWithTheirOwnWorkers) {
  constexpr int32_t kWidth = 331, kHeight = 247;
  const RgbaPicture a = NoisePicture(kWidth, kHeight, 7), b = NoisePicture(kWidth, kHeight, 8);
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  std::vector<uint32_t> in1(pixels), in2(pixels);
  std::memcpy(in1.data(), a.bytes.data(), pixels * 4);
  std::memcpy(in2.data(), b.bytes.data(), pixels * 4);
  const double progresses[] = {0.2, 0.45, 0.7};
  // Instances 1 and 3 draw smooth edges with the default shadow, 0 and 2 exact frames.
  std::vector<RgbaPicture> want, wantSmooth;
  for (const double progress : progresses) {
    const PeelSettings settings{progress, "top-right", false, {255, 255, 255}};
    want.push_back(ExpectedFrame(a, b, settings));
    wantSmooth.push_back(LookFrame(a, b, settings, {true, 0.6}));
  }

  constexpr int kInstances = 4;
  std::vector<std::unique_ptr<Instance>> instances;
  for (int k = 0; k < kInstances; ++k) {
    instances.push_back(std::make_unique<Instance>(kWidth, kHeight));
    instances.back()->SetCorner("top-right");
    instances.back()->SetDouble(kSmooth, k % 2 == 0 ? 0.0 : 1.0);
    if (k % 2 == 0) instances.back()->SetDouble(kShadow, 0.0);
    instances.back()->SetString(kWorkers, std::to_string(2 + k).c_str());
  }
  // Thread t draws with instance t % kInstances: threads 0 and kInstances share one.
  constexpr int kThreads = kInstances + 1;
  std::vector<std::string> failures(kThreads);
  for (size_t round = 0; round < std::size(progresses); ++round) {
    for (auto& instance : instances) instance->SetDouble(kProgress, progresses[round]);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const Instance& peel = *instances[t % kInstances];
        std::vector<uint32_t> out(pixels);
        RgbaPicture got{kWidth, kHeight, std::vector<uint8_t>(pixels * 4)};
        for (int frame = 0; frame < 4; ++frame) {
          Peel().update2(peel.self, 0.0, in1.data(), in2.data(), nullptr, out.data());
          std::memcpy(got.bytes.data(), out.data(), pixels * 4);
          const bool smooth = (t % kInstances) % 2 == 1;
          const std::string difference =
              FirstDifference(smooth ? wantSmooth[round] : want[round], got);
          if (!difference.empty() && failures[t].empty()) failures[t] = difference;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    // f0r_deinit stops the pools; the next round's frames start new ones.
    Peel().deinit();
    Peel().init();
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

std::vector<uint32_t> Words(const RgbaPicture& p) {
  std::vector<uint32_t> words(static_cast<size_t>(p.width) * p.height);
  std::memcpy(words.data(), p.bytes.data(), words.size() * 4);
  return words;
}

RgbaPicture Picture(int32_t width, int32_t height, const std::vector<uint32_t>& words) {
  RgbaPicture p{width, height, std::vector<uint8_t>(words.size() * 4)};
  std::memcpy(p.bytes.data(), words.data(), p.bytes.size());
  return p;
}

// The look's parameters: each default is the usual frame, 0..1 maps onto the
// library's ranges, values outside clamp; on the host's thread and on workers.
TEST(Frei0rModule, LookParametersDrawTheLibrarysLook) {
  const RgbaPicture a = NoisePicture(203, 151, 7), b = NoisePicture(203, 151, 8);
  const PeelSettings s{0.4, "bottom-left", false, {40, 90, 220}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    double fold, roll, seeThrough, light;  // as set
    double angle, size, mix, shading;      // the library's look
  } cases[] = {
      {0.75, 0.5, 0.0, 1.0, 60.0, 1.0, 0.0, 1.0},    // the defaults
      {0.0, 0.0, 1.0, 0.0, 15.0, 0.25, 1.0, 0.0},
      {1.0, 1.0, 0.5, 0.5, 75.0, 3.0, 0.5, 0.5},
      {0.25, 0.75, 0.25, 0.8, 30.0, 2.0, 0.25, 0.8},
      {0.5, 0.5, 0.0, 1.0, 45.0, 1.0, 0.0, 1.0},
      {3.0, -1.0, 7.0, -2.0, 75.0, 0.25, 1.0, 0.0},  // clamped
      {nan, nan, nan, nan, 15.0, 0.25, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    for (const bool smooth : {false, true}) {
      for (const char* workers : {"1", "3"}) {
        SCOPED_TRACE(testing::Message() << "fold " << c.fold << ", roll " << c.roll
                                        << ", see-through " << c.seeThrough << ", light "
                                        << c.light << (smooth ? " smooth" : "") << ", workers "
                                        << workers);
        peel::PeelLook look{smooth, 0.6};
        look.foldAngle = c.angle;
        look.rollSize = c.size;
        look.seeThrough = c.mix;
        look.light = c.shading;
        Instance peel(a.width, a.height);
        peel.SetDouble(kSmooth, smooth ? 1.0 : 0.0);
        peel.SetString(kWorkers, workers);
        peel.SetDouble(kProgress, s.progress);
        peel.SetCorner(s.corner);
        peel.SetColour(s.colour[0] / 255.0f, s.colour[1] / 255.0f, s.colour[2] / 255.0f);
        peel.SetDouble(kFoldAngle, c.fold);
        peel.SetDouble(kRollSize, c.roll);
        peel.SetDouble(kSeeThrough, c.seeThrough);
        peel.SetDouble(kLight, c.light);
        const std::vector<uint32_t> in1 = Words(a), in2 = Words(b);
        std::vector<uint32_t> out(in1.size());
        Peel().update2(peel.self, 0.0, in1.data(), in2.data(), nullptr, out.data());
        EXPECT_EQ(FirstDifference(LookFrame(a, b, s, look), Picture(a.width, a.height, out)), "");
      }
    }
  }
}

// A PNG on the back, scaled to the frame: with the light flat every pixel of
// the back is the picture's one colour, the corner pixels of the sheet among
// them; a file that is not a picture leaves the first input seen through.
TEST(Frei0rModule, BackPictureFileShowsOnTheBack) {
  const std::string dir = testing::TempDir();
  RgbaPicture file{7, 5, std::vector<uint8_t>(7 * 5 * 4)};
  for (size_t k = 0; k < file.bytes.size(); k += 4) {
    file.bytes[k] = 10, file.bytes[k + 1] = 200, file.bytes[k + 2] = 90, file.bytes[k + 3] = 255;
  }
  const std::string path = dir + "/peel_back.png";
  ASSERT_TRUE(peel_test::WritePng(path, file));
  const std::string notPicture = dir + "/peel_back.txt";
  { std::FILE* f = std::fopen(notPicture.c_str(), "w"); ASSERT_NE(f, nullptr); std::fputs("no", f); std::fclose(f); }

  const RgbaPicture a = NoisePicture(160, 120, 9), b = NoisePicture(160, 120, 10);
  const auto draw = [&](const char* picture, double seeThrough, uint8_t red) {
    Instance peel(a.width, a.height);
    peel.SetDouble(kSmooth, 0.0);
    peel.SetDouble(kShadow, 0.0);
    peel.SetDouble(kProgress, 0.5);
    peel.SetColour(red / 255.0f, 2 / 255.0f, 3 / 255.0f);
    peel.SetDouble(kLight, 0.0);
    peel.SetDouble(kSeeThrough, seeThrough);
    peel.SetString(kBackPicture, picture);
    EXPECT_EQ(peel.GetString(kBackPicture), picture);
    const std::vector<uint32_t> in1 = Words(a), in2 = Words(b);
    std::vector<uint32_t> out(in1.size());
    Peel().update2(peel.self, 0.0, in1.data(), in2.data(), nullptr, out.data());
    return Picture(a.width, a.height, out);
  };
  // Back pixels: those of a flat colour back of red 1 that a red of 5 changes.
  const RgbaPicture one = draw("", 0.0, 1), five = draw("", 0.0, 5);
  const RgbaPicture shown = draw(path.c_str(), 1.0, 1);
  int back = 0;
  for (size_t k = 0; k < one.bytes.size(); k += 4) {
    if (one.bytes[k] == five.bytes[k]) continue;
    ++back;
    ASSERT_EQ(std::vector<uint8_t>(shown.bytes.begin() + k, shown.bytes.begin() + k + 4),
              (std::vector<uint8_t>{10, 200, 90, 255}))
        << "pixel " << k / 4;
  }
  EXPECT_GT(back, 500);
  EXPECT_EQ(FirstDifference(draw(notPicture.c_str(), 1.0, 1), draw("", 1.0, 1)), "");
  EXPECT_NE(FirstDifference(draw("", 1.0, 1), one), "");  // the first input shows through
}

// A phone photo on the back, stored turned a quarter with orientation 6, is
// drawn as the same photo stored upright: the frames are equal byte for byte,
// and the photo without its tag draws another frame.
TEST(Frei0rModule, BackPhotoIsUprightByItsExifOrientation) {
  const std::string dir = testing::TempDir();
  const peel_test::Pixels upright = peel_test::BlockPicture(4, 2);
  const peel_test::Pixels stored = peel_test::StoredAs(upright, 6);
  const std::string plain = dir + "/peel_back_upright.jpg", phone = dir + "/peel_back_phone.jpg",
                    untagged = dir + "/peel_back_untagged.jpg";
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(plain, upright, peel_test::kNoExif));
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(phone, stored, 6));
  ASSERT_TRUE(peel_test::WriteOrientedJpeg(untagged, stored, peel_test::kNoExif));

  const RgbaPicture a = NoisePicture(160, 120, 11), b = NoisePicture(160, 120, 12);
  const auto draw = [&](const std::string& picture) {
    Instance peel(a.width, a.height);
    peel.SetDouble(kProgress, 0.6);
    peel.SetDouble(kSeeThrough, 1.0);
    peel.SetString(kBackPicture, picture.c_str());
    const std::vector<uint32_t> in1 = Words(a), in2 = Words(b);
    std::vector<uint32_t> out(in1.size());
    Peel().update2(peel.self, 0.0, in1.data(), in2.data(), nullptr, out.data());
    return Picture(a.width, a.height, out);
  };
  const RgbaPicture want = draw(plain);
  EXPECT_EQ(FirstDifference(want, draw(phone)), "");
  EXPECT_NE(FirstDifference(want, draw(untagged)), "");
}

}  // namespace
