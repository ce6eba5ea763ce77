// Where the log goes on Linux: beside the executable when that may be written, else in the
// XDG state directory, made private.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "log/LogDirectory.h"
#include "log/UserDirectories.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// A scratch directory and the two variables the state directory comes from, put back after.
class LogDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() /
            ("torva-logdir-" + std::to_string(getpid()) + "-" + test->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) Set(name.c_str(), value);
    fs::remove_all(root_);
  }

  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  // A path no one can make a directory of, root included: it runs through a regular file.
  fs::path ThroughAFile() {
    std::ofstream(root_ / "file") << "x";
    return root_ / "file" / "below";
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LogDirectoryTest, ExecutableDirectoryThatMayBeWrittenIsKept) {
  Set("XDG_STATE_HOME", (root_ / "state").string());
  EXPECT_EQ(ChooseLogDirectory(root_.string()), root_.string());
  EXPECT_FALSE(fs::exists(root_ / "state")) << "no state directory is made when not needed";
}

TEST_F(LogDirectoryTest, OtherwiseTheStateDirectoryIsMadeForTheUserAlone) {
  const fs::path state = root_ / "deeper" / "state";
  Set("XDG_STATE_HOME", state.string());
  for (const std::optional<std::string>& executable :
       {std::optional<std::string>(ThroughAFile().string()), std::optional<std::string>()}) {
    EXPECT_EQ(ChooseLogDirectory(executable), (state / "torva-updater").string());
  }
  for (const fs::path& made : {root_ / "deeper", state, state / "torva-updater"}) {
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  }
}

TEST_F(LogDirectoryTest, StateDirectoryFollowsTheXdgRules) {
  Set("HOME", (root_ / "home").string());
  const std::pair<std::optional<std::string>, fs::path> cases[] = {
      {(root_ / "xdg").string(), root_ / "xdg" / "torva-updater"},
      // Unset, empty or relative: the XDG rules fall back to ~/.local/state.
      {std::nullopt, root_ / "home" / ".local" / "state" / "torva-updater"},
      {"", root_ / "home" / ".local" / "state" / "torva-updater"},
      {"relative/state", root_ / "home" / ".local" / "state" / "torva-updater"},
  };
  for (const auto& [xdg, expected] : cases) {
    Set("XDG_STATE_HOME", xdg);
    EXPECT_EQ(UserStateDirectory(), expected.string()) << xdg.value_or("(unset)");
  }
}

TEST_F(LogDirectoryTest, NoPlaceAtAllDropsTheLog) {
  Set("XDG_STATE_HOME", ThroughAFile().string());
  EXPECT_EQ(ChooseLogDirectory(ThroughAFile().string()), std::nullopt);
}

TEST_F(LogDirectoryTest, WritableMeansAnExistingDirectoryThisProcessMayWrite) {
  const fs::path locked = root_ / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(IsWritableDirectory(root_.string()));
  EXPECT_FALSE(IsWritableDirectory((root_ / "missing").string()));
  EXPECT_FALSE(IsWritableDirectory(ThroughAFile().string()));
  EXPECT_FALSE(IsWritableDirectory((root_ / "file").string()));
  // Root may write anywhere its file system lets it; anyone else is stopped by the mode.
  EXPECT_EQ(IsWritableDirectory(locked.string()), geteuid() == 0);
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(LogDirectoryTest, AnExistingDirectoryKeepsItsMode) {
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(MakePrivateDirectories(shared.string()));
  EXPECT_EQ(ModeOf(shared), 0750u);
  EXPECT_FALSE(MakePrivateDirectories(ThroughAFile().string()));
}

}  // namespace
}  // namespace torva
