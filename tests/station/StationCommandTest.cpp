// The command the window runs, and which torva-update it runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/station/StationCommand.h"

namespace torva::ui::station {
namespace {

using ::testing::ElementsAre;

// Each option goes with its value in one argument: a value that reads like an option (or a
// shell's word) is still the value.
TEST(StationCommand, TheOptionsGoOnAsArgumentsOfTheirOwn) {
  // With nothing set, the two fixed arguments still go out, and no option appears with an empty
  // value.
  StationOptions options;
  EXPECT_THAT(StationArguments(options), ElementsAre("--station", "--json"));
  options.ports = {"1-1", "--max"};
  options.results = "/srv/line/results file.jsonl";
  // The spaces and the semicolon must arrive unquoted and unsplit within one element, since the
  // expected list holds the arguments themselves and not a command line.
  options.resultsCsv = "r.csv; rm -rf /";
  options.stationName = "bench 3";
  options.force = true;
  options.log = true;
  EXPECT_THAT(StationArguments(options),
              ElementsAre("--station", "--json", "--port=1-1", "--port=--max",
                          "--results=/srv/line/results file.jsonl", "--results-csv=r.csv; rm -rf /",
                          "--station-name=bench 3", "--force", "--log"));
}

TEST(StationCommand, TheUpdaterGivenThenBesideThenOnPath) {
  const auto lookup = [](std::optional<std::string> given, std::string environment, bool beside,
                         bool onPath) {
    // The file check and the path search are passed in as functions, so the order of the lookup is
    // tested without touching the disk or the real environment. The check answers yes for one
    // exact path only, which also pins how the directory and the program name are joined.
    UpdaterLookup l{std::move(given), std::move(environment), "/opt/station/bin",
                    [beside](const std::string& path) {
                      return beside && path == "/opt/station/bin/torva-update";
                    },
                    [onPath](const std::string& name) -> std::optional<std::string> {
                      if (!onPath) return std::nullopt;
                      return "/usr/bin/" + name;
                    }};
    return FindUpdater(l);
  };
  EXPECT_EQ(lookup("/tmp/given", "/tmp/env", true, true), "/tmp/given");
  EXPECT_EQ(lookup(std::nullopt, "/tmp/env", true, true), "/tmp/env");
  // An empty environment value counts as not set, so the search moves on to the program's own
  // directory.
  EXPECT_EQ(lookup(std::nullopt, "", true, true), "/opt/station/bin/torva-update");
  EXPECT_EQ(lookup(std::nullopt, "", false, true), "/usr/bin/torva-update");
  // When no place has the updater, the result is empty rather than a bare name to try.
  EXPECT_EQ(lookup(std::nullopt, "", false, false), std::nullopt);
}

}  // namespace
}  // namespace torva::ui::station
