// egl_transition.h - a transition of the GLSL collection's form drawn
// headless: OpenGL ES 2 on EGL with no display (Mesa's surfaceless platform),
// wrapped as the collection's renderer wraps it.
//
//   std::string error;
//   auto gl = EglTransition::Create(ReadFile("glsl/peel.glsl"), &error);   // null: error says why
//   gl->SetInt("corner", 2);
//   std::vector<uint8_t> frame;
//   gl->Draw(from, to, width, height, 0.4f, &frame);
//
// Pictures and frames are RGBA bytes, rows top first, packed; uv (0, 0) is the
// picture's bottom-left corner, as in the collection. Textures are sampled
// linearly, clamped to the edge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peel_test {

class EglTransition {
 public:
  static std::unique_ptr<EglTransition> Create(const std::string& transitionGlsl,
                                               std::string* error);
  ~EglTransition();
  EglTransition(const EglTransition&) = delete;
  EglTransition& operator=(const EglTransition&) = delete;

  // Parameters keep their values from draw to draw; false for an unknown name.
  bool SetInt(const char* name, int value);
  bool SetFloat(const char* name, float value);
  bool SetVec3(const char* name, float x, float y, float z);

  bool Draw(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to, int32_t width,
            int32_t height, float progress, std::vector<uint8_t>* frame);
  std::string Renderer() const;

 private:
  EglTransition() = default;
  struct State;
  std::unique_ptr<State> state_;
};

std::string ReadTextFile(const std::string& path);

}  // namespace peel_test
