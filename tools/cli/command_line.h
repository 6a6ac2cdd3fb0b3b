// command_line.h - the command-line machinery the peel tools share.
//
//   const peel_cli::OptionTable<MyOptions> kTable = {
//       {"--out", "", "a file name", [](MyOptions& o, const std::string& v) { o.out = v; }},
//       peel_cli::WorkersOption(&MyOptions::workers),
//       peel_cli::Flag("--quiet", &MyOptions::quiet),
//   };
//   MyOptions options;
//   if (peel_cli::AnswersVersion("my-tool", args, std::cout)) return 0;  // --version
//   if (peel_cli::AsksForHelp(args)) ...;  // --help or -h anywhere: nothing else is checked
//   std::set<std::string> given = peel_cli::ParseArguments(kTable, args, options, OnPositional);
//
// An entry is {name, alias ("" for none), what its value is ("" for a flag), setter}.
// A valued option takes "--name=value" or "--name value"; a flag takes no value.
// Every failure throws CliError with one line and no trailing newline, e.g.
// "unknown option '--x' (see --help)", "--out needs a file name (see --help)",
// "--out is given more than once", "--color (the same as --colour) is given more
// than once"; the parsers below name their option. Each tool keeps its own wording
// for what is its own (positional arguments, --corner, --shadow, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace peel_cli {

// Any failure a tool reports: one line, no trailing newline.
class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// How a picture of another shape fills the frame.
enum class FitMode {
  Contain,  // the whole picture, centred, bars in the background colour
  Cover,    // fills the frame, centred, the overflow cropped
  Stretch,  // resampled to the frame's size, whatever its shape
};

constexpr int32_t kMaxSide = 16384;
constexpr int32_t kMaxWorkers = 64;

// A plain decimal number in [low, high]; false for anything else.
bool ParseWholeNumber(const std::string& text, int32_t low, int32_t high, int32_t& value);

// --workers: 0 (automatic) to kMaxWorkers.
int32_t ParseWorkers(const std::string& text);

// --size WxH, each side up to kMaxSide: from 1, or with evenSides from 2 and even.
void ParseSize(const std::string& text, bool evenSides, int32_t& width, int32_t& height);

// Six hex digits RRGGBB, with or without a leading '#'; `option` names it in the message.
Rgb ParseColour(const std::string& option, const std::string& text);

// --fit: contain, cover or stretch.
FitMode ParseFit(const std::string& text);
const char* FitName(FitMode fit);

template <class Options>
struct OptionEntry {
  const char* name;
  const char* alias;  // "" for none
  const char* value;  // what a valued option takes, for "needs ..."; "" for a flag
  std::function<void(Options&, const std::string&)> set;
};

template <class Options>
using OptionTable = std::vector<OptionEntry<Options>>;

template <class Options>
const OptionEntry<Options>* FindOption(const OptionTable<Options>& table,
                                       const std::string& name) {
  for (const OptionEntry<Options>& e : table) {
    if (name == e.name || name == e.alias) return &e;
  }
  return nullptr;
}

// Entries for the options the tools share, each with the same meaning everywhere.
template <class Options>
OptionEntry<Options> Flag(const char* name, bool Options::*member, bool value = true) {
  return {name, "", "", [member, value](Options& o, const std::string&) { o.*member = value; }};
}

template <class Options>
OptionEntry<Options> ColourOption(const char* name, const char* alias, Rgb Options::*member) {
  return {name, alias, "a colour RRGGBB",
          [name, member](Options& o, const std::string& v) { o.*member = ParseColour(name, v); }};
}

template <class Options>
OptionEntry<Options> FitOption(FitMode Options::*member) {
  return {"--fit", "", "a fit mode",
          [member](Options& o, const std::string& v) { o.*member = ParseFit(v); }};
}

template <class Options>
OptionEntry<Options> WorkersOption(int32_t Options::*member) {
  return {"--workers", "", "a number",
          [member](Options& o, const std::string& v) { o.*member = ParseWorkers(v); }};
}

template <class Options>
OptionEntry<Options> SizeOption(bool evenSides, int32_t Options::*width, int32_t Options::*height) {
  return {"--size", "", "a size WxH", [evenSides, width, height](Options& o, const std::string& v) {
            ParseSize(v, evenSides, o.*width, o.*height);
          }};
}

// True when any argument is --help or -h: nothing else is then checked.
bool AsksForHelp(const std::vector<std::string>& args);

// "peel-join 3.0.0": the program's name and the project's version.
std::string VersionLine(const char* program);

// When any argument is --version, writes VersionLine and a newline to `out` and
// returns true: the tool then exits 0 and nothing else is checked.
bool AnswersVersion(const char* program, const std::vector<std::string>& args, std::ostream& out);

// What the option `name` at args[i] takes: after '=', else the next argument, which
// must not itself be an option (so "--out --quiet" names --out, not '--quiet').
std::string TakeValue(const char* name, const char* needs, const std::vector<std::string>& args,
                      size_t& i);

// Throws for `arg`, an option `option` (null: none of the table's) that cannot be
// used as written, or one already in `given` (by its table name).
void CheckOption(const std::string& arg, const std::string& name, const char* option,
                 bool isFlag, const std::set<std::string>& given);

// Sets `options` from `args` in order; an argument not starting with '-' (or empty)
// goes to `positional`. Returns the table names of the options given.
template <class Options>
std::set<std::string> ParseArguments(const OptionTable<Options>& table,
                                     const std::vector<std::string>& args, Options& options,
                                     const std::function<void(const std::string&)>& positional) {
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      positional(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    const OptionEntry<Options>* option =
        arg.rfind("--", 0) == 0 ? FindOption(table, name) : nullptr;
    CheckOption(arg, name, option ? option->name : nullptr, option && !*option->value, given);
    given.insert(option->name);
    option->set(options,
                *option->value ? TakeValue(option->name, option->value, args, i) : std::string());
  }
  return given;
}

}  // namespace peel_cli
