#include "cli/CliOptions.h"

#include <cmath>
#include <cstdlib>

#include "cli/ExitStatus.h"

namespace torva::cli {
namespace {

constexpr char kUnknownOption[] = "unknown option: ";
constexpr char kMissingValue[] = "missing value for ";
constexpr char kBadWait[] = "--wait needs a number of seconds, 0 or more: ";
constexpr char kNoValueAllowed[] = "takes no value: ";
constexpr char kUnexpectedArgument[] = "unexpected argument: ";

// Splits "--name=value" into its two halves; `value` stays empty without "=".
struct OptionWord {
  std::string name;
  std::optional<std::string> value;
};

OptionWord SplitOption(const std::string& argument) {
  const auto equals = argument.find('=');
  if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return {argument, {}};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
  return seconds;
}

// Walks the arguments once; each step consumes one option and, when it takes one, its value.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  ParseResult Run() {
    while (next_ < arguments_.size() && error_.empty()) Step(SplitOption(arguments_[next_++]));
    if (!error_.empty()) return {std::nullopt, error_};
    return {options_, {}};
  }

 private:
  void Step(const OptionWord& word) {
    if (word.name == "--help" || word.name == "-h") return Flag(word, options_.help);
    if (word.name == "--force") return Flag(word, options_.force);
    if (word.name == "--log") return Flag(word, options_.log);
    if (word.name == "--emulator") return TakeEmulator(word);
    if (word.name == "--wait") return TakeWait(word);
    error_ = (word.name.rfind('-', 0) == 0 ? kUnknownOption : kUnexpectedArgument) + word.name;
  }

  void Flag(const OptionWord& word, bool& flag) {
    if (word.value) {
      error_ = kNoValueAllowed + word.name;
      return;
    }
    flag = true;
  }

  std::optional<std::string> Value(const OptionWord& word) {
    if (word.value) return word.value;
    if (next_ < arguments_.size()) return arguments_[next_++];
    error_ = kMissingValue + word.name;
    return std::nullopt;
  }

  void TakeEmulator(const OptionWord& word) {
    const auto path = Value(word);
    if (!path) return;
    if (path->empty()) error_ = kMissingValue + word.name;
    options_.emulatorPath = *path;
  }

  void TakeWait(const OptionWord& word) {
    const auto text = Value(word);
    if (!text) return;
    options_.waitSeconds = ParseSeconds(*text);
    if (!options_.waitSeconds) error_ = kBadWait + *text;
  }

  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  CliOptions options_;
  std::string error_;
};

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  return Parser(arguments).Run();
}

std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--force] [--log] [--emulator PATH] [--wait SECONDS]\n"
         "\n"
         "Waits for a TORVA-LX2, shows its versions and the versions carried here, updates it\n"
         "(the microcontroller first, then the SoC once the device is back in OTA mode) and\n"
         "prints every message the updater shows.\n"
         "\n"
         "  --force           update even when the device reports that it is up to date\n"
         "  --log             write update.log beside this program\n"
         "  --emulator PATH   use the device emulator listening on the socket PATH\n"
         "                    (the environment variable TORVA_HID_EMULATOR does the same)\n"
         "  --wait SECONDS    give up when no device has appeared after SECONDS\n"
         "                    (default: wait for ever)\n"
         "  -h, --help        show this text\n"
         "\n"
         "Exit status:\n"
         "  " +
         std::to_string(kExitUpdated) +
         "  the device was updated\n"
         "  " +
         std::to_string(kExitUpToDate) +
         "  the device is already up to date\n"
         "  " +
         std::to_string(kExitNoDevice) +
         "  no device appeared within --wait\n"
         "  " +
         std::to_string(kExitFailed) + "  any failure\n";
}

}  // namespace torva::cli
