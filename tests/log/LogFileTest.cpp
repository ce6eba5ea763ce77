// Anything planted under the log's name (a link, a hard link, a FIFO) costs the records and
// nothing else, for both of the log's writers: no link is followed, no open or write waits,
// and nothing but a regular file with no other name is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "log/LogFile.h"
#include "log/UpdateLog.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

constexpr char kTargetText[] = "not the log's\n";
// A guard for a write that waits for good: the child is ended by the alarm and the test fails.
constexpr unsigned kHangGuardSeconds = 20;

// Every way a record reaches the file: the log line writer, emptying and appending, and stage
// two's stream.
void WriteThroughEveryWriter() {
  WriteLogLine(kUpdateLogName, "Start:", 1);
  WriteLogLine(kUpdateLogName, "get_inputreport", 0);
  g_logStream.Open(LogPath(kUpdateLogName));
  g_logStream.Write("ok!\n");
  g_logStream.Close();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/torva-log-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SetLogDirectoryForTesting(dir_.string());
    g_bLogEnabled.store(1);
  }
  void TearDown() override {
    g_bLogEnabled.store(0);
    SetLogDirectoryForTesting("");
    fs::remove_all(dir_);
  }
  fs::path Log() const { return dir_ / "update.log"; }

  fs::path dir_;
};

TEST_F(LogFileTest, ALinkIsNotFollowedWhereverItPoints) {
  const fs::path target = dir_ / "target";
  std::ofstream(target) << kTargetText;
  const fs::path missing = dir_ / "would-be-made-through-the-link";
  for (const fs::path& pointee : {target, missing}) {
    fs::remove(Log());
    fs::create_symlink(pointee, Log());
    WriteThroughEveryWriter();
    EXPECT_TRUE(fs::is_symlink(Log())) << pointee;
  }
  EXPECT_EQ(fs::file_size(target), sizeof kTargetText - 1) << "the link's target was written";
  EXPECT_FALSE(fs::exists(missing));
}

// A second name for a file elsewhere would let its maker have the log empty or fill that file.
TEST_F(LogFileTest, AFileWithAnotherNameIsNeitherEmptiedNorWritten) {
  const fs::path target = dir_ / "target";
  std::ofstream(target) << kTargetText;
  fs::create_hard_link(target, Log());
  WriteThroughEveryWriter();
  EXPECT_EQ(fs::file_size(target), sizeof kTargetText - 1) << "the other name's file was written";
}

// A file the person running the program named (a capture) goes where they said, a shared
// folder and a path relative to the working folder included, where update.log may not go; its
// last part is still never a link.
TEST_F(LogFileTest, ANamedFileGoesWhereItWasNamedButNeverThroughALink) {
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  EXPECT_FALSE(LogFile((shared / "a").string(), LogFile::Start::kEmpty).IsOpen());
  EXPECT_TRUE(
      LogFile((shared / "a").string(), LogFile::Start::kEmpty, LogFile::Folder::kNamed).IsOpen());

  const fs::path working = fs::current_path();
  fs::current_path(shared);
  EXPECT_TRUE(LogFile("b", LogFile::Start::kEmpty, LogFile::Folder::kNamed).IsOpen());
  fs::current_path(working);
  EXPECT_TRUE(fs::is_regular_file(shared / "b"));

  const fs::path target = dir_ / "target";
  std::ofstream(target) << kTargetText;
  fs::create_symlink(target, shared / "link");
  EXPECT_FALSE(LogFile((shared / "link").string(), LogFile::Start::kEmpty, LogFile::Folder::kNamed)
                   .IsOpen());
  EXPECT_EQ(fs::file_size(target), sizeof kTargetText - 1) << "the link's target was emptied";
}

// Without a reader, an open for writing would wait for one for good; with one, nothing the
// writers do may reach it.
TEST_F(LogFileTest, AFifoNeitherHoldsTheWritersNorGetsARecord) {
  ASSERT_EQ(mkfifo(Log().c_str(), 0600), 0);
  EXPECT_EXIT(
      {
        alarm(kHangGuardSeconds);
        WriteThroughEveryWriter();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  const int reader = open(Log().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteThroughEveryWriter();
  // What a writer put in would still be there for the reader to take.
  char byte = 0;
  EXPECT_LT(read(reader, &byte, 1), 1) << "a record went into the FIFO";
  close(reader);
}

}  // namespace
}  // namespace torva
