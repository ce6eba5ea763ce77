#include <gtest/gtest.h>

#include "cli/run/CliOptions.h"
#include "cli/run/ExitStatus.h"

namespace torva::cli {
namespace {

// One accepted command line and the options it must give. An empty `emulator` or a nullopt `wait`
// stands for an option that was not given, which keeps `--wait 0` (0.0) distinct from no `--wait`
// at all.
struct GoodCase {
  std::vector<std::string> arguments;
  bool help, version, force, log, json;
  std::string emulator;
  std::optional<double> wait;
};

TEST(CliOptions, AcceptsEveryOptionInBothValueForms) {
  // Besides the plain forms, the rows pin down some edge cases. A repeated flag is harmless, and a
  // repeated value option keeps the last value, so `--wait 2 --wait 7` gives 7. Only the first `=`
  // separates name from value, so `--emulator=/tmp/a=b.sock` keeps `/tmp/a=b.sock`, and a separate
  // value may begin with a dash, as `-odd.sock` does.
  const GoodCase cases[] = {
      {{}, false, false, false, false, false, "", std::nullopt},
      {{"--force", "--log"}, false, false, true, true, false, "", std::nullopt},
      {{"--help"}, true, false, false, false, false, "", std::nullopt},
      {{"-h", "--force"}, true, false, true, false, false, "", std::nullopt},
      {{"--version", "--json"}, false, true, false, false, true, "", std::nullopt},
      {{"--json", "--json"}, false, false, false, false, true, "", std::nullopt},
      {{"--wait", "5"}, false, false, false, false, false, "", 5.0},
      {{"--wait=0.25"}, false, false, false, false, false, "", 0.25},
      {{"--wait", "0"}, false, false, false, false, false, "", 0.0},
      {{"--emulator", "/tmp/emu.sock", "--force"},
       false,
       false,
       true,
       false,
       false,
       "/tmp/emu.sock",
       std::nullopt},
      {{"--emulator=/tmp/a=b.sock"},
       false,
       false,
       false,
       false,
       false,
       "/tmp/a=b.sock",
       std::nullopt},
      {{"--emulator", "-odd.sock"}, false, false, false, false, false, "-odd.sock", std::nullopt},
      {{"--wait", "2", "--wait", "7"}, false, false, false, false, false, "", 7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ParseResult result = ParseArguments(c.arguments);
    // Fatal on purpose, since the checks below dereference the optional.
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_EQ(result.options->help, c.help);
    EXPECT_EQ(result.options->version, c.version);
    EXPECT_EQ(result.options->force, c.force);
    EXPECT_EQ(result.options->log, c.log);
    EXPECT_EQ(result.options->json, c.json);
    EXPECT_EQ(result.options->emulatorPath, c.emulator);
    // Exact comparison is fine here because the expected values, such as 0.25 and 5, have exact
    // binary forms.
    EXPECT_EQ(result.options->waitSeconds, c.wait);
  }
}

TEST(CliOptions, RefusesBadCommandLinesNamingTheCulprit) {
  // Each refusal is the program's own words, as before the parser was CLI11.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--wait"}, "missing value for --wait"},
      {{"--force", "--emulator"}, "missing value for --emulator"},
      {{"--json=1"}, "takes no value: --json"},
      {{"--version=yes"}, "takes no value: --version"},
      {{"--frobnicate", "x"}, "unknown option: --frobnicate"},
      {{"extra", "--force"}, "unexpected argument: extra"},
      {{"--wait", "soon"}, "soon"},
      {{"--wait", "-1"}, "-1"},
      {{"--wait", "inf"}, "inf"},
      {{"--wait", "nan"}, "nan"},
      {{"--wait", "3s"}, "3s"},
      {{"--wait="}, "--wait"},
      {{"--emulator"}, "--emulator"},
      {{"--emulator="}, "--emulator"},
      {{"--force=yes"}, "--force"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"-f"}, "-f"},
      {{"device"}, "device"},
  };
  for (const auto& [arguments, culprit] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ParseResult result = ParseArguments(arguments);
    EXPECT_FALSE(result.options);
    // A substring match: rows with a whole phrase fix the wording, while rows with only the
    // argument, such as `3s`, just require that the error names it.
    EXPECT_NE(result.error.find(culprit), std::string::npos) << result.error;
  }
}

// --port, --list and --all choose what the run does; options that mean nothing together are
// refused, and a place that could not travel to another process is too.
TEST(CliOptions, PortListAndAllTakeWhatGoesWithThem) {
  const auto parsed = [](std::vector<std::string> arguments) { return ParseArguments(arguments); };
  const auto port = parsed({"--port", "1-2.3", "--json", "--force", "--wait", "3"});
  ASSERT_TRUE(port.options) << port.error;
  EXPECT_EQ(port.options->port, "1-2.3");
  EXPECT_EQ(parsed({"--port=--force"}).options->port, "--force");
  const auto all = parsed({"--all", "--force", "--json", "--wait", "60", "--emulator", "x"});
  ASSERT_TRUE(all.options) << all.error;
  EXPECT_TRUE(all.options->all);
  // A station is locked to every --port given; one device's run takes the last.
  const auto station = parsed({"--station", "--port", "1-1", "--port", "1-2", "--max", "3", "--log",
                               "--results", "r.jsonl", "--station-name", "b3"});
  ASSERT_TRUE(station.options) << station.error;
  EXPECT_EQ(station.options->stationPorts, (std::vector<std::string>{"1-1", "1-2"}));
  EXPECT_EQ(station.options->maxUnits, 3u);
  EXPECT_EQ(station.options->resultsPath, "r.jsonl");
  EXPECT_EQ(parsed({"--port", "1-1", "--port", "1-2"}).options->port, "1-2");
  EXPECT_EQ(parsed({"--log", "--log-name", "update-1-2.log"}).options->logName, "update-1-2.log");
  const auto list = parsed({"--list", "--json", "--emulator", "x"});
  ASSERT_TRUE(list.options) << list.error;
  EXPECT_TRUE(list.options->list);
  const auto capture = parsed({"--capture", "a.pcapng", "--port", "1-1", "--capture=b.pcapng"});
  ASSERT_TRUE(capture.options) << capture.error;
  EXPECT_EQ(capture.options->capturePath, "b.pcapng");

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--port"}, "missing value for --port"},
      {{"--port="}, "missing value for --port"},
      {{"--port", std::string("1-1\n")}, "--port needs a place"},
      {{"--port", std::string(256, '1')}, "--port needs a place"},
      {{"--all", "--port", "1-1"}, "exclude each other"},
      {{"--list", "--force"}, "--list updates nothing"},
      {{"--list", "--all"}, "--list updates nothing"},
      {{"--list", "--wait", "1"}, "--list updates nothing"},
      {{"--all", "--station"}, "exclude each other"},
      {{"--max", "2"}, "needs it"},
      {{"--station", "--max", "0"}, "--max needs a number"},
      {{"--station", "--max", "2x"}, "--max needs a number"},
      {{"--station", "--wait", "5"}, "--wait does not apply"},
      {{"--list", "--results", "r"}, "--list updates nothing"},
      {{"--log-name", "a.log"}, "needs it"},
      {{"--log", "--log-name", "../a.log"}, "--log-name needs a plain file name"},
      {{"--log", "--log-name", ".log"}, "--log-name needs a plain file name"},
      {{"--log", "--log-name", "a.txt"}, "--log-name needs a plain file name"},
      {{"--all=1"}, "takes no value: --all"},
      {{"--capture"}, "missing value for --capture"},
      {{"--capture="}, "missing value for --capture"},
      {{"--all", "--capture", "x"}, "--capture keeps one file"},
      {{"--list", "--capture", "x"}, "--list updates nothing"},
  };
  for (const auto& [arguments, why] : refused) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ParseResult result = ParseArguments(arguments);
    EXPECT_FALSE(result.options);
    EXPECT_NE(result.error.find(why), std::string::npos) << result.error;
  }
}

TEST(CliOptions, HelpListsEveryExitStatus) {
  const std::string usage = UsageText("torva-update");
  for (const int status : {kExitUpdated, kExitFailed, kExitUpToDate, kExitNoDevice,
                           kExitInterrupted, kExitTerminated}) {
    EXPECT_NE(usage.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace torva::cli
