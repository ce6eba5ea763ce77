// Root run with a user's HOME or XDG_STATE_HOME (sudo -E keeps them) must not be steered by
// that user into writing a log elsewhere: each trick below is a folder the user prepared,
// and root's own file that it points at must come out as it was. The user is uid 65534
// (nobody); only root can make files of another user, so these run as root alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "log/LogDirectory.h"
#include "log/LogFile.h"
#include "log/UpdateLog.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;
constexpr char kRootsText[] = "root's own file\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file under `folder` with its contents, and every folder by name.
std::map<fs::path, std::string> Snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files[entry.path()] = entry.is_regular_file() ? ReadFile(entry.path()) : "(folder)";
  }
  return files;
}

// A trick: what the user leaves in `home` (the user's home, theirs) before root runs, given
// `roots`, a folder of root's with a file of root's in it.
struct Trick {
  const char* name;
  std::function<void(const fs::path& home, const fs::path& roots)> prepare;
};

// Names the trick in test output instead of dumping its bytes.
void PrintTo(const Trick& trick, std::ostream* out) {
  *out << trick.name;
}

class LogSteeringTest : public ::testing::TestWithParam<Trick> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "runs as root only (it makes folders of uid " << kUser
                   << "); this test runs as uid " << geteuid();
    }
    char pattern[] = "/tmp/torva-log-steering-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    home_ = MadeByUser(dir_ / "home");
    roots_ = dir_ / "roots";
    fs::create_directories(roots_);
    std::ofstream(roots_ / "update.log") << kRootsText;
    for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      if (value != nullptr) saved_.emplace_back(name, value);
    }
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", home_.c_str(), 1);
    g_bLogEnabled.store(1);
  }

  void TearDown() override {
    g_bLogEnabled.store(0);
    unsetenv("HOME");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path StateFolder() const { return home_ / ".local" / "state" / "torva-updater"; }

  fs::path dir_, home_, roots_;
  std::vector<std::pair<std::string, std::string>> saved_;

 public:
  // A folder (and any missing parent) as the user makes one: theirs, 0755.
  static fs::path MadeByUser(const fs::path& path) {
    fs::create_directories(path);
    EXPECT_EQ(chown(path.c_str(), kUser, kUser), 0);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return path;
  }
  // A symbolic link as the user makes one.
  static void LinkedByUser(const fs::path& target, const fs::path& link) {
    fs::create_symlink(target, link);
    EXPECT_EQ(lchown(link.c_str(), kUser, kUser), 0);
  }
};

// The log line writer, emptying and appending, and stage two's stream, all on the path the
// log's place gives root; then the two writers again on the path where the user pointed the
// state folder, as a check made before the user swapped a folder would leave it.
void WriteThroughEveryWriter(const fs::path& steeredPath) {
  WriteLogLine(kUpdateLogName, "Start:", 1);
  WriteLogLine(kUpdateLogName, "get_inputreport", 0);
  g_logStream.Open(LogPath(kUpdateLogName));
  g_logStream.Write("ok!\n");
  g_logStream.Close();
  LogFile(steeredPath.string(), LogFile::Start::kEmpty).Append("Start:\n");
  g_logStream.Open(steeredPath.string());
  g_logStream.Write("ok!\n");
  g_logStream.Close();
}

TEST_P(LogSteeringTest, RootKeepsNoLogInAFolderTheUserPrepared) {
  GetParam().prepare(home_, roots_);
  const auto before = Snapshot(roots_);
  const auto homeBefore = Snapshot(home_);
  EXPECT_EQ(ChooseLogDirectory(std::nullopt), std::nullopt);
  EXPECT_EQ(LogPath(kUpdateLogName), "") << "the records are dropped; the update goes on";
  WriteThroughEveryWriter(StateFolder() / "update.log");
  EXPECT_EQ(Snapshot(roots_), before) << "root's folder is as it was";
  EXPECT_EQ(Snapshot(home_), homeBefore) << "nothing was written through the user's folder";
}

INSTANTIATE_TEST_SUITE_P(
    Tricks, LogSteeringTest,
    ::testing::Values(
        Trick{"StateFolderLinkedToRootsFolder",
              [](const fs::path& home, const fs::path& roots) {
                LogSteeringTest::MadeByUser(home / ".local" / "state");
                LogSteeringTest::LinkedByUser(roots, home / ".local" / "state" / "torva-updater");
              }},
        Trick{"AFolderAboveLinkedToRootsFolder",
              [](const fs::path& home, const fs::path& roots) {
                // root's folder holds state/torva-updater/update.log as root would make it
                const fs::path state = roots / "state" / "torva-updater";
                fs::create_directories(state);
                fs::permissions(roots / "state", fs::perms::owner_all);
                fs::permissions(state, fs::perms::owner_all);
                std::ofstream(state / "update.log") << kRootsText;
                LogSteeringTest::LinkedByUser(roots, home / ".local");
              }},
        Trick{"StateFolderIsTheUsers",
              [](const fs::path& home, const fs::path&) {
                const fs::path state = LogSteeringTest::MadeByUser(
                    home / ".local" / "state" / "torva-updater");
                fs::permissions(state, fs::perms::owner_all);
              }},
        Trick{"StateFolderOpenToOthers",
              [](const fs::path& home, const fs::path&) {
                const fs::path state = LogSteeringTest::MadeByUser(home / ".local" / "state") /
                                       "torva-updater";
                fs::create_directories(state);
                fs::permissions(state, fs::perms::all);
              }}),
    [](const auto& p) { return std::string(p.param.name); });

// The same home without a trick: root makes its own folder there, private, and logs.
TEST_F(LogSteeringTest, AnHonestHomeGetsRootsPrivateFolder) {
  MadeByUser(home_ / ".local" / "state");
  EXPECT_EQ(ChooseLogDirectory(std::nullopt), StateFolder().string());
  WriteLogLine(kUpdateLogName, "Start:", 1);
  EXPECT_EQ(ReadFile(StateFolder() / "update.log"), "Start:\n");
  struct stat status {};
  ASSERT_EQ(stat(StateFolder().c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A link root made in a folder of root's (as /home may be a link to another disk) is no trick.
TEST_F(LogSteeringTest, ALinkOfRootsOwnIsFollowed) {
  fs::create_directories(roots_ / "state");
  fs::create_symlink(roots_ / "state", dir_ / "state-link");
  setenv("XDG_STATE_HOME", (dir_ / "state-link").c_str(), 1);
  const fs::path folder = dir_ / "state-link" / "torva-updater";
  EXPECT_EQ(ChooseLogDirectory(std::nullopt), folder.string());
  WriteLogLine(kUpdateLogName, "Start:", 1);
  EXPECT_EQ(ReadFile(roots_ / "state" / "torva-updater" / "update.log"), "Start:\n");
}

}  // namespace
}  // namespace torva
