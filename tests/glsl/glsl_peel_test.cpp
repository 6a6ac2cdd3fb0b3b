// glsl/peel.glsl drawn headless on EGL (Mesa's software GPU here) against the
// library's smooth frames of the same pictures: every corner, direction and
// shadow at two sizes and three points of the transition. Without an EGL
// display the tests are skipped, or failed when PEEL_REQUIRE_GLSL is set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "egl_transition.h"
#include "frame_match.h"
#include "peel/peel_look.h"
#include "peel/peel_request.h"
#include "peel/screen_corner.h"

namespace {

using peel_test::EglTransition;

std::string Shader() { return peel_test::ReadTextFile(PEEL_GLSL_PATH); }

// One context for the process; null with the reason in *error.
EglTransition* Gpu(std::string* error) {
  static std::string why;
  static const std::unique_ptr<EglTransition> gl = EglTransition::Create(Shader(), &why);
  *error = why;
  return gl.get();
}

#define NEED_GPU()                                                   \
  std::string gpuError;                                              \
  EglTransition* const gl = Gpu(&gpuError);                          \
  if (gl == nullptr) {                                               \
    if (std::getenv("PEEL_REQUIRE_GLSL")) FAIL() << gpuError;        \
    GTEST_SKIP() << gpuError << ": the shader tests need Mesa's EGL"; \
  }

struct Look {
  peel::ScreenCorner corner;
  bool reverse;
  bool smooth;
  double shadow;
  uint8_t back[3];  // red, green, blue
};

// The shader's corner parameter for a corner on screen.
int CornerParameter(peel::ScreenCorner corner) {
  switch (corner) {
    case peel::ScreenCorner::BottomRight: return 0;
    case peel::ScreenCorner::BottomLeft: return 1;
    case peel::ScreenCorner::TopRight: return 2;
    case peel::ScreenCorner::TopLeft: return 3;
  }
  return -1;
}

void SetLook(EglTransition* gl, const Look& look) {
  ASSERT_TRUE(gl->SetInt("corner", CornerParameter(look.corner)));
  ASSERT_TRUE(gl->SetInt("reverse", look.reverse));
  ASSERT_TRUE(gl->SetInt("smoothEdges", look.smooth));
  ASSERT_TRUE(gl->SetFloat("shadow", static_cast<float>(look.shadow)));
  ASSERT_TRUE(gl->SetVec3("backColor", look.back[0] / 255.0f, look.back[1] / 255.0f,
                          look.back[2] / 255.0f));
}

// The library's frame of RGBA pictures, rows top first (the back colour's red
// and blue swapped for byte 0 being red).
std::vector<uint8_t> CpuFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                              int32_t width, int32_t height, const Look& look, float t) {
  peel::PeelRequest request{};
  request.progress = t;
  request.reverse = look.reverse;
  request.corner = peel::CornerCode(look.corner, peel::RowOrder::topRowFirst);
  request.backColour = {static_cast<double>(look.back[2]), static_cast<double>(look.back[1]),
                        static_cast<double>(look.back[0])};
  std::vector<uint8_t> out(a.size());
  peel::RenderPeelLookRequest(request, peel::PeelLook{look.smooth, look.shadow}, a.data(),
                              b.data(), out.data(), width, height, 4, width * 4);
  return out;
}

constexpr peel::ScreenCorner kCorners[] = {
    peel::ScreenCorner::BottomRight, peel::ScreenCorner::BottomLeft,
    peel::ScreenCorner::TopRight, peel::ScreenCorner::TopLeft};

struct Size {
  int32_t width, height;
};

class GlslPeel : public testing::TestWithParam<Size> {};

// Every corner x direction x shadow at three points: the fold near the corner
// with the shadow easing in, half way, and past the point where only the roll
// is left.
TEST_P(GlslPeel, SmoothFramesMatchTheLibrary) {
  NEED_GPU();
  const Size size = GetParam();
  const auto a = peel_test::StructuredPicture(size.width, size.height, 3);
  const auto b = peel_test::StructuredPicture(size.width, size.height, 40);
  double worst = 1e9;
  for (const peel::ScreenCorner corner : kCorners) {
    for (const bool reverse : {false, true}) {
      for (const double shadow : {0.0, 0.6}) {
        for (const float t : {0.05f, 0.4f, 0.8f}) {
          const Look look{corner, reverse, true, shadow, {255, 200, 64}};
          SCOPED_TRACE(testing::Message()
                       << peel::ScreenCornerName(corner) << (reverse ? " reverse" : " forward")
                       << " shadow " << shadow << " at " << t);
          SetLook(gl, look);
          std::vector<uint8_t> frame;
          ASSERT_TRUE(gl->Draw(a, b, size.width, size.height, t, &frame));
          const peel_test::FrameMatch m = peel_test::MatchFrames(
              frame, CpuFrame(a, b, size.width, size.height, look, t), size.width, size.height);
          EXPECT_TRUE(m.Close()) << m.Describe();
          if (m.psnr < worst) worst = m.psnr;
        }
      }
    }
  }
  std::printf("%dx%d on %s: lowest PSNR %.2f dB\n", size.width, size.height,
              gl->Renderer().c_str(), worst);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlslPeel, testing::Values(Size{1280, 720}, Size{517, 291}),
                         [](const testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

// smoothEdges off: one sample a pixel, the exact frame.
TEST(GlslPeelLook, ExactEdgesMatchTheExactFrames) {
  NEED_GPU();
  const int32_t width = 640, height = 360;
  const auto a = peel_test::StructuredPicture(width, height, 7);
  const auto b = peel_test::StructuredPicture(width, height, 21);
  for (const peel::ScreenCorner corner : {kCorners[0], kCorners[3]}) {
    for (const double shadow : {0.0, 0.6}) {
      const Look look{corner, false, false, shadow, {255, 255, 255}};
      SCOPED_TRACE(testing::Message() << peel::ScreenCornerName(corner) << " shadow " << shadow);
      SetLook(gl, look);
      std::vector<uint8_t> frame;
      ASSERT_TRUE(gl->Draw(a, b, width, height, 0.5f, &frame));
      const peel_test::FrameMatch m =
          peel_test::MatchFrames(frame, CpuFrame(a, b, width, height, look, 0.5f), width, height);
      EXPECT_TRUE(m.Close()) << m.Describe();
    }
  }
}

// Progress 0 and 1 are the pictures themselves, in either direction.
TEST(GlslPeelLook, EndFramesAreThePictures) {
  NEED_GPU();
  const int32_t width = 517, height = 291;
  const auto a = peel_test::StructuredPicture(width, height, 5);
  const auto b = peel_test::StructuredPicture(width, height, 9);
  for (const bool reverse : {false, true}) {
    SetLook(gl, Look{peel::ScreenCorner::TopLeft, reverse, true, 0.6, {255, 255, 255}});
    std::vector<uint8_t> frame;
    ASSERT_TRUE(gl->Draw(a, b, width, height, 0.0f, &frame));
    EXPECT_TRUE(frame == a) << (reverse ? "reverse" : "forward");
    ASSERT_TRUE(gl->Draw(a, b, width, height, 1.0f, &frame));
    EXPECT_TRUE(frame == b) << (reverse ? "reverse" : "forward");
  }
}

// The defaults a host reads from the parameters' comments are the editors':
// the bottom-right corner, forward, a white back, smooth edges, shadow 0.6.
TEST(GlslPeelForm, ParametersCarryTheEditorsDefaults) {
  const std::string glsl = Shader();
  ASSERT_NE(glsl.find("vec4 transition(vec2 uv)"), std::string::npos);
  std::map<std::string, std::string> defaults;
  const std::regex parameter(R"(uniform\s+(\w+)\s+(\w+)\s*;\s*//\s*=\s*([^\n]+))");
  for (std::sregex_iterator m(glsl.begin(), glsl.end(), parameter), end; m != end; ++m) {
    defaults[(*m)[2]] = (*m)[1].str() + " " + (*m)[3].str();
  }
  EXPECT_EQ(defaults["corner"], "int 0");
  EXPECT_EQ(defaults["reverse"], "bool false");
  EXPECT_EQ(defaults["backColor"], "vec3 vec3(1.0, 1.0, 1.0)");
  EXPECT_EQ(defaults["smoothEdges"], "bool true");
  EXPECT_EQ(defaults["shadow"], "float 0.6");
  EXPECT_EQ(std::stod(defaults["shadow"].substr(6)), peel::kDefaultShadow);
  EXPECT_EQ(defaults.size(), 6u) << "every uniform is a parameter with a default";
}

}  // namespace
