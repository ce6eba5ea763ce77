// The record a unit's run leaves: what it holds after each kind of run, and its two forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/station/UnitRecorder.h"
#include "cli/tray/UtcTime.h"

namespace torva::cli {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;

class Silent final : public RunReporter {
 public:
  void Started(const RunStart&) override {}
  void FieldChanged(Field, const std::string&) override {}
  void DeviceFound(const DeviceReport&) override {}
  void StageStarted(Stage) override {}
  void Progress(const ProgressReport&) override {}
  void Message(const std::string&, const std::string&, MessageIcon) override {}
  void Note(const std::string&) override {}
  void Outcome(ExitStatus) override {}
};

struct RecordedRun {
  std::vector<UnitRecord> records;
  Silent next;
  UnitRecorder recorder{next, "bench-3", std::string("1-2"),
                        [] { return std::optional<std::string>("SN0042"); },
                        [this](const UnitRecord& record) { records.push_back(record); }};
};

ProgressReport Bar(Stage stage, int position, std::uint64_t bytes, std::uint64_t total) {
  ProgressReport progress{stage, position, 164};
  progress.bytes = bytes;
  progress.totalBytes = total;
  return progress;
}

json Recorded(const UnitRecord& record) {
  return json::parse(RecordJsonLine(record));
}

TEST(UnitRecord, AWholeUpdateRecordsTheVersionsBeforeAndTheCarriedOnesAfter) {
  RecordedRun run;
  run.recorder.DeviceFound({false, true, 0x0114, 0x12200, {}});
  run.recorder.Progress(Bar(UpdateStage::kMicrocontroller, 64, 32768, 32768));
  run.recorder.DeviceFound({true, true, std::nullopt, 0x12200, {}});
  run.recorder.Progress(Bar(UpdateStage::kSocPackage, 164, 1853952, 1854464));
  run.recorder.Message("Update", "Update OK,please plug out your device!",
                       MessageIcon::kInformation);
  run.recorder.Outcome(kExitUpdated);
  ASSERT_EQ(run.records.size(), 1u);
  const std::string line = RecordJsonLine(run.records[0]);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const json record = Recorded(run.records[0]);
  std::vector<std::string> keys;
  for (const auto& member : record.items()) keys.push_back(member.key());
  EXPECT_THAT(keys, ElementsAre("station", "place", "serial", "started", "ended", "duration_ms",
                                "result", "message", "cause", "m_version_before",
                                "s_version_before", "m_version_after", "s_version_after",
                                "program_version", "carried_m_version", "carried_s_version"));
  EXPECT_EQ(record["station"], "bench-3");
  EXPECT_EQ(record["place"], "1-2");
  EXPECT_EQ(record["serial"], "SN0042");
  EXPECT_EQ(record["result"], "updated");
  EXPECT_EQ(record["message"], "Update OK,please plug out your device!");
  EXPECT_TRUE(record["cause"].is_null());
  EXPECT_EQ(record["m_version_before"], "0x0114");
  EXPECT_EQ(record["s_version_before"], "0x12200");
  EXPECT_EQ(record["m_version_after"], "0x0115");
  EXPECT_EQ(record["s_version_after"], "0x12300");
  EXPECT_EQ(record["carried_m_version"], "0x0115");
  EXPECT_EQ(record["carried_s_version"], "0x12300");
  EXPECT_GE(record["duration_ms"].get<std::int64_t>(), 0);
  EXPECT_LE(record["started"].get<std::string>(), record["ended"].get<std::string>());
}

// A failure half way keeps what the device last reported, and says why.
TEST(UnitRecord, AFailedRunKeepsTheVersionsLastReportedAndItsCause) {
  RecordedRun run;
  run.recorder.DeviceFound({false, true, 0x0114, 0x12200, {}});
  run.recorder.Progress(Bar(UpdateStage::kMicrocontroller, 6, 3072, 32768));
  run.recorder.Message("Error", "Checksum error!", MessageIcon::kError);
  run.recorder.Cause("page 5: the device answered checksum 0x1, the image's is 0x2");
  run.recorder.Outcome(kExitFailed);
  ASSERT_EQ(run.records.size(), 1u);
  const json record = Recorded(run.records[0]);
  EXPECT_EQ(record["result"], "failed");
  EXPECT_EQ(record["message"], "Checksum error!");
  EXPECT_EQ(record["cause"], "page 5: the device answered checksum 0x1, the image's is 0x2");
  EXPECT_EQ(record["m_version_after"], "0x0114");
  EXPECT_EQ(record["s_version_after"], "0x12200");
}

TEST(UnitRecord, AnInterruptedRunWithNoDeviceKnownHasNulls) {
  RecordedRun run;
  run.recorder.Note("Interrupted.");
  run.recorder.Outcome(kExitTerminated);
  const json record = Recorded(run.records.at(0));
  EXPECT_EQ(record["result"], "interrupted");
  EXPECT_EQ(record["message"], "Interrupted.");
  for (const char* key :
       {"m_version_before", "s_version_before", "m_version_after", "s_version_after", "cause"}) {
    EXPECT_TRUE(record[key].is_null()) << key;
  }
}

TEST(UnitRecord, TimesAreUtcWithMilliseconds) {
  const auto when = std::chrono::sys_days{std::chrono::year{2027} / 1 / 3} + std::chrono::hours{9} +
                    std::chrono::minutes{5} + std::chrono::seconds{7} +
                    std::chrono::milliseconds{42};
  EXPECT_EQ(UtcTimestamp(when), "2027-01-03T09:05:07.042Z");
  EXPECT_EQ(CompactUtcTimestamp(when), "20270103T090507042Z");
}

// Commas, quotes and line breaks stay inside their field; an unknown value is an empty one.
TEST(UnitRecord, TheCsvFormQuotesEveryTextAndLeavesNullsEmpty) {
  UnitRecord record;
  record.station = "bench \"3\"";
  record.message = "Device version is equal or higher than File version\nCan't be Updated!, so";
  const std::string line = RecordCsvLine(record);
  EXPECT_EQ(line.rfind("\"bench \"\"3\"\"\",,,\"", 0), 0u) << line;
  EXPECT_NE(line.find("\"Device version is equal or higher than File version\nCan't be "
                      "Updated!, so\",,"),
            std::string::npos)
      << line;
  EXPECT_EQ(RecordCsvHeading().rfind("station,place,serial,started,ended,duration_ms,result,", 0),
            0u);
}

}  // namespace
}  // namespace torva::cli
