/*
 * Turns the updater's arguments into a ParseResult that holds either the filled options or a
 * message for the user. A Grammar serves one parse: CLI11 splits the arguments and writes into its
 * members, then the leftovers and the values are checked. Errors are reported in that order,
 * CLI11's own first, then the first unknown argument, then a bad --emulator or --wait. UsageText
 * is independent of all this and only builds the help text.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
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

// Registration and the later count() calls share these names; count() throws for a name that was
// never registered.
constexpr char kHelpOption[] = "-h,--help";
constexpr char kVersionOption[] = "--version";
constexpr char kForceOption[] = "--force";
constexpr char kLogOption[] = "--log";
constexpr char kJsonOption[] = "--json";
constexpr char kEmulatorOption[] = "--emulator";
constexpr char kWaitOption[] = "--wait";

std::optional<double> ParseSeconds(const std::string& text) {
  // strtod reads nothing from an empty string and leaves `end` at its terminator, so without this
  // test "" would pass as 0 seconds.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Trailing text such as "5s" leaves `end` short of the terminator. The finite test refuses
  // "inf", "nan" and overflow such as "1e999"; 0 is allowed.
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
  return seconds;
}

// Whether CLI11's message is about `option` ("--wait: 1 required TEXT missing", "force was
// given a disallowed flag override"): it names the option first, with or without its dashes.
bool MessageNames(const std::string& message, const std::string& option) {
  // `option` has to begin with two dashes, which substr(2) cuts off; Explain checks that before it
  // calls.
  for (const std::string& name : {option, option.substr(2)}) {
    // The name has to be followed by a colon or a space, so a longer name that merely begins with
    // this one doesn't match. The size test keeps the index below within the message.
    if (message.rfind(name, 0) == 0 && message.size() > name.size() &&
        (message[name.size()] == ':' || message[name.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

// The command line's grammar, read by CLI11; the messages stay the program's own.
class Grammar {
 public:
  // CLI11 keeps references to the members bound here, so a Grammar has to stay where it was built
  // until its parse is over.
  Grammar() {
    // --help is an option like the others here: it prints the program's own text.
    app_.set_help_flag();
    // Unknown arguments are collected instead of making parse throw, so that Parse can report them
    // in the program's own words.
    app_.allow_extras();
    for (auto [name, flag] : {std::pair{kHelpOption, &options_.help},
                              {kVersionOption, &options_.version},
                              {kForceOption, &options_.force},
                              {kLogOption, &options_.log},
                              {kJsonOption, &options_.json}}) {
      // CLI11 would otherwise accept a value on a flag, as in --force=false; with this it raises
      // an error, which Explain words as "takes no value: --force".
      app_.add_flag(name, *flag)->disable_flag_override();
    }
    app_.add_option(kEmulatorOption, emulator_)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app_.add_option(kWaitOption, wait_)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  ParseResult Parse(const std::vector<std::string>& arguments) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
      app_.parse(reversed);
    } catch (const CLI::ParseError& error) {
      return Refused(Explain(error));
    }
    // This comes before the options are handed out, so an unknown argument is refused even beside
    // --help or --version.
    if (const auto extras = app_.remaining(); !extras.empty()) {
      const std::string& first = extras.front();
      // A leading dash decides the wording: "-x" gives "unknown option: -x", and "foo" gives
      // "unexpected argument: foo".
      return Refused((first.rfind('-', 0) == 0 ? kUnknownOption : kUnexpectedArgument) + first);
    }
    return Checked();
  }

 private:
  static ParseResult Refused(const std::string& why) { return {std::nullopt, why}; }

  // CLI11 refuses a value option without its value and a flag given one; its message says
  // which option, and the program says why in its own words.
  std::string Explain(const CLI::ParseError& error) const {
    const std::string message = error.what();
    // Looks for the option that the message begins with. One that can take no items is a flag, so
    // the complaint must be about a value it was given; for the others the value is missing. A
    // message that matches no option is returned as CLI11 wrote it.
    for (const CLI::Option* option : app_.get_options()) {
      const std::string name = option->get_name();
      if (name.rfind("--", 0) != 0 || !MessageNames(message, name)) continue;
      return (option->get_items_expected_max() == 0 ? kNoValueAllowed : kMissingValue) + name;
    }
    return message;
  }

  // Runs after a successful parse and moves the text values into options_. count() tells an option
  // that was left out from one given an empty string.
  ParseResult Checked() {
    if (app_.count(kEmulatorOption) != 0) {
      if (emulator_.empty()) return Refused(std::string(kMissingValue) + kEmulatorOption);
      options_.emulatorPath = emulator_;
    }
    if (app_.count(kWaitOption) != 0) {
      options_.waitSeconds = ParseSeconds(wait_);
      // This tests whether there is a value, not what it is, so --wait 0 is accepted. Without
      // --wait the optional isn't touched here.
      if (!options_.waitSeconds) return Refused(kBadWait + wait_);
    }
    return {options_, {}};
  }

  CLI::App app_;
  CliOptions options_;
  std::string emulator_;
  std::string wait_;
};

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  return Grammar().Parse(arguments);
}

// The exit codes come from the constants in ExitStatus.h, so their numbers follow the code; the
// options and their descriptions are typed in and have to be kept in step with Grammar.
std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--force] [--log] [--json] [--emulator ADDRESS] [--wait SECONDS]\n"
         "       " +
         programName +
         " --version | --help\n"
         "\n"
         "Waits for a TORVA-LX2, shows its versions and the versions carried here, updates it\n"
         "(the microcontroller first, then the SoC once the device is back in OTA mode) and\n"
         "prints every message the updater shows.\n"
         "\n"
         "  --force           update even when the device reports that it is up to date\n"
         "  --log             write update.log beside this program, or in your own state\n"
         "                    directory when this program's can't be written, and print\n"
         "                    where it goes\n"
         "  --json            print every event as one JSON object a line, and nothing else\n"
         "  --emulator ADDRESS\n"
         "                    use the device emulator listening at ADDRESS: a Unix\n"
         "                    socket's path, or tcp:HOST:PORT\n"
         "                    (the environment variable TORVA_HID_EMULATOR does the same)\n"
         "  --wait SECONDS    give up when no device has appeared after SECONDS\n"
         "                    (default: wait for ever)\n"
         "  --version         print this program's version and the carried M and S versions\n"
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
