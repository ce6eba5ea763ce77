/*
 * Turns the command line's words into a CliOptions or a single line saying why they are refused,
 * and builds the help text. ParseArguments hands the words to a Grammar, whose constructor has
 * bound each option to a variable that CLI11 fills. Parse then rules out what CLI11 refuses or
 * leaves over, Checked tests values one by one, and Combined tests the options against each other.
 * The first test that fails ends the run of checks, so their order decides which message is shown
 * when several things are wrong.
 */
#include "cli/run/CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "cli/run/ExitStatus.h"
#include "device/PlaceFilterPort.h"

namespace torva::cli {
namespace {

// A message that ends in a space gets the offending text or the option's name appended; the others
// are complete as they stand.
constexpr char kUnknownOption[] = "unknown option: ";
constexpr char kMissingValue[] = "missing value for ";
constexpr char kBadWait[] = "--wait needs a number of seconds, 0 or more: ";
constexpr char kNoValueAllowed[] = "takes no value: ";
constexpr char kUnexpectedArgument[] = "unexpected argument: ";
constexpr char kBadPlace[] = "--port needs a place as --list shows it: ";
constexpr char kAllOrPort[] = "--all and --port exclude each other";
constexpr char kAllOrStation[] = "--all and --station exclude each other";
constexpr char kBadMax[] = "--max needs a number of units, 1 or more: ";
constexpr char kMaxWithStation[] = "--max counts the units of --station, and needs it";
constexpr char kWaitWithStation[] =
    "--station watches until it is stopped or --max is reached; --wait does not apply";
constexpr char kListAlone[] =
    "--list updates nothing: it takes --json and --emulator, and no other option";
constexpr char kBadLogName[] =
    "--log-name needs a plain file name ending in .log (letters, digits, '.', '-', '_'): ";
constexpr char kLogNameWithLog[] = "--log-name names the log of --log, and needs it";
constexpr char kCaptureWithAll[] =
    "--capture keeps one file, which the devices of --all or --station would share; capture "
    "them one at a time with --port";

// A name with a comma gives CLI11 a short and a long form at once. The names looked up with
// count() or put into a message have to be the plain long form, as they are used there unchanged.
constexpr char kHelpOption[] = "-h,--help";
constexpr char kVersionOption[] = "--version";
constexpr char kForceOption[] = "--force";
constexpr char kLogOption[] = "--log";
constexpr char kJsonOption[] = "--json";
constexpr char kVerboseOption[] = "-v,--verbose";
constexpr char kEmulatorOption[] = "--emulator";
constexpr char kWaitOption[] = "--wait";
constexpr char kPortOption[] = "--port";
constexpr char kListOption[] = "--list";
constexpr char kAllOption[] = "--all";
constexpr char kStationOption[] = "--station";
constexpr char kMaxOption[] = "--max";
constexpr char kResultsOption[] = "--results";
constexpr char kResultsCsvOption[] = "--results-csv";
constexpr char kStationNameOption[] = "--station-name";
constexpr char kLogNameOption[] = "--log-name";
constexpr std::string_view kLogNameEnd = ".log";
constexpr char kCaptureOption[] = "--capture";

// The whole text must be a number: "1.5" gives 1.5, while "5s" stops at the 's' and is refused.
// "0" is accepted. The empty text is turned away first, because strtod would leave `end` on the
// terminator and it would pass as 0.
std::optional<double> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The finite test refuses "inf" and "nan", which strtod reads as numbers, and "1e999", which
  // overflows to infinity.
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0.0) return std::nullopt;
  return seconds;
}

// Digits alone are let through to strtoull, which would otherwise skip leading blanks and take a
// sign, turning "-1" into a huge count. "007" gives 7, as the base is fixed at 10; "0" is refused.
// A number too long for the type saturates at its maximum instead of wrapping to a small count.
std::optional<std::size_t> ParseCount(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  char* end = nullptr;
  const unsigned long long count = std::strtoull(text.c_str(), &end, 10);
  if (count == 0 || count > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  return static_cast<std::size_t>(count);
}

// A name that stays a file in the log's folder: no separator, no leading dot, nothing a
// shell or a file system reads otherwise.
bool IsPlainLogName(const std::string& name) {
  // The cast matters for bytes above 127: where char is signed they are negative, and isalnum is
  // undefined for such values. An empty name passes this test and is caught by the size test
  // below.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
  });
  // The size test has to come first: it makes front() valid and keeps the subtraction from
  // wrapping below zero. "a.log" has 5 characters against 4 and is compared from position 1;
  // ".log" alone is refused.
  return plain && name.size() > kLogNameEnd.size() && name.front() != '.' &&
         name.compare(name.size() - kLogNameEnd.size(), kLogNameEnd.size(), kLogNameEnd) == 0;
}

// Whether CLI11's message is about `option` ("--wait: 1 required TEXT missing", "force was
// given a disallowed flag override"): it names the option first, with or without its dashes.
bool MessageNames(const std::string& message, const std::string& option) {
  // The name without dashes is cut at a fixed two characters, so `option` must start with "--";
  // Explain checks that before it calls.
  for (const std::string& name : {option, option.substr(2)}) {
    // The character after the name must end it, or "--results" would also claim a message about
    // "--results-csv", and "--log" one about "--log-name".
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
  Grammar() {
    // --help is an option like the others here: it prints the program's own text.
    app_.set_help_flag();
    // Words CLI11 doesn't know are collected instead of raising its own error, so that Parse can
    // name them in the program's words.
    app_.allow_extras();
    // The first entry spells out std::pair because the list's type is deduced from it; the bare
    // braces that follow are converted to that type.
    for (auto [name, flag] : {std::pair{kHelpOption, &options_.help},
                              {kVersionOption, &options_.version},
                              {kForceOption, &options_.force},
                              {kLogOption, &options_.log},
                              {kJsonOption, &options_.json},
                              {kVerboseOption, &options_.verbose},
                              {kListOption, &options_.list},
                              {kAllOption, &options_.all},
                              {kStationOption, &options_.station}}) {
      // Without this, CLI11 would accept "--force=false" as a way to switch the flag off; now it
      // raises an error, which Explain words as "takes no value: --force".
      app_.add_flag(name, *flag)->disable_flag_override();
    }
    // Giving an option twice is an error in CLI11 by default; with this policy the last value
    // wins, so "--wait 5 --wait 10" waits 10 seconds.
    app_.add_option(kEmulatorOption, emulator_)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app_.add_option(kWaitOption, wait_)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Every place is kept, in the order given, since --station watches them all; Checked picks one
    // for a single device's run.
    app_.add_option(kPortOption, ports_)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app_.add_option(kMaxOption, max_)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // These texts go straight into options_, and an empty one counts as not given: the later tests
    // look at empty(), not at count().
    for (auto [name, text] : {std::pair{kResultsOption, &options_.resultsPath},
                              {kResultsCsvOption, &options_.resultsCsvPath},
                              {kStationNameOption, &options_.stationName},
                              {kLogNameOption, &options_.logName}}) {
      app_.add_option(name, *text)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    app_.add_option(kCaptureOption, capture_)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  // All the tests run even beside --help or --version, so "--help" together with an unknown option
  // is refused and prints no help. CLI11's own errors come before leftover words: a missing value
  // is reported ahead of an unknown option.
  ParseResult Parse(const std::vector<std::string>& arguments) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
      app_.parse(reversed);
    } catch (const CLI::ParseError& error) {
      return Refused(Explain(error));
    }
    if (const auto extras = app_.remaining(); !extras.empty()) {
      const std::string& first = extras.front();
      // A leading dash chooses the wording: "--forse" is an unknown option, "update" an unexpected
      // argument. The first leftover alone is named.
      return Refused((first.rfind('-', 0) == 0 ? kUnknownOption : kUnexpectedArgument) + first);
    }
    return Checked();
  }

 private:
  // The empty optional is what tells the caller of the refusal; main tests it before it reads the
  // error.
  static ParseResult Refused(const std::string& why) { return {std::nullopt, why}; }

  // CLI11 refuses a value option without its value and a flag given one; its message says
  // which option, and the program says why in its own words.
  std::string Explain(const CLI::ParseError& error) const {
    const std::string message = error.what();
    for (const CLI::Option* option : app_.get_options()) {
      // For an option with a short and a long form, get_name() gives the long one, so "-h,--help"
      // is matched and reported as "--help".
      const std::string name = option->get_name();
      if (name.rfind("--", 0) != 0 || !MessageNames(message, name)) continue;
      // An option that can hold no items is a flag, so the complaint must be about a value it was
      // given; for the others it is a value that was not there.
      return (option->get_items_expected_max() == 0 ? kNoValueAllowed : kMissingValue) + name;
    }
    // An error that can't be tied to one of the options keeps CLI11's own words.
    return message;
  }

  ParseResult Checked() {
    // count() tells an option given with an empty value from one not given at all: `--emulator ""`
    // is refused here, while leaving the option out keeps emulatorPath empty.
    if (app_.count(kEmulatorOption) != 0) {
      if (emulator_.empty()) return Refused(std::string(kMissingValue) + kEmulatorOption);
      options_.emulatorPath = emulator_;
    }
    // The test for presence is needed because ParseSeconds refuses the empty text that wait_ holds
    // when --wait is absent. waitSeconds then stays unset, which means no limit.
    if (app_.count(kWaitOption) != 0) {
      options_.waitSeconds = ParseSeconds(wait_);
      if (!options_.waitSeconds) return Refused(kBadWait + wait_);
    }
    // Each place given is tested, even one that a single device's run would pass over in favour of
    // the last.
    for (const std::string& port : ports_) {
      if (!IsUsablePlace(port)) return Refused(kBadPlace + port);
    }
    if (!options_.logName.empty() && !IsPlainLogName(options_.logName)) {
      return Refused(kBadLogName + options_.logName);
    }
    if (app_.count(kMaxOption) != 0) {
      options_.maxUnits = ParseCount(max_);
      if (!options_.maxUnits) return Refused(kBadMax + max_);
    }
    // A station is locked to every port given; one device's run takes the last.
    if (options_.station) {
      // options_.port stays empty under --station, so Combined's test of --port against --all
      // doesn't see these places: --all, --station and --port together are refused for --all with
      // --station.
      options_.stationPorts = ports_;
    } else if (!ports_.empty()) {
      options_.port = ports_.back();
    }
    if (app_.count(kCaptureOption) != 0) {
      if (capture_.empty()) return Refused(std::string(kMissingValue) + kCaptureOption);
      options_.capturePath = capture_;
    }
    return Combined();
  }

  // The options that choose what the run does, taken together.
  ParseResult Combined() {
    const bool port = !options_.port.empty();
    if (options_.all && port) return Refused(kAllOrPort);
    if (options_.all && options_.station) return Refused(kAllOrStation);
    if (options_.maxUnits && !options_.station) return Refused(kMaxWithStation);
    if (options_.station && options_.waitSeconds) return Refused(kWaitWithStation);
    const bool capture = !options_.capturePath.empty();
    // waitSeconds counts by being set, so --wait 0 is included. --max and --log-name are left out
    // because each is tested against the option it needs: "--list --max 3" has already been
    // refused above, and "--list --log-name a.log" is refused just below.
    const bool updates = options_.force || options_.log || options_.waitSeconds || port ||
                         options_.all || options_.station || capture ||
                         !options_.resultsPath.empty() || !options_.resultsCsvPath.empty() ||
                         !options_.stationName.empty();
    if (options_.list && updates) return Refused(kListAlone);
    if (!options_.logName.empty() && !options_.log) return Refused(kLogNameWithLog);
    if ((options_.all || options_.station) && capture) return Refused(kCaptureWithAll);
    // The one place where options_ is handed out, after every test has passed; the error is then
    // empty.
    return {options_, {}};
  }

  // CLI11 keeps references to the variables bound in the constructor, so a Grammar has to stay
  // where it was built for as long as it parses.
  CLI::App app_;
  CliOptions options_;
  // Raw text as it was typed, held apart from options_ until Checked has converted or tested it,
  // so that a refusal can quote it.
  std::string emulator_;
  std::string wait_;
  std::vector<std::string> ports_;
  std::string max_;
  std::string capture_;
};

}  // namespace

// Expects the arguments without the program's own name, which would be taken for an unexpected
// argument. Each call builds a new Grammar, so no values or counts carry over, and the result
// holds copies that outlive it.
ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  return Grammar().Parse(arguments);
}

// The text is written by hand and not derived from Grammar, so a changed option has to be changed
// here too. The exit numbers do come from the constants. Neighbouring literals merge before any +
// applies, which is why a + appears just where a std::string joins in.
std::string UsageText(const std::string& programName) {
  return "Usage: " + programName +
         " [--force] [--log [--log-name NAME]] [--json] [--verbose]\n"
         "                    [--emulator ADDRESS] [--wait SECONDS] [--port PLACE]\n"
         "                    [--capture FILE] [--results FILE] [--results-csv FILE]\n"
         "                    [--station-name NAME]\n"
         "       " +
         programName +
         " --all [--force] [--log] [--json] [--verbose] [--emulator ADDRESS]\n"
         "                    [--wait SECONDS]\n"
         "                    [--results FILE] [--results-csv FILE] [--station-name NAME]\n"
         "       " +
         programName +
         " --station [--port PLACE]... [--max N] [--force] [--log] [--json] [--verbose]\n"
         "                    [--emulator ADDRESS] [--results FILE] [--results-csv FILE]\n"
         "                    [--station-name NAME]\n"
         "       " +
         programName +
         " --list [--json] [--emulator ADDRESS]\n"
         "       " +
         programName +
         " --version | --help\n"
         "\n"
         "Waits for a TORVA-LX2, shows its versions and the versions carried here, updates it\n"
         "(the microcontroller first, then the SoC once the device is back in OTA mode) and\n"
         "prints every message the updater shows.\n"
         "\n"
         "  --port PLACE      update only the device plugged into the USB port PLACE (a\n"
         "                    place as --list shows it), following it through its re-attach;\n"
         "                    with --station, given once or more: watch these ports alone\n"
         "  --all             update every device present at once, each in a torva-update of\n"
         "                    its own: a line for each device, then a summary\n"
         "  --station         watch for units and update each as it arrives, any number at\n"
         "                    once, each once until it has been unplugged; the first Ctrl+C\n"
         "                    or SIGTERM lets the updates in flight finish, a second\n"
         "                    interrupts them\n"
         "  --max N           with --station: end after N units\n"
         "  --results FILE    append a record of each unit's run to FILE, one JSON object a\n"
         "                    line (a regular file, not a link; never emptied)\n"
         "  --results-csv FILE\n"
         "                    the same records as CSV, with a heading line when FILE is new\n"
         "  --station-name NAME\n"
         "                    the station's name in the records (default: the host's name)\n"
         "  --list            list the devices present: place, mode, product id and serial\n"
         "  --force           update even when the device reports that it is up to date,\n"
         "                    and serve a device found in OTA mode with nothing pending\n"
         "  --log             write update.log beside this program, or in your own state\n"
         "                    directory when this program's can't be written, and print\n"
         "                    where it goes; with --all and --station, a log for each\n"
         "                    unit's run there, named by its place and start time\n"
         "  --log-name NAME   with --log: name the log NAME (a plain name ending in .log)\n"
         "  --capture FILE    write every USB transfer of the run to FILE, a pcapng file that\n"
         "                    Wireshark reads (the dialogs: TORVA_CAPTURE=FILE)\n"
         "  --json            print every event as one JSON object a line, and nothing else\n"
         "  -v, --verbose     also print why an update failed: what the system said of the\n"
         "                    transfer that failed, or what was found wrong (with --json\n"
         "                    the outcome always carries it as \"cause\")\n"
         "  --emulator ADDRESS\n"
         "                    use the device emulator listening at ADDRESS: a Unix\n"
         "                    socket's path, or tcp:HOST:PORT\n"
         "                    (the environment variable TORVA_HID_EMULATOR does the same)\n"
         "  --wait SECONDS    give up when no device has appeared after SECONDS\n"
         "                    (default: wait for ever); with --all, the first device\n"
         "  --version         print this program's version and the carried M and S versions\n"
         "  -h, --help        show this text\n"
         "\n"
         "Exit status:\n"
         "  " +
         std::to_string(kExitUpdated) +
         "  the device was updated; with --all, every device was updated or up to date;\n"
         "     with --list, devices are present\n"
         "  " +
         std::to_string(kExitUpToDate) +
         "  the device is already up to date\n"
         "  " +
         std::to_string(kExitNoDevice) +
         "  no device appeared within --wait; with --list, none is present\n"
         "  " +
         std::to_string(kExitFailed) +
         "  any failure\n"
         "  " +
         std::to_string(kExitInterrupted) + "  interrupted by Ctrl+C (SIGINT)\n  " +
         std::to_string(kExitTerminated) + "  ended by SIGTERM (on Windows also Ctrl+Break)\n";
}

}  // namespace torva::cli
