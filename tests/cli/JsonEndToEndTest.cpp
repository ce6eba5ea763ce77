// torva-update --json against torva-device-emu, read as a production-line script reads it:
// every line parsed, nothing but JSON on standard output, the last event the outcome.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "console/CliRun.h"

namespace torva::cli::testing {
namespace {

using nlohmann::json;

// The members each kind of event carries, beyond "event" and "time_ms".
const std::map<std::string, std::set<std::string>>& RequiredMembers() {
  static const std::map<std::string, std::set<std::string>> members = {
      {"start", {"program", "version", "m_version", "s_version", "log"}},
      {"field", {"field", "text"}},
      {"device", {"mode", "identified"}},
      {"stage", {"stage", "number"}},
      {"progress", {"stage", "position", "range", "bytes", "total_bytes"}},
      {"message", {"caption", "text", "icon"}},
      {"note", {"text"}},
      {"outcome", {"status", "result"}},
  };
  return members;
}

struct JsonRun {
  int exitStatus = -1;
  std::vector<json> events;
};

// Every line must parse, be of a known kind with its members, and come in time order; the
// run starts with "start" and ends with its one "outcome", whose status is the exit status.
void ExpectWellFormed(const JsonRun& run) {
  ASSERT_GE(run.events.size(), 2u);
  std::int64_t lastTime = 0;
  for (const json& event : run.events) {
    SCOPED_TRACE(event.dump());
    const auto kind = RequiredMembers().find(event.at("event").get<std::string>());
    ASSERT_NE(kind, RequiredMembers().end());
    for (const auto& member : kind->second) EXPECT_TRUE(event.contains(member)) << member;
    EXPECT_GE(event.at("time_ms").get<std::int64_t>(), lastTime);
    lastTime = event.at("time_ms");
  }
  EXPECT_EQ(run.events.front().at("event"), "start");
  const json& outcome = run.events.back();
  EXPECT_EQ(outcome.at("event"), "outcome");
  EXPECT_EQ(outcome.at("status"), run.exitStatus);
  const auto outcomes = std::count_if(run.events.begin(), run.events.end(),
                                      [](const json& e) { return e.at("event") == "outcome"; });
  EXPECT_EQ(outcomes, 1);
}

std::vector<json> OfKind(const JsonRun& run, const std::string& kind) {
  std::vector<json> found;
  for (const json& event : run.events) {
    if (event.at("event") == kind) found.push_back(event);
  }
  return found;
}

class JsonEndToEnd : public CliEndToEnd {
 protected:
  JsonRun RunJson(std::vector<std::string> arguments) {
    arguments.push_back("--json");
    const ProcessResult result = RunUpdate(arguments);
    JsonRun run{result.exitStatus, {}};
    for (const std::string& line : Lines(result.output)) {
      try {
        run.events.push_back(json::parse(line));
      } catch (const json::exception& error) {
        ADD_FAILURE() << "not JSON: " << line << " (" << error.what() << ")";
      }
    }
    ExpectWellFormed(run);
    return run;
  }
};

TEST_F(JsonEndToEnd, WholeUpdateReportsDevicesStagesEveryStepAndTheOutcome) {
  const JsonRun run = RunJson({});
  EXPECT_EQ(run.exitStatus, 0);

  const auto start = run.events.front();
  EXPECT_EQ(start.at("m_version"), "0x0115");
  EXPECT_EQ(start.at("s_version"), "0x12300");
  EXPECT_TRUE(start.at("log").is_null());

  const auto devices = OfKind(run, "device");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0],
            json::parse(R"({"event":"device","time_ms":)" + devices[0].at("time_ms").dump() +
                        R"(,"mode":"application","identified":true,)"
                        R"("m_version":"0x0114","s_version":"0x12200"})"));
  EXPECT_EQ(devices[1].at("mode"), "ota");
  EXPECT_EQ(devices[1].at("s_version"), "0x12200");
  EXPECT_FALSE(devices[1].contains("m_version"));

  const auto stages = OfKind(run, "stage");
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0].at("stage"), "microcontroller");
  EXPECT_EQ(stages[1].at("stage"), "soc");

  // Every step of the bar, each with its stage and bytes: a page of 512 bytes at a time, then
  // the package served further and further.
  const auto progress = OfKind(run, "progress");
  ASSERT_EQ(progress.size(), 164u);
  for (int page = 1; page <= 64; ++page) {
    const json& step = progress[page - 1];
    EXPECT_EQ(step.at("stage"), "microcontroller");
    EXPECT_EQ(step.at("position"), page);
    EXPECT_EQ(step.at("bytes"), page * 512);
    EXPECT_EQ(step.at("total_bytes"), 32768);
  }
  std::int64_t served = 0;
  for (std::size_t i = 64; i < progress.size(); ++i) {
    const json& step = progress[i];
    EXPECT_EQ(step.at("stage"), "soc");
    EXPECT_EQ(step.at("position"), static_cast<int>(i) + 1);
    EXPECT_GT(step.at("bytes").get<std::int64_t>(), served);
    served = step.at("bytes");
  }
  EXPECT_LE(served, progress.back().at("total_bytes").get<std::int64_t>());
  EXPECT_GT(served, progress.back().at("total_bytes").get<std::int64_t>() * 99 / 100);

  const auto messages = OfKind(run, "message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].at("caption"), "Update");
  EXPECT_EQ(messages[0].at("text"), "Update OK,please plug out your device!");
  EXPECT_EQ(messages[0].at("icon"), "information");
  EXPECT_EQ(run.events.back().at("result"), "updated");
}

// One way a run ends other than in success: how the emulator is set up, the command line,
// and what the run must end with.
struct EndingCase {
  const char* name;
  std::vector<std::string> setUp;
  std::vector<std::string> arguments;
  int status;
  // The last event before the outcome: its kind and text.
  const char* finalKind;
  const char* finalText;
  // The position of the last progress event, or -1 when the bar must not move.
  int lastPosition;
  // The devices found, "mode identified" each: "application true".
  std::vector<std::string> devices;
  // How the outcome's cause starts; nullptr: the outcome carries none.
  const char* causeStart = nullptr;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class JsonEndings : public JsonEndToEnd, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(JsonEndings, EndWithTheirMessageAndStatus) {
  const EndingCase& c = GetParam();
  for (const auto& command : c.setUp) Control(command);
  const JsonRun run = RunJson(c.arguments);
  ASSERT_GE(run.events.size(), 2u);
  EXPECT_EQ(run.exitStatus, c.status);
  const json& last = run.events[run.events.size() - 2];
  EXPECT_EQ(last.at("event"), c.finalKind);
  EXPECT_EQ(last.at("text"), c.finalText);
  const auto progress = OfKind(run, "progress");
  EXPECT_EQ(progress.empty() ? -1 : progress.back().at("position").get<int>(), c.lastPosition);
  std::vector<std::string> devices;
  for (const json& device : OfKind(run, "device")) {
    devices.push_back(device.at("mode").get<std::string>() + " " + device.at("identified").dump());
    // Versions come with an identified device only.
    EXPECT_EQ(device.contains("s_version"), device.at("identified").get<bool>());
  }
  EXPECT_EQ(devices, c.devices);
  const json& outcome = run.events.back();
  EXPECT_EQ(outcome.contains("cause"), c.causeStart != nullptr);
  if (c.causeStart != nullptr && outcome.contains("cause")) {
    EXPECT_EQ(outcome.at("cause").get<std::string>().rfind(c.causeStart, 0), 0u)
        << outcome.at("cause");
  }
}

// The runs that end at or soon after identification have the device take 1 ms for each
// control transfer, as a real one does; it costs them a few milliseconds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonEndings,
    ::testing::Values(
        EndingCase{"UpToDate",
                   {"versions 1 0x0115 0x12300", "control-time 1 1"},
                   {},
                   2,
                   "message",
                   "Device version is equal or higher than File version\nCan't be Updated!",
                   -1,
                   {"application true"}},
        EndingCase{
            "NoDevice", {"unplug 1"}, {"--wait", "0.3"}, 3, "note", "No device found.", -1, {}},
        EndingCase{"UnknownDevice",
                   {"fault 1 flash-id 0x1234", "control-time 1 1"},
                   {"--wait", "1"},
                   1,
                   "note",
                   "The device found can't be updated now.",
                   -1,
                   {"application false"},
                   "the device answered flash id 0x1234, not 0x011f"},
        EndingCase{"OtaDeviceNothingPending",
                   {"unplug 1", "plug ota 0x12200", "control-time 3 1"},
                   {"--wait", "1"},
                   1,
                   "note",
                   "The device found can't be updated now.",
                   -1,
                   {"ota true"}},
        // Calls 1-2 identify the device, 3-4 read its version, 5-14 erase and fill page 16,
        // and each page from 0 on takes 14; call 89 is the third data frame of page 5.
        EndingCase{"UnplugInStageOne",
                   {"fault 1 unplug-at 89"},
                   {},
                   1,
                   "message",
                   "Device Rom Update error!",
                   5,
                   {"application true"},
                   "stream output report: "},
        EndingCase{"ChecksumMismatch",
                   {"fault 1 checksum-page 3"},
                   {},
                   1,
                   "message",
                   "Checksum error!",
                   3,
                   {"application true"},
                   "page 3: the device answered checksum 0x"},
        // Every page checks out, but the device still reports its old version: no hand-over.
        EndingCase{"OldVersionAfterProgramming",
                   {"fault 1 keep-version 1"},
                   {},
                   1,
                   "message",
                   "Firmware version error!",
                   64,
                   {"application true"},
                   "after programming the device reports M version 0x0114, the image's is 0x0115"},
        // Every piece is served, but only success moves the bar to its end.
        EndingCase{"DeviceRefusesThePackage",
                   {"fault 1 fail-completion 1"},
                   {},
                   1,
                   "message",
                   "Update failed,please plug out and try again!",
                   163,
                   {"application true", "ota true"},
                   "the device reported that the package failed"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CliVersion, PrintsTheProgramAndTheCarriedVersionsOneLineEach) {
  ChildProcess plain({kUpdateProgram, "--version"}, {});
  const ProcessResult text = plain.Wait(kStartGuard);
  EXPECT_EQ(text.exitStatus, 0);
  const auto lines = Lines(text.output);
  ASSERT_EQ(lines.size(), 3u) << text.output;
  EXPECT_THAT(lines[0], ::testing::MatchesRegex(R"(torva-update [0-9]+\.[0-9]+\.[0-9]+)"));
  EXPECT_EQ(lines[1], "M version 0x0115");
  EXPECT_EQ(lines[2], "S version 0x12300");

  ChildProcess asJson({kUpdateProgram, "--version", "--json"}, {});
  const ProcessResult object = asJson.Wait(kStartGuard);
  EXPECT_EQ(object.exitStatus, 0);
  const json version = json::parse(object.output);
  EXPECT_EQ(version.at("event"), "version");
  EXPECT_EQ("torva-update " + version.at("version").get<std::string>(), lines[0]);
  EXPECT_EQ(version.at("m_version"), "0x0115");
  EXPECT_EQ(version.at("s_version"), "0x12300");
}

}  // namespace
}  // namespace torva::cli::testing
