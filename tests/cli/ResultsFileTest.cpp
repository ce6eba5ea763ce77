// The results file under a cut: a record cut short at any byte (as a power cut leaves the
// line being written) costs that record alone, and the next record is whole on a line of its
// own; a writer killed again and again leaves nothing but whole records and such ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "console/ChildProcess.h"
#include "console/TextLines.h"
#include "cli/station/ResultsFile.h"
#include "cli/station/UnitRecord.h"

namespace torva::cli::testing {
namespace {

using ::testing::ElementsAre;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Record(const std::string& serial) {
  UnitRecord record;
  record.station = "bench-3";
  record.serial = serial;
  record.message = "Update OK,please plug out your device!";
  return RecordJsonLine(record);
}

bool IsWholeRecord(const std::string& line) {
  const auto parsed = nlohmann::json::parse(line, nullptr, false);
  return parsed.is_object() && parsed.size() == 16;
}

TEST(ResultsFile, ARecordCutAtAnyByteCostsThatRecordAlone) {
  TempDir dir;
  const std::string path = dir.Path() + "/results.jsonl";
  const std::string whole = Record("A1");
  const std::string cut = Record("B2");
  const std::string next = Record("C3");
  for (std::size_t at = 0; at < cut.size(); ++at) {
    Put(path, whole + cut.substr(0, at));
    ResultsFile file(path);
    ASSERT_TRUE(file.Append(next));
    const std::string kept = Contents(path);
    const std::string expected = at == 0 ? whole + next : whole + cut.substr(0, at) + "\n" + next;
    ASSERT_EQ(kept, expected) << "cut at " << at;
  }
}

TEST(ResultsFile, AnExistingFileIsAddedToAndTheCsvHeadingComesOnce) {
  TempDir dir;
  const std::string path = dir.Path() + "/results.csv";
  {
    ResultsFile file(path, "heading\n");
    ASSERT_TRUE(file.Append("one\n"));
    ASSERT_TRUE(file.Append("two\n"));
  }
  ResultsFile again(path, "heading\n");
  ASSERT_TRUE(again.Append("three\n"));
  EXPECT_THAT(Lines(Contents(path)), ElementsAre("heading", "one", "two", "three"));
}

TEST(ResultsFile, ALinkUnderItsNameIsNotFollowed) {
  TempDir dir;
  const std::string target = dir.Path() + "/elsewhere";
  Put(target, "kept\n");
  const std::string path = dir.Path() + "/results.jsonl";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ResultsFile file(path);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Append(Record("A1")));
  EXPECT_EQ(Contents(target), "kept\n");
}

// A writer that appends records as fast as it can, killed at a different moment each round
// (SIGKILL, which no handler sees); each round's writer starts on what the last one left.
TEST(ResultsFile, AWriterKilledAtAnyMomentLeavesOnlyWholeRecordsAndCutEnds) {
  TempDir dir;
  const std::string path = dir.Path() + "/results.jsonl";
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ResultsFile file(path);
      for (int i = 0;; ++i) file.Append(Record(std::to_string(round) + "-" + std::to_string(i)));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + 97 * round));
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
  }
  const std::string kept = Contents(path);
  ASSERT_FALSE(kept.empty());
  std::size_t whole = 0;
  for (const std::string& line : Lines(kept)) {
    if (IsWholeRecord(line)) {
      ++whole;
      continue;
    }
    // Not whole: the start of a record that a kill cut short.
    EXPECT_EQ(Record("x").substr(0, 12), line.substr(0, 12)) << line;
  }
  EXPECT_GT(whole, 0u);
}

}  // namespace
}  // namespace torva::cli::testing
