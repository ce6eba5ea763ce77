// Where the log goes on Linux: beside the executable when that directory is the user's own,
// else in the XDG state directory, made private. Run as root, the cases of a user who is not
// root run in a child process under an id no account has.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "log/LogDirectory.h"
#include "log/UserDirectories.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

// An id no account has, for a user who is not root when the tests run as root.
constexpr uid_t kOtherUser = 54321;

enum class Owner { kUser, kRoot };

// Runs `check` as a user who is not root: this process's own user when it is not root, else
// kOtherUser in a child process, whose exit status brings the result back. Nullopt when the
// child could not become that user.
std::optional<bool> AsUser(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  constexpr int kNotSwitched = 2;
  const pid_t child = fork();
  if (child == 0) {
    const bool switched = setgroups(0, nullptr) == 0 &&
                          setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
                          setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
    std::_Exit(!switched ? kNotSwitched : check() ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == kNotSwitched) {
    return std::nullopt;
  }
  return WEXITSTATUS(status) == 1;
}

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

  // A directory of `mode` at `path`, owned by `owner` (the user of AsUser, or root) and the
  // user's group. Only root makes another's directory; anyone else makes its own.
  static fs::path MadeFor(Owner owner, const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    if (geteuid() == 0) {
      EXPECT_EQ(chown(path.c_str(), owner == Owner::kUser ? kOtherUser : 0, kOtherUser), 0);
    }
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(LogDirectoryTest, TheUsersOwnExecutableDirectoryIsKept) {
  const fs::path program = MadeFor(Owner::kUser, root_ / "program", 0755);
  Set("XDG_STATE_HOME", (root_ / "state").string());
  EXPECT_EQ(AsUser([&] { return ChooseLogDirectory(program.string()) == program.string(); }), true);
  EXPECT_FALSE(fs::exists(root_ / "state")) << "no state directory is made when not needed";
}

// Root may write anywhere, and the directories root owns are the system's (/usr/bin): a run
// as root logs to root's state directory, wherever the program lies.
TEST_F(LogDirectoryTest, AsRootTheLogNeverGoesBesideTheExecutable) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only; this test runs as uid " << geteuid();
  const fs::path state = root_ / "state";
  Set("XDG_STATE_HOME", state.string());
  for (const fs::path& program :
       {MadeFor(Owner::kRoot, root_ / "bin", 0755), MadeFor(Owner::kUser, root_ / "users", 0777)}) {
    EXPECT_FALSE(IsUsersOwnDirectory(program.string())) << program;
    EXPECT_EQ(ChooseLogDirectory(program.string()), (state / "torva-updater").string()) << program;
  }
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

struct OwnCase {
  const char* name;
  Owner owner;
  mode_t mode;
  bool own;
};

// As a user who is not root: only a directory this user owns and may write, and no one else
// may, is the user's own; a system directory that the user may write through the mode is not.
TEST_F(LogDirectoryTest, OnlyADirectoryTheUserOwnsAndMayWriteIsTheUsersOwn) {
  const OwnCase cases[] = {
      {"its own folder", Owner::kUser, 0755, true},
      {"its own folder, read-only", Owner::kUser, 0555, false},
      // Another could plant or swap a file there.
      {"its own folder, open to its group", Owner::kUser, 0775, false},
      {"a system directory open to all, as /tmp", Owner::kRoot, 01777, false},
      {"a system directory open to the user's group, as /usr/local/bin", Owner::kRoot, 02775,
       false},
  };
  int made = 0;
  for (const OwnCase& c : cases) {
    if (c.owner == Owner::kRoot && geteuid() != 0) continue;  // only root makes root's folders
    const fs::path directory = MadeFor(c.owner, root_ / std::to_string(++made), c.mode);
    EXPECT_EQ(AsUser([&] { return IsUsersOwnDirectory(directory.string()); }), c.own) << c.name;
  }
  for (const fs::path& none : {root_ / "missing", ThroughAFile(), root_ / "file"}) {
    EXPECT_EQ(AsUser([&] { return IsUsersOwnDirectory(none.string()); }), false) << none;
  }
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
