// Hand-written rather than getopt_long: the messages must be one line that
// names the argument, and the parser must be callable again from tests.
#include "tools/cli/command_line.h"

#include <cstdlib>

namespace peel_cli {
namespace {

// Returns 0 to 15, or -1 for any other character, which ParseColour uses as its error mark.
int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

struct FitEntry {
  FitMode fit;
  const char* name;
};

// Read in both directions, by ParseFit and FitName. A new mode needs a row here, and its name in
// ParseFit's message, which is written out by hand.
constexpr FitEntry kFits[] = {
    {FitMode::Contain, "contain"},
    {FitMode::Cover, "cover"},
    {FitMode::Stretch, "stretch"},
};

}  // namespace

bool ParseWholeNumber(const std::string& text, int32_t low, int32_t high, int32_t& value) {
  // Nine digits reach at most 999999999, which fits a 32-bit long, so strtol cannot overflow.
  // Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  for (char ch : text) {
    // Rejects signs and spaces, which strtol by itself would accept.
    if (ch < '0' || ch > '9') return false;
  }
  const long parsed = std::strtol(text.c_str(), nullptr, 10);
  if (parsed < low || parsed > high) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

int32_t ParseWorkers(const std::string& text) {
  int32_t workers = 0;
  if (!ParseWholeNumber(text, 0, kMaxWorkers, workers)) {
    throw CliError("--workers must be a whole number from 0 to " + std::to_string(kMaxWorkers) +
                   ", not '" + text + "'");
  }
  return workers;
}

void ParseSize(const std::string& text, bool evenSides, int32_t& width, int32_t& height) {
  const int32_t low = evenSides ? 2 : 1;
  const size_t x = text.find_first_of("xX");
  // The order matters: the sides are tested for evenness only once both have parsed. The split is
  // at the first x, so "10x20x30" fails on "20x30". The width may already be set when the height
  // is refused.
  if (x == std::string::npos || !ParseWholeNumber(text.substr(0, x), low, kMaxSide, width) ||
      !ParseWholeNumber(text.substr(x + 1), low, kMaxSide, height) ||
      (evenSides && (width % 2 || height % 2))) {
    throw CliError(std::string("--size must be WxH with ") +
                   (evenSides ? "even sides from 2" : "each side from 1") + " to " +
                   std::to_string(kMaxSide) + ", not '" + text + "'");
  }
}

Rgb ParseColour(const std::string& option, const std::string& text) {
  const std::string digits = (!text.empty() && text[0] == '#') ? text.substr(1) : text;
  int value[6] = {};
  // The length is settled first, so the loop never indexes past the digits; it stops at the first
  // bad one.
  bool good = digits.size() == 6;
  for (size_t i = 0; good && i < 6; ++i) {
    value[i] = HexDigit(digits[i]);
    good = value[i] >= 0;
  }
  if (!good) throw CliError(option + " must be six hex digits RRGGBB, not '" + text + "'");
  // Each pair of digits makes one byte: "c8" gives 12 * 16 + 8 = 200.
  return Rgb{static_cast<uint8_t>(value[0] * 16 + value[1]),
             static_cast<uint8_t>(value[2] * 16 + value[3]),
             static_cast<uint8_t>(value[4] * 16 + value[5])};
}

FitMode ParseFit(const std::string& text) {
  for (const FitEntry& e : kFits) {
    if (text == e.name) return e.fit;
  }
  throw CliError("--fit must be contain, cover or stretch, not '" + text + "'");
}

const char* FitName(FitMode fit) {
  for (const FitEntry& e : kFits) {
    if (e.fit == fit) return e.name;
  }
  return "?";
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Only the exact words count, wherever they stand, even where another option's value would be.
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

std::string VersionLine(const char* program) {
  return std::string(program) + " " + PEEL_VERSION;
}

bool AnswersVersion(const char* program, const std::vector<std::string>& args, std::ostream& out) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      out << VersionLine(program) << "\n";
      return true;
    }
  }
  return false;
}

// Takes `i` by reference: when the value is the next argument, `i` moves onto it, so the loop in
// ParseArguments does not read it again as an argument of its own.
std::string TakeValue(const char* name, const char* needs, const std::vector<std::string>& args,
                      size_t& i) {
  const std::string& arg = args[i];
  const size_t equals = arg.find('=');
  std::string value;
  if (equals != std::string::npos) {
    // Only the first '=' separates, so "--out=a=b" gives "a=b".
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
    // Only a leading "--" bars the next argument. One with a single dash is taken, so "--workers
    // -5" reaches ParseWorkers and gets its message about the range.
    value = args[++i];
  }
  // One test covers "--out=", a missing next argument, an empty one and one that is itself an
  // option.
  if (value.empty()) throw CliError(std::string(name) + " needs " + needs + " (see --help)");
  return value;
}

// Must run before the entry is used: ParseArguments dereferences it right afterwards and relies on
// the throw for null. `name` is `arg` cut at '=', so the two differ only when a value was
// attached, as in "--quiet=1".
void CheckOption(const std::string& arg, const std::string& name, const char* option,
                 bool isFlag, const std::set<std::string>& given) {
  // A flag written with '=' is not an option of the table either.
  if (!option || (isFlag && name != arg)) {
    throw CliError("unknown option '" + arg + "' (see --help)");
  }
  // `given` holds table names, so an option and its alias count as the same one.
  if (given.count(option)) {
    const std::string same = name == option ? "" : " (the same as " + std::string(option) + ")";
    throw CliError(name + same + " is given more than once");
  }
}

}  // namespace peel_cli
