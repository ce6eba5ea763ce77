// Where update.log goes for torva-update as a whole: beside the program when its directory is
// the user's own, else in the user's state directory (a directory the user may not write, and
// any run as root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "console/CliRun.h"

namespace torva::cli::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kUnprivilegedUser[] = "nobody";
constexpr char kSetpriv[] = "/usr/bin/setpriv";

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

std::vector<std::string> StageOneRecords() {
  std::vector<std::string> records = {"Start:", "get_inputreport", "start update 123",
                                      "erase config  page"};
  for (int page = 0; page < 64; ++page) {
    if (page == 16) continue;
    for (const char* record :
         {"erase cmd, page:", "write data cmd, page:", "write falsh cmd, page:"}) {
      records.push_back(record + std::to_string(page));
    }
  }
  records.push_back("write config  page");
  return records;
}

// Root may write anywhere and owns no directory of its own in this sense, so run as root (as
// CI does) the program is run as an unprivileged user, who must be able to reach the program,
// the emulator's socket and the home directory the test gives it.
class LogPlaceTest : public CliEndToEnd {
 protected:
  enum class ProgramDirectory { kUsers, kReadOnly };

  void SetUp() override {
    CliEndToEnd::SetUp();
    home_ = dir_.Path() + "/home";
    fs::create_directories(home_);
    if (geteuid() != 0) return;
    user_ = getpwnam(kUnprivilegedUser);
    ASSERT_NE(user_, nullptr) << "no user " << kUnprivilegedUser;
    ASSERT_EQ(chown(home_.c_str(), user_->pw_uid, user_->pw_gid), 0);
    fs::permissions(dir_.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(socket_, fs::perms::all);
    runAs_ = {kSetpriv, "--reuid=" + std::to_string(user_->pw_uid),
              "--regid=" + std::to_string(user_->pw_gid), "--clear-groups"};
  }

  // The temporary directory goes with everything in it, the read-only one too.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_.Path() + "/bin", fs::perms::owner_all, fs::perm_options::add, ignored);
    CliEndToEnd::TearDown();
  }

  // torva-update --log run from a copy of itself in bin/, whose directory is the user's own or
  // one the user may only read; as the unprivileged user when root, unless `asRoot`.
  ProcessResult RunCopy(ProgramDirectory directory, const Environment& environment,
                        bool asRoot = false) {
    const std::string program = ProgramCopy();
    const fs::path bin = fs::path(program).parent_path();
    if (directory == ProgramDirectory::kReadOnly) {
      fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    } else if (user_ != nullptr) {
      EXPECT_EQ(chown(bin.c_str(), user_->pw_uid, user_->pw_gid), 0);
    }
    std::vector<std::string> arguments = asRoot ? std::vector<std::string>{} : runAs_;
    arguments.insert(arguments.end(), {program, "--emulator", socket_, "--log"});
    Environment full = UpdateEnvironment(std::nullopt);
    for (const auto& [name, value] : environment) full[name] = value;
    return ChildProcess(arguments, full).Wait(kRunGuard);
  }

  std::string home_;
  const passwd* user_ = nullptr;
  std::vector<std::string> runAs_;
};

TEST_F(LogPlaceTest, TheUsersOwnProgramDirectoryHoldsTheWholeUpdate) {
  const ProcessResult result =
      RunCopy(ProgramDirectory::kUsers, {{"XDG_STATE_HOME", home_ + "/state"}, {"HOME", home_}});
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // --log says first where the log goes.
  const std::string log = dir_.Path() + "/bin/update.log";
  EXPECT_EQ(Lines(result.output).front(), "Log: " + log);

  const auto records = Lines(ReadFile(log));
  const auto stageOne = StageOneRecords();
  ASSERT_GT(records.size(), stageOne.size() + 3);
  // The device was there from the start, so stage one is logged from its first record.
  EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + stageOne.size()), stageOne);
  const auto afterReattach = records.begin() + stageOne.size();
  EXPECT_EQ(std::vector<std::string>(afterReattach, afterReattach + 3),
            (std::vector<std::string>{"get_inputreport", "1", "start update 2831"}));
  EXPECT_THAT(afterReattach[3],
              AllOf(HasSubstr(" send: ========e2========"), Not(StartsWith(" "))));
  // Every piece served is logged as its four records, one piece for each the device took.
  int pieces = 0;
  for (auto record = afterReattach; record != records.end(); ++record) {
    if (record->rfind("seq: ", 0) != 0) continue;
    ++pieces;
    ASSERT_LT(record + 3, records.end());
    EXPECT_THAT(record[1], StartsWith("offset: "));
    EXPECT_THAT(record[2], StartsWith("crc: "));
    EXPECT_THAT(record[3], StartsWith("len: "));
  }
  EXPECT_THAT(Control(DeviceCommand("counters")),
              HasSubstr("\npieces-accepted " + std::to_string(pieces) + "\n"));
  EXPECT_THAT(records, Contains("offset: 0"));
  EXPECT_EQ(records.back(), "ok!");
}

// The rules that pick the state directory (XDG_STATE_HOME, HOME) are tested in the log's own
// tests; this is the program as a whole, writing its log there.
TEST_F(LogPlaceTest, ReadOnlyProgramDirectoryLogsToTheUsersStateDirectory) {
  const fs::path state = home_ + "/state";
  const auto result =
      RunCopy(ProgramDirectory::kReadOnly, {{"XDG_STATE_HOME", state.string()}, {"HOME", home_}});

  const fs::path log = state / "torva-updater" / "update.log";
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Log: " + log.string()));
  const auto records = Lines(ReadFile(log));
  ASSERT_FALSE(records.empty()) << log;
  EXPECT_EQ(records.front(), "Start:");
  EXPECT_EQ(records.back(), "ok!");
  EXPECT_FALSE(fs::exists(dir_.Path() + "/bin/update.log"));
  // Made for the user alone, the directory above it included.
  EXPECT_EQ(ModeOf(log.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(state), 0700u);
}

// sudo torva-update --log: root may write the program's directory, yet the log goes to root's
// state directory.
TEST_F(LogPlaceTest, RootLogsToItsStateDirectoryWhereverTheProgramLies) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only; this test runs as uid " << geteuid();
  const fs::path state = dir_.Path() + "/root-state";
  const auto result = RunCopy(ProgramDirectory::kUsers, {{"XDG_STATE_HOME", state.string()}},
                              /*asRoot=*/true);
  const fs::path log = state / "torva-updater" / "update.log";
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_THAT(Lines(result.output), Contains("Log: " + log.string()));
  const auto records = Lines(ReadFile(log));
  ASSERT_FALSE(records.empty()) << log;
  EXPECT_EQ(records.back(), "ok!");
  EXPECT_FALSE(fs::exists(dir_.Path() + "/bin/update.log"));
}

}  // namespace
}  // namespace torva::cli::testing
