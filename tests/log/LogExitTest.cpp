// A program that leaves by std::_Exit while a thread it left running is writing the log: the
// records written before it left are in update.log, and its last line is whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "log/UpdateLog.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

constexpr char kCountsFile[] = "written-before-exit";
// Far past the stream's buffer of a few KiB, so that it has been written out many times
// over, records cut at its edges included.
constexpr std::uint64_t kRecordsBeforeExit = 4000;
// Records of a length that does not divide the buffer, so that its edges fall inside them.
constexpr char kPadding[] = " ......................";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Writer {
  const char* name;
  void (*write)(const std::string& record);
  std::atomic<std::uint64_t> written{0};
};

void WriteToStream(const std::string& record) {
  g_logStream.Write(record + '\n');
}

void WriteLine(const std::string& record) {
  WriteLogLine(kUpdateLogName, record, 0);
}

// Runs in the death test's child: stage two's stream and the log line writer write without
// pause on threads of their own while the main thread leaves the way the front ends leave
// threads behind. The counts of records each had written before are kept beside the log.
[[noreturn]] void LeaveWhileWriting(const fs::path& dir) {
  SetLogDirectoryForTesting(dir.string());
  g_bLogEnabled.store(1);
  g_logStream.Open(LogPath(kUpdateLogName));
  Writer writers[] = {{"stream", WriteToStream}, {"line", WriteLine}};
  for (Writer& writer : writers) {
    std::thread([&writer] {
      for (std::uint64_t n = 0;; writer.written.store(++n)) {
        writer.write(writer.name + (' ' + std::to_string(n)) + kPadding);
      }
    }).detach();
  }
  for (Writer& writer : writers) {
    while (writer.written.load() < kRecordsBeforeExit) std::this_thread::yield();
  }
  std::map<std::string, std::uint64_t> before;
  for (Writer& writer : writers) before[writer.name] = writer.written.load();
  FlushLogForExit();
  std::ofstream counts(dir / kCountsFile);
  for (const auto& [name, count] : before) counts << name << ' ' << count << '\n';
  counts.close();
  std::_Exit(0);
}

TEST(LogExitTest, RecordsWrittenBeforeLeavingAreInTheFileAndTheLastLineIsWhole) {
  char pattern[] = "/tmp/torva-log-exit-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;

  EXPECT_EXIT(LeaveWhileWriting(dir), ::testing::ExitedWithCode(0), "");

  const std::string log = ReadFile(dir / "update.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n') << "the last line is cut short";
  std::map<std::string, std::uint64_t> next;
  std::istringstream lines(log);
  const std::regex record(std::string(R"((stream|line) (\d+))") + kPadding);
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(std::regex_match(line, match, record)) << "torn or mixed line: " << line;
    // Each writer's records come in the order written, none missing in between.
    EXPECT_EQ(std::stoull(match[2]), next[match[1]]++) << line;
  }
  std::ifstream counts(dir / kCountsFile);
  std::string name;
  std::uint64_t written = 0;
  int writers = 0;
  while (counts >> name >> written) {
    ++writers;
    EXPECT_GE(next[name], written) << name << ": records written before leaving are missing";
  }
  EXPECT_EQ(writers, 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace torva
