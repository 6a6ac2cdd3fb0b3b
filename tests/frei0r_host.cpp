/*
 * Drives a frei0r module in this process and runs other programs as children. LoadFrei0r opens a
 * module and keeps its table of entry points, which RenderWithModule uses to construct an
 * instance, set its parameters, draw one frame and destroy it. The module side reports trouble by
 * throwing; the program side reports it through return values, an empty string or -1.
 */
#include "frei0r_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace peel_test {
namespace {

// F is deduced from the field that receives the pointer, so the field's declared type decides the
// cast; dlsym itself checks no signature.
template <typename F>
void Bind(void* handle, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(handle, name));
  if (*function == nullptr) throw std::runtime_error(std::string("missing export ") + name);
}

// The entries of a /proc/<pid>/task folder, 0 when it cannot be read.
int ThreadsIn(const std::string& tasks) {
  // The program can end while its folder is being listed. The error_code forms then end the loop
  // instead of throwing, and the entries counted so far are returned.
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

Frei0rModule Open(const std::string& path) {
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a frame. RTLD_LOCAL
  // keeps the f0r_* names, which every frei0r module exports, from mixing between modules.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(dlerror());
  Frei0rModule m{};
  Bind(handle, "f0r_init", &m.init);
  Bind(handle, "f0r_deinit", &m.deinit);
  Bind(handle, "f0r_get_plugin_info", &m.getPluginInfo);
  Bind(handle, "f0r_get_param_info", &m.getParamInfo);
  Bind(handle, "f0r_construct", &m.construct);
  Bind(handle, "f0r_destruct", &m.destruct);
  Bind(handle, "f0r_set_param_value", &m.setParam);
  Bind(handle, "f0r_get_param_value", &m.getParam);
  Bind(handle, "f0r_update2", &m.update2);
  m.init();
  return m;
}

}  // namespace

// The lock is held while the module opens, so threads asking for one path load and initialise it
// once. A map entry stays in place when others are added, which keeps returned references valid.
// If Open throws, nothing is stored and the next call tries again.
const Frei0rModule& LoadFrei0r(const std::string& path) {
  static std::mutex lock;
  static std::map<std::string, Frei0rModule> loaded;
  const std::lock_guard<std::mutex> hold(lock);
  auto found = loaded.find(path);
  if (found == loaded.end()) found = loaded.emplace(path, Open(path)).first;
  return found->second;
}

// The index of the parameter called `name`, -1 when there is none.
int ParameterIndex(const Frei0rModule& module, const std::string& name) {
  f0r_plugin_info_t info{};
  module.getPluginInfo(&info);
  for (int k = 0; k < info.num_params; ++k) {
    f0r_param_info_t p{};
    module.getParamInfo(&p, k);
    if (name == p.name) return k;
  }
  return -1;
}

RgbaPicture RenderWithModule(const Frei0rModule& module, const RgbaPicture& a,
                             const RgbaPicture& b, const PeelSettings& s,
                             const std::vector<NamedParameter>& named) {
  // Names are resolved before construct, so an unknown one throws while there is no instance to
  // destroy.
  std::vector<int> indices;
  for (const NamedParameter& p : named) {
    indices.push_back(ParameterIndex(module, p.name));
    if (indices.back() < 0) throw std::runtime_error("the plug-in has no parameter " + p.name);
  }
  f0r_instance_t self = module.construct(a.width, a.height);
  if (self == nullptr) throw std::runtime_error("f0r_construct refused the size");
  f0r_param_double progress = s.progress;
  f0r_param_string corner = const_cast<char*>(s.corner);
  // frei0r passes a bool as a double and colour channels as floats from 0 to 1, so a byte of 51
  // becomes 0.2.
  f0r_param_bool reverse = s.reverse ? 1.0 : 0.0;
  f0r_param_color_t colour{s.colour[0] / 255.0f, s.colour[1] / 255.0f, s.colour[2] / 255.0f};
  module.setParam(self, &progress, 0);
  module.setParam(self, &corner, 1);
  module.setParam(self, &reverse, 2);
  module.setParam(self, &colour, 3);
  for (size_t k = 0; k < named.size(); ++k) {
    f0r_param_double value = named[k].value;
    module.setParam(self, &value, indices[k]);
  }

  // The size comes from `a` alone, so `b` must hold at least as many pixels.
  const size_t pixels = static_cast<size_t>(a.width) * a.height;
  // update2 takes 32-bit words, so the bytes are copied into word buffers; memcpy keeps their
  // order in memory.
  std::vector<uint32_t> in1(pixels), in2(pixels), out(pixels);
  std::memcpy(in1.data(), a.bytes.data(), pixels * 4);
  std::memcpy(in2.data(), b.bytes.data(), pixels * 4);
  module.update2(self, 0.0, in1.data(), in2.data(), nullptr, out.data());
  module.destruct(self);

  RgbaPicture got{a.width, a.height, std::vector<uint8_t>(pixels * 4)};
  std::memcpy(got.bytes.data(), out.data(), pixels * 4);
  return got;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  // An empty PATH entry means the current folder: "/usr/bin::/bin" tries "./name" second.
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& log, std::string* output, int* mostThreads) {
  // argv points into these copies, so they must not change or go away before the spawn.
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The added variables first, so that they win over this process's own.
  std::vector<std::string> envStrings = env;
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Descriptor 1 must already be the log here; duplicating it gives both streams one file offset,
  // so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  bool waited = false;
  if (spawned == 0 && mostThreads == nullptr) waited = waitpid(pid, &status, 0) == pid;
  if (spawned == 0 && mostThreads != nullptr) {
    *mostThreads = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // waitpid gives 0 while the program runs, so each pass takes one sample until it ends or the
    // wait fails. A program that ends before the first sample leaves the count at 0.
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done != 0) {
        waited = done == pid;
        break;
      }
      *mostThreads = std::max(*mostThreads, ThreadsIn(tasks));
      usleep(1000);
    }
  }
  if (output != nullptr) {
    std::ifstream logFile(log);
    output->assign(std::istreambuf_iterator<char>(logFile), {});
  }
  // A program killed by a signal gives -1, like one that never started.
  return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTempDir(const std::string& stem) {
  // mkdtemp writes the chosen name over the six X's in this string, which is then the result.
  std::string pattern = "/tmp/" + stem + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

}  // namespace peel_test
