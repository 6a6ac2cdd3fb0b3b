// frei0r_host.h - a frei0r module loaded with dlopen and driven as a host
// drives it, and the outside programs (melt, gst-launch-1.0) the editor tests
// run.
//
//   const peel_test::Frei0rModule& peel = peel_test::LoadFrei0r(PEEL_FREI0R_MODULE);
//   RgbaPicture out = peel_test::RenderWithModule(peel, a, b, {0.3, "top-left", false, {0, 0, 0}});
//
// Pictures are RGBA8888 as in frei0r_reference.h. LoadFrei0r throws
// std::runtime_error when the module or one of its exports is missing.
#pragma once

extern "C" {
#include <frei0r.h>
}

#include <string>
#include <vector>

#include "frei0r_reference.h"

namespace peel_test {

struct Frei0rModule {
  int (*init)();
  void (*deinit)();
  void (*getPluginInfo)(f0r_plugin_info_t*);
  void (*getParamInfo)(f0r_param_info_t*, int);
  f0r_instance_t (*construct)(unsigned, unsigned);
  void (*destruct)(f0r_instance_t);
  void (*setParam)(f0r_instance_t, f0r_param_t, int);
  void (*getParam)(f0r_instance_t, f0r_param_t, int);
  void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*,
                  uint32_t*);
};

// Loaded once per path and kept for the process; f0r_init already called (a
// caller that calls deinit calls init again before the next frame).
const Frei0rModule& LoadFrei0r(const std::string& path);

// A double parameter set by its name, as editors save them.
struct NamedParameter {
  std::string name;
  double value;
};

// One frame of the peel's parameters 0 to 3 (progress, corner, reverse,
// colour) and `named`; every other parameter keeps the module's default.
// Throws std::runtime_error when the module refuses the size or has no
// parameter of a given name.
RgbaPicture RenderWithModule(const Frei0rModule& module, const RgbaPicture& a,
                             const RgbaPicture& b, const PeelSettings& s,
                             const std::vector<NamedParameter>& named = {});

// The executable `name` on PATH, or "".
std::string FindOnPath(const std::string& name);

// Runs args[0] (a path) with `env` ("NAME=value") added to this process's
// environment, stdout and stderr into `log`. Returns the exit status, -1 when
// it could not run or did not exit; *output gets what it printed, and
// *mostThreads the most threads the program was seen to run at once (its
// /proc/<pid>/task, looked at every millisecond).
int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& log, std::string* output, int* mostThreads = nullptr);

// A fresh folder under /tmp (mkdtemp), "" on failure.
std::string MakeTempDir(const std::string& stem);

}  // namespace peel_test
