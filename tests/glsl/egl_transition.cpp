/*
 * Runs a GLSL transition off screen and returns its pixels, with no window or EGL surface. Create
 * builds the context, program, textures and triangle once; uniforms set afterwards stay in the
 * program, and each Draw uploads two pictures, renders into a texture and reads it back. Callers
 * hold pictures top row first while GL works bottom row first, so rows are flipped on the way in
 * and again on the way out. The context is made current only in Create, so later calls belong on
 * the same thread with that context still current.
 */
#include "egl_transition.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace peel_test {
namespace {

// The collection's renderer around a transition: its vertex stage and the
// functions and uniforms a transition may use.
constexpr const char* kVertex = R"(attribute vec2 _p;
varying vec2 _uv;
void main() {
  gl_Position = vec4(_p, 0.0, 1.0);
  _uv = vec2(0.5, 0.5) * (_p + vec2(1.0, 1.0));
})";

// GLSL ES has no default float precision in fragment shaders, so the precision line must come
// before any float declaration, including those in the transition's own text.
constexpr const char* kFragmentHead = R"(precision highp float;
varying vec2 _uv;
uniform sampler2D from, to;
uniform float progress, ratio;
vec4 getFromColor(vec2 uv) { return texture2D(from, uv); }
vec4 getToColor(vec2 uv) { return texture2D(to, uv); }
)";

// The leading newline keeps main() off the transition's last line, which may be a // comment
// without a line end.
constexpr const char* kFragmentTail = R"(
void main() { gl_FragColor = transition(_uv); }
)";

// The log is cut to fit the buffer, terminator included, so at most 4095 characters come back.
std::string ShaderLog(GLuint shader) {
  char log[4096] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  return log;
}

// Returns 0 on failure, which is never a valid shader name; error is written only then and must
// not be null.
GLuint Compile(GLenum kind, const std::string& source, std::string* error) {
  const GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    *error = "shader does not compile: " + ShaderLog(shader);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Rows bottom first, as GL takes and gives them.
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
  // Row y lands in row height - 1 - y: with height 3, row 0 goes to 2, row 1 stays and row 2 goes
  // to 0. Applying it twice restores the input.
  std::vector<uint8_t> out(rgba.size());
  const size_t row = static_cast<size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(height - 1 - y) * row,
                rgba.data() + static_cast<size_t>(y) * row, row);
  }
  return out;
}

}  // namespace

struct EglTransition::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint program = 0;
  GLuint textures[3] = {0, 0, 0};  // from, to, target
  GLuint framebuffer = 0;
  GLuint vertices = 0;
};

// On failure this returns null with the reason in error. Each early return destroys gl, whose
// destructor releases what State holds by then, so handles are stored in State as soon as they
// exist.
std::unique_ptr<EglTransition> EglTransition::Create(const std::string& transitionGlsl,
                                                     std::string* error) {
  std::unique_ptr<EglTransition> gl(new EglTransition);
  gl->state_ = std::make_unique<State>();
  State& s = *gl->state_;
  s.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, nullptr, nullptr)) {
    *error = "no EGL display on Mesa's surfaceless platform";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config;
  EGLint configs = 0;
  if (!eglBindAPI(EGL_OPENGL_ES_API) ||
      !eglChooseConfig(s.display, attributes, &config, 1, &configs) || configs < 1) {
    *error = "no OpenGL ES 2 configuration on EGL";
    return nullptr;
  }
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, version);
  if (s.context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context)) {
    *error = "no surfaceless OpenGL ES 2 context on EGL";
    return nullptr;
  }
  const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertex, error);
  if (vertex == 0) return nullptr;
  const GLuint fragment =
      Compile(GL_FRAGMENT_SHADER, kFragmentHead + transitionGlsl + kFragmentTail, error);
  if (fragment == 0) return nullptr;
  s.program = glCreateProgram();
  glAttachShader(s.program, vertex);
  glAttachShader(s.program, fragment);
  // An attribute binding takes effect only at the next link, so this must precede glLinkProgram;
  // slot 0 is the one the vertex array setup below uses.
  glBindAttribLocation(s.program, 0, "_p");
  glLinkProgram(s.program);
  // Attached shaders are only marked here and go away together with the program.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
  if (!linked) {
    *error = "shader does not link";
    return nullptr;
  }
  glUseProgram(s.program);
  // Samplers hold texture unit numbers, not texture names; Draw binds the pictures to these same
  // units 0 and 1.
  glUniform1i(glGetUniformLocation(s.program, "from"), 0);
  glUniform1i(glGetUniformLocation(s.program, "to"), 1);
  glGenTextures(3, s.textures);
  for (const GLuint texture : s.textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // ES 2 samples textures whose sides are not powers of two only with edge clamping and a filter
    // without mipmaps; otherwise they read as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glGenFramebuffers(1, &s.framebuffer);
  // One triangle over the whole target, as the collection's renderer draws.
  const float triangle[] = {-1.0f, -1.0f, -1.0f, 4.0f, 4.0f, -1.0f};
  // The long edge runs along x + y = 3, and the far corner (1, 1) sums to 2, so the whole viewport
  // lies inside. There _uv is 0.5 * (1 + 1) = 1.
  glGenBuffers(1, &s.vertices);
  glBindBuffer(GL_ARRAY_BUFFER, s.vertices);
  glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return gl;
}

// GL objects go first, while the context still exists; the context is then released before it is
// destroyed, and the display is terminated last.
EglTransition::~EglTransition() {
  if (!state_) return;
  State& s = *state_;
  if (s.context != EGL_NO_CONTEXT) {
    glDeleteBuffers(1, &s.vertices);
    glDeleteFramebuffers(1, &s.framebuffer);
    glDeleteTextures(3, s.textures);
    glDeleteProgram(s.program);
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(s.display, s.context);
  }
  if (s.display != EGL_NO_DISPLAY) eglTerminate(s.display);
}

// False means the linked program has no active uniform of that name, which also happens when the
// shader declares it but never uses it. The value lasts until it is set again.
bool EglTransition::SetInt(const char* name, int value) {
  const GLint at = glGetUniformLocation(state_->program, name);
  if (at < 0) return false;
  glUniform1i(at, value);
  return true;
}

bool EglTransition::SetFloat(const char* name, float value) {
  const GLint at = glGetUniformLocation(state_->program, name);
  if (at < 0) return false;
  glUniform1f(at, value);
  return true;
}

bool EglTransition::SetVec3(const char* name, float x, float y, float z) {
  const GLint at = glGetUniformLocation(state_->program, name);
  if (at < 0) return false;
  glUniform3f(at, x, y, z);
  return true;
}

bool EglTransition::Draw(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                         int32_t width, int32_t height, float progress,
                         std::vector<uint8_t>* frame) {
  State& s = *state_;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // Both pictures must be exactly width * height * 4 bytes, 24 for 3 by 2, since GL reads that
  // many without knowing the vector's size. On any false return, frame is left untouched.
  if (width <= 0 || height <= 0 || from.size() != bytes || to.size() != bytes) return false;
  const std::vector<uint8_t>* pictures[2] = {&from, &to};
  for (int k = 0; k < 2; ++k) {
    glActiveTexture(GL_TEXTURE0 + k);
    glBindTexture(GL_TEXTURE_2D, s.textures[k]);
    const std::vector<uint8_t> rows = FlipRows(*pictures[k], width, height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rows.data());
  }
  // The target is bound on unit 2 so that units 0 and 1 keep the pictures. Its storage is
  // allocated anew on each call, so the size may change between draws.
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, s.textures[2]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.textures[2], 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glViewport(0, 0, width, height);
  // A transition that ignores progress or ratio gives location -1, which glUniform1f silently
  // skips.
  glUniform1f(glGetUniformLocation(s.program, "progress"), progress);
  glUniform1f(glGetUniformLocation(s.program, "ratio"),
              static_cast<float>(width) / static_cast<float>(height));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  std::vector<uint8_t> rows(bytes);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL keeps an error until it is asked for, so one raised by an earlier call, such as SetInt on a
  // float uniform, also makes this draw return false.
  if (glGetError() != GL_NO_ERROR) return false;
  *frame = FlipRows(rows, width, height);
  return true;
}

std::string EglTransition::Renderer() const {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace peel_test
