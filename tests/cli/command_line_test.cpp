/*
 * Feeds argument lists through a small option table into a ToyOptions and checks the fields set,
 * the names returned and the text of the CliError thrown. Table() supplies the options, Parse()
 * joins it to ParseArguments and collects the positionals, and the tests compare the outcome. The
 * last test calls the size and number parsers directly.
 */
#include "tools/cli/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace peel_cli {
namespace {

using Args = std::vector<std::string>;

struct ToyOptions {
  std::string out;
  Rgb colour{0, 0, 0};
  int32_t workers = 0;
  bool fast = true;
  Args rest;
};

// Built on the first call and shared by later parses; the setters receive the options object, so
// the table keeps nothing from one parse to the next.
const OptionTable<ToyOptions>& Table() {
  static const OptionTable<ToyOptions> table = {
      {"--out", "", "a file name", [](ToyOptions& o, const std::string& v) { o.out = v; }},
      ColourOption("--colour", "--color", &ToyOptions::colour),
      WorkersOption(&ToyOptions::workers),
      Flag("--slow", &ToyOptions::fast, false),
  };
  return table;
}

std::set<std::string> Parse(const Args& args, ToyOptions& options) {
  return ParseArguments(Table(), args, options,
                        [&options](const std::string& arg) { options.rest.push_back(arg); });
}

TEST(CommandLine, PositionalsKeepTheirOrderAndGivenNamesAreTheTables) {
  ToyOptions o;
  // Both value forms appear: "--color=..." in one argument and "--out" "-x" in two. The alias
  // comes back under its table name "--colour".
  const std::set<std::string> given =
      Parse({"a", "--color=#0a0B0c", "", "--slow", "b", "--out", "-x", "--workers", "7"}, o);
  EXPECT_EQ(o.rest, (Args{"a", "", "b"}));
  EXPECT_EQ(o.out, "-x");  // one dash is a value, not an option
  EXPECT_EQ(o.colour.red, 10);
  EXPECT_EQ(o.colour.green, 11);
  EXPECT_EQ(o.colour.blue, 12);
  EXPECT_EQ(o.workers, 7);
  EXPECT_FALSE(o.fast);
  EXPECT_EQ(given, (std::set<std::string>{"--colour", "--slow", "--out", "--workers"}));
}

TEST(CommandLine, BadArgumentsNameThemselvesInOneLine) {
  const struct {
    Args args;
    const char* message;
  } cases[] = {
      {{"--nope"}, "unknown option '--nope' (see --help)"},
      {{"-o"}, "unknown option '-o' (see --help)"},
      {{"--slow=yes"}, "unknown option '--slow=yes' (see --help)"},
      {{"--out"}, "--out needs a file name (see --help)"},
      {{"--out="}, "--out needs a file name (see --help)"},
      {{"--out", "--slow"}, "--out needs a file name (see --help)"},
      {{"--slow", "--slow"}, "--slow is given more than once"},
      {{"--colour", "ffffff", "--color=000000"},
       "--color (the same as --colour) is given more than once"},
      {{"--color", "fffff"}, "--colour must be six hex digits RRGGBB, not 'fffff'"},
      {{"--workers", "65"}, "--workers must be a whole number from 0 to 64, not '65'"},
  };
  // Fresh options for each case, and ADD_FAILURE does not stop the loop, so one accepted case does
  // not hide the rest.
  for (const auto& c : cases) {
    ToyOptions o;
    try {
      Parse(c.args, o);
      ADD_FAILURE() << "accepted " << c.args[0];
    } catch (const CliError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CommandLine, SizesAndWholeNumbers) {
  int32_t w = 0;
  int32_t h = 0;
  ParseSize("3X5", false, w, h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 5);
  // An odd width passes above with the flag false; with true it is refused.
  EXPECT_THROW(ParseSize("3x4", true, w, h), CliError);
  EXPECT_THROW(ParseSize("0x4", false, w, h), CliError);
  int32_t v = 0;
  EXPECT_FALSE(ParseWholeNumber("+1", 0, 9, v));
  EXPECT_FALSE(ParseWholeNumber("1234567890", 0, 2000000000, v));  // more than nine digits
  // Leading zeros are accepted and the upper bound is inclusive.
  EXPECT_TRUE(ParseWholeNumber("0009", 0, 9, v));
  EXPECT_EQ(v, 9);
}

}  // namespace
}  // namespace peel_cli
