// console_output.h - the console table's options for a benchmark's own reporter.
//
//   const auto options = peel_bench::ConsoleOptions(argc, argv);  // before Initialize
//   benchmark::Initialize(&argc, argv);
//   RatioReporter reporter(options);
//
// A ConsoleReporter made by hand starts with colour on; the library only applies
// --benchmark_color to the reporter it makes itself. This reads the flag as the
// library does: "auto" (the default) colours only a terminal, so piped output
// and `grep ^summary` see plain text. The counters stay tabular.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace peel_bench {

// The flag's yes/no reading: false for "", 0, f, n, false, no, off (any case).
inline bool TruthyFlag(std::string value) {
  for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return !(value.empty() || value == "0" || value == "f" || value == "n" || value == "false" ||
           value == "no" || value == "off");
}

inline bool ColourTerminal() {
  const char* term = std::getenv("TERM");
  return isatty(fileno(stdout)) && term && *term && std::strcmp(term, "dumb") != 0;
}

inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv) {
  const std::string flag = "--benchmark_color=";
  std::string colour = "auto";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0) colour = argv[i] + flag.size();
  }
  const bool on = colour == "auto" ? ColourTerminal() : TruthyFlag(colour);
  return on ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace peel_bench
