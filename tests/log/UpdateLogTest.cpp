#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "CopyAsUser.h"
#include "log/ExecutableDirectory.h"
#include "log/UpdateLog.h"
#include "log/UserDirectories.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a comparison with expected text still
// fails.
std::string ReadFile(const fs::path& path) {
  // Text mode: on Windows the log holds CR LF, which reading as text turns back into LF.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the log at a fresh directory and restores the switch and the location afterwards.
class UpdateLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("torva-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The name repeats when the same test runs again with the same seed, so whatever an
    // interrupted run left there has to go first.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    SetLogDirectoryForTesting(m_dir.string());
  }
  void TearDown() override {
    g_bLogEnabled.store(0);
    SetLogDirectoryForTesting("");
    fs::remove_all(m_dir);
  }
  fs::path LogFile() const { return m_dir / "update.log"; }

  fs::path m_dir;
};

TEST_F(UpdateLogTest, WritesNothingWhileLoggingIsOff) {
  WriteLogLine(kUpdateLogName, "Start:", 1);
  WriteLogLine(kUpdateLogName, "get_inputreport", 0);
  EXPECT_FALSE(fs::exists(LogFile()));

  std::ofstream(LogFile()) << "kept\n";
  WriteLogLine(kUpdateLogName, "Start:", 1);
  EXPECT_EQ(ReadFile(LogFile()), "kept\n") << "an existing log is not emptied either";
}

TEST_F(UpdateLogTest, AppendsOneLinePerRecordAndCreatesTheFile) {
  g_bLogEnabled.store(1);
  WriteLogLine(kUpdateLogName, "get_inputreport", 0);
  EXPECT_EQ(ReadFile(LogFile()), "get_inputreport\n") << "each record is in the file at once";
  WriteLogLine(kUpdateLogName, "1", 0);
  EXPECT_EQ(ReadFile(LogFile()), "get_inputreport\n1\n");
}

TEST_F(UpdateLogTest, TheEmptyingRecordStartsAFreshLog) {
  std::ofstream(LogFile()) << "an earlier run\n";
  g_bLogEnabled.store(1);
  // The last argument decides: 1 empties the file before the record goes in, 0 appends to it. The
  // earlier run's line is therefore gone, while "Start:" survives the second call.
  WriteLogLine(kUpdateLogName, "Start:", 1);
  WriteLogLine(kUpdateLogName, "get_inputreport", 0);
  EXPECT_EQ(ReadFile(LogFile()), "Start:\nget_inputreport\n");
}

TEST_F(UpdateLogTest, ALogThatCannotBeWrittenIsDroppedSilently) {
  // A directory path that runs through a regular file cannot hold a log, even for root.
  const fs::path blocker = m_dir / "not-a-directory";
  std::ofstream(blocker) << "x";
  SetLogDirectoryForTesting((blocker / "sub").string());
  g_bLogEnabled.store(1);

  WriteLogLine(kUpdateLogName, "Start:", 1);
  WriteLogLine(kUpdateLogName, "get_inputreport", 0);

  EXPECT_EQ(ReadFile(blocker), "x");
  // Nor may the records turn up in the directory that was set before.
  EXPECT_FALSE(fs::exists(LogFile()));
}

// Root's log never goes beside the program (the directories root owns are the system's), so
// run as root the test runs in a copy of this program that an unprivileged user owns, as
// that user.
TEST(UpdateLogPathTest, LiesBesideTheExecutableWhateverTheWorkingDirectory) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (const auto copyStatus =
          testing::RunCopyAsUser(std::string(test->test_suite_name()) + "." + test->name())) {
    EXPECT_EQ(*copyStatus, 0) << "the copy run as an unprivileged user failed (its output above)";
    return;
  }
  const char* copy = std::getenv(testing::kCopyDirectoryVariable);
  const fs::path expected = copy != nullptr ? fs::path(copy) : fs::path(TORVA_LOG_TEST_BINARY_DIR);
  const auto executable = ExecutableDirectory();
  ASSERT_TRUE(executable);
  if (copy == nullptr && !IsUsersOwnDirectory(*executable)) {
    GTEST_SKIP() << "the test program's directory is not this user's own (another user's "
                    "build), so its log goes to the state directory instead";
  }
  const fs::path previous = fs::current_path();
  fs::current_path(fs::temp_directory_path());
  const std::string path = LogPath(kUpdateLogName);
  fs::current_path(previous);
  EXPECT_EQ(fs::path(path), fs::canonical(expected) / "update.log");
}

struct StampCase {
  const char* name;
  LocalTime time;
  const char* text;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const StampCase& c, std::ostream* out) {
  *out << c.name;
}

class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStampTest, FieldsAreDecimalWithoutLeadingZeros) {
  EXPECT_EQ(FormatTimeStamp(GetParam().time), GetParam().text);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stamps, TimeStampTest,
    ::testing::Values(StampCase{"Afternoon", {14, 3, 7, 25}, "14:3:7:25"},
                      StampCase{"Morning", {9, 5, 7, 42}, "9:5:7:42"},
                      StampCase{"Midnight", {0, 0, 0, 0}, "0:0:0:0"},
                      StampCase{"LastMillisecond", {23, 59, 59, 999}, "23:59:59:999"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace torva
