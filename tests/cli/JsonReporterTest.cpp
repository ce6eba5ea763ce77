/*
 * Checks the JSON lines JsonReporter writes: calls on a reporter fill a string stream, one object
 * a line, and the tests read that stream back. The fixture owns the stream and a clock that moves
 * only when a test moves it, so times are exact. Some tests parse the lines and compare values;
 * others compare raw text, since parsing would hide key order and how a character was escaped. The
 * last test builds its own reporters, with a given start, on one shared stream.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "console/TextLines.h"
#include "cli/run/JsonReporter.h"
#include "cli/run/ProgramVersion.h"

namespace torva::cli {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class JsonReporterTest : public ::testing::Test {
 protected:
  // Every line parsed; a line that is not JSON fails the test.
  std::vector<json> Events() const {
    std::vector<json> events;
    std::istringstream stream(text.str());
    for (std::string line; std::getline(stream, line);) events.push_back(json::parse(line));
    return events;
  }

  // The clock and the stream stand before the reporter because members are built in this order and
  // its initializer uses both. The lambda reads now at each call, so adding to it moves the time
  // of later events.
  std::chrono::steady_clock::time_point now{};
  std::ostringstream text;
  JsonReporter reporter{text, [this] { return now; }};
};

TEST_F(JsonReporterTest, EveryKindCarriesItsFieldsAfterTheKindAndTheTime) {
  reporter.Started(RunStart{std::nullopt});
  now += 1234ms;
  reporter.FieldChanged(Field::kDeviceVersion, "M:V1.14  S:V1.22");
  // In these three reports the first flag picks the mode (false application, true ota) and the
  // second is identified. A version that is nullopt leaves its key out, unlike the log place,
  // which is written as null.
  reporter.DeviceFound(DeviceReport{false, true, 0x0114, 0x12200, {}});
  reporter.DeviceFound(DeviceReport{true, true, std::nullopt, 0x12200, {}});
  reporter.DeviceFound(DeviceReport{true, false, std::nullopt, std::nullopt, {}});
  reporter.StageStarted(UpdateStage::kSocPackage);
  // The fraction 0.36 has no key in the expected event; a reader gets position and range and the
  // two byte counts.
  reporter.Progress(ProgressReport{UpdateStage::kSocPackage, 100, 164, 0.36, 669696, 1854464});
  reporter.Message("Error",
                   "Device version is equal or higher than File version\nCan't be Updated!",
                   MessageIcon::kError);
  reporter.Note("No device found.");
  reporter.Outcome(kExitNoDevice);

  const std::vector<json> expected = {
      {{"event", "start"},
       {"time_ms", 0},
       {"program", "torva-update"},
       {"version", kProgramVersion},
       {"m_version", "0x0115"},
       {"s_version", "0x12300"},
       {"log", nullptr}},
      {{"event", "field"},
       {"time_ms", 1234},
       {"field", "device_version"},
       {"text", "M:V1.14  S:V1.22"}},
      {{"event", "device"},
       {"time_ms", 1234},
       {"mode", "application"},
       {"identified", true},
       {"m_version", "0x0114"},
       {"s_version", "0x12200"}},
      {{"event", "device"},
       {"time_ms", 1234},
       {"mode", "ota"},
       {"identified", true},
       {"s_version", "0x12200"}},
      {{"event", "device"}, {"time_ms", 1234}, {"mode", "ota"}, {"identified", false}},
      {{"event", "stage"}, {"time_ms", 1234}, {"stage", "soc"}, {"number", 2}},
      {{"event", "progress"},
       {"time_ms", 1234},
       {"stage", "soc"},
       {"position", 100},
       {"range", 164},
       {"bytes", 669696},
       {"total_bytes", 1854464}},
      {{"event", "message"},
       {"time_ms", 1234},
       {"caption", "Error"},
       {"text", "Device version is equal or higher than File version\nCan't be Updated!"},
       {"icon", "error"}},
      {{"event", "note"}, {"time_ms", 1234}, {"text", "No device found."}},
      {{"event", "outcome"}, {"time_ms", 1234}, {"status", 3}, {"result", "no-device"}},
  };
  // nlohmann::json keeps object keys sorted, so this comparison checks names and values but not
  // the order written; the loop below checks the leading key in the raw text.
  EXPECT_EQ(Events(), expected);
  // "event" leads every line, so a reader can switch on it before parsing the rest.
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("{\"event\":", 0), 0u) << line;
}

TEST_F(JsonReporterTest, LogPlaceIsTheJsonOfThePath) {
  reporter.Started(RunStart{"/home/me/.local/state/torva-updater/update.log"});
  // An empty path is still a path: it gives "", where nullopt in the test above gives null.
  reporter.Started(RunStart{""});
  const auto events = Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("log"), "/home/me/.local/state/torva-updater/update.log");
  EXPECT_EQ(events[1].at("log"), "");
}

TEST_F(JsonReporterTest, OutcomeNamesEveryStatus) {
  for (const ExitStatus status : {kExitUpdated, kExitFailed, kExitUpToDate, kExitNoDevice}) {
    reporter.Outcome(status);
  }
  std::vector<std::string> results;
  for (const auto& event : Events()) results.push_back(event.at("result"));
  EXPECT_EQ(results, (std::vector<std::string>{"updated", "failed", "up-to-date", "no-device"}));
}

// Texts are escaped where JSON asks it; bytes that are not UTF-8 (a path on Linux may hold
// any) each become U+FFFD, a sequence cut short at the end once, so that the line stays JSON.
TEST_F(JsonReporterTest, TextsAreEscapedAndStayUtf8) {
  const std::string replaced = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"Device version is equal\nCan't be Updated!",
       R"("Device version is equal\nCan't be Updated!")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\t\r\x01\x1f\x7f", 5), "\"\\t\\r\\u0001\\u001f\x7f\""},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      // Well-formed UTF-8 passes as it is.
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C",
       "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x94\x8C\""},
      // A lone continuation byte, a Latin-1 byte, an overlong slash, a surrogate, a sequence
      // cut short at the end.
      {"\x80", "\"" + replaced + "\""},
      {"caf\xE9", "\"caf" + replaced + "\""},
      {"\xC0\xAF", "\"" + replaced + replaced + "\""},
      {"\xED\xA0\x80", "\"" + replaced + replaced + replaced + "\""},
      {"ab\xE2\x82", "\"ab" + replaced + "\""},
  };
  for (const auto& [note, line] : cases) reporter.Note(note);
  const std::vector<std::string> lines = Lines(text.str());
  // A raw line break inside a text would split its line and change the count; equal sizes also
  // keep the indexing below in range.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], R"({"event":"note","time_ms":0,"text":)" + cases[i].second + "}")
        << cases[i].first;
  }
}

// Whatever bytes a text holds, the line is JSON.
TEST_F(JsonReporterTest, AnyBytesMakeAValidLine) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, fifty times each, so the empty text is covered too.
    std::string path(static_cast<std::size_t>(round % 40), '\0');
    for (char& c : path) c = static_cast<char>(byte(random));
    reporter.Note(path);
  }
  for (const std::string& line : Lines(text.str())) ASSERT_TRUE(json::accept(line)) << line;
}

// Under --port and --all every object carries its place third, null for one about no one
// device; --list and the summary of --all add their own kinds.
TEST(JsonReporterPlace, EveryEventCarriesItsPlaceAfterTheTime) {
  std::ostringstream text;
  // The start differs from both the clock's zero and the time of construction: 5250 ms less 5000
  // ms gives 250, where a reporter that ignored the start would show 5250 or 0.
  const auto start = std::chrono::steady_clock::time_point{} + 5s;
  auto now = start + 250ms;
  JsonReporter device(
      text, [&] { return now; }, start, "1-2.3");
  // A place given as nullopt is written as null, while the fixture's reporter, given no place at
  // all, writes no such key.
  JsonReporter tray(
      text, [&] { return now; }, start, std::nullopt);
  device.FieldChanged(Field::kDevice, "TORVA-LX2 Updater");
  // Product id 2 is padded to four hex digits, 0x0002; true stands for ota, as in a device report.
  device.Present(true, 2, std::string("SN7"));
  device.Summary(kExitFailed, "Checksum error!");
  tray.Outcome(kExitFailed);
  EXPECT_EQ(Lines(text.str()),
            (std::vector<std::string>{
                R"({"event":"field","time_ms":250,"place":"1-2.3","field":"device",)"
                R"("text":"TORVA-LX2 Updater"})",
                R"({"event":"present","time_ms":250,"place":"1-2.3","mode":"ota",)"
                R"("product_id":"0x0002","serial":"SN7"})",
                R"({"event":"summary","time_ms":250,"place":"1-2.3","status":1,)"
                R"("result":"failed","text":"Checksum error!"})",
                R"({"event":"outcome","time_ms":250,"place":null,"status":1,)"
                R"("result":"failed"})"}));
}

}  // namespace
}  // namespace torva::cli
