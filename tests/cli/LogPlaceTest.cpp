// Where update.log goes when torva-update runs from a directory it cannot write, as an
// installed program does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/CliRun.h"

namespace torva::cli::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

constexpr char kUnprivilegedUser[] = "nobody";
constexpr char kSetpriv[] = "/usr/bin/setpriv";

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A directory of mode 0555 stops an ordinary user, not root. Run as root (as CI does), the
// program is therefore run as an unprivileged user, who must be able to reach the program, the
// emulator's socket and the home directory the test gives it.
class LogPlaceTest : public CliEndToEnd {
 protected:
  void SetUp() override {
    CliEndToEnd::SetUp();
    home_ = dir_.Path() + "/home";
    fs::create_directories(home_);
    if (geteuid() != 0) return;
    const passwd* user = getpwnam(kUnprivilegedUser);
    ASSERT_NE(user, nullptr) << "no user " << kUnprivilegedUser;
    ASSERT_EQ(chown(home_.c_str(), user->pw_uid, user->pw_gid), 0);
    fs::permissions(dir_.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(socket_, fs::perms::all);
    runAs_ = {kSetpriv, "--reuid=" + std::to_string(user->pw_uid),
              "--regid=" + std::to_string(user->pw_gid), "--clear-groups"};
  }

  // The temporary directory goes with everything in it, the read-only one too.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_.Path() + "/bin", fs::perms::owner_all, fs::perm_options::add, ignored);
    CliEndToEnd::TearDown();
  }

  // torva-update run from a read-only copy of itself, as the unprivileged user when root.
  ProcessResult RunReadOnlyCopy(const Environment& environment) {
    const std::string program = ProgramCopy();
    fs::permissions(fs::path(program).parent_path(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> arguments = runAs_;
    arguments.insert(arguments.end(), {program, "--emulator", socket_, "--log"});
    Environment full = UpdateEnvironment(std::nullopt);
    for (const auto& [name, value] : environment) full[name] = value;
    return ChildProcess(arguments, full).Wait(kRunGuard);
  }

  std::string home_;
  std::vector<std::string> runAs_;
};

// The rules that pick the state directory (XDG_STATE_HOME, HOME) are tested in the log's own
// tests; this is the program as a whole, writing its log there.
TEST_F(LogPlaceTest, ReadOnlyProgramDirectoryLogsToTheUsersStateDirectory) {
  const fs::path state = home_ + "/state";
  const auto result = RunReadOnlyCopy({{"XDG_STATE_HOME", state.string()}, {"HOME", home_}});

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

}  // namespace
}  // namespace torva::cli::testing
