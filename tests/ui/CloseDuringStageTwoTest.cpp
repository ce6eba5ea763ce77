// The dialog closed with logging on while stage two serves the package: the worker is left in
// a window call, the program leaves without destroying anything, and still every record
// written before it left is in update.log, the last line whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/EmulatedBus.h"
#include "log/UpdateLog.h"
#include "ui/qt/MainDialog.h"
#include "ui/qt/MainDialogRun.h"

namespace torva::ui {
namespace {

namespace fs = std::filesystem;

constexpr char kDirectoryVariable[] = "TORVA_UI_TEST_LOG_DIR";
constexpr char kRequestsFile[] = "data-requests";
// Well into stage two (64 to 164): some hundreds of pieces served, many times the stream's
// buffer of records.
constexpr int kCloseAtProgress = 90;
constexpr int kDriverPeriodMs = 2;
constexpr int kLoopsStoppedStatus = 3;
constexpr int kHungStatus = 4;
// A hang guard only: the run takes a few seconds, longer under the sanitizers.
constexpr int kGuardMs = 120000;

// The death test's child runs the test again from its start; it finds the directory its
// parent made in the environment instead of making another.
fs::path SharedDirectory() {
  if (const char* dir = std::getenv(kDirectoryVariable)) return dir;
  char pattern[] = "/tmp/torva-ui-log-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  setenv(kDirectoryVariable, pattern, 1);
  return pattern;
}

MainDialog* OpenMainDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<MainDialog*>(widget); dialog && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

// Plays the user: presses Update once, when it is enabled (a second press would call off the
// stage two that the first one leads to), and closes the dialog once stage two is well under
// way. When the dialog has ended, the worker is held in its window call; the device's count
// of data requests, final by then, is kept beside the log.
void DriveTheDialog(QTimer& driver, emu::EmulatedBus& bus, emu::DeviceId id, const fs::path& dir) {
  QObject::connect(&driver, &QTimer::timeout, [&bus, &driver, id, dir, pressed = false]() mutable {
    MainDialog* dialog = OpenMainDialog();
    if (dialog == nullptr) return;
    if (!pressed && dialog->UpdateButton()->isEnabled()) {
      dialog->UpdateButton()->click();
      pressed = true;
    }
    if (dialog->ProgressBar()->value() < kCloseAtProgress) return;
    driver.stop();
    QObject::connect(dialog, &QDialog::finished, [&bus, id, dir] {
      std::ofstream(dir / kRequestsFile) << bus.Device(id).Counters().dataRequests;
    });
    dialog->close();
  });
  driver.start(kDriverPeriodMs);
}

[[noreturn]] void CloseDuringStageTwo(const fs::path& dir) {
  SetLogDirectoryForTesting(dir.string());
  g_bLogEnabled.store(1);
  // Up to date but for the SoC: stage one hands the device over to OTA mode at once.
  emu::EmulatedBus bus;
  const emu::DeviceId id = bus.PlugApplicationDevice(0x0115, 0x12200);
  QTimer driver;
  DriveTheDialog(driver, bus, id, dir);
  QTimer::singleShot(kGuardMs, [] { std::_Exit(kHungStatus); });
  RunMainDialog(bus, SystemClock());
  std::_Exit(kLoopsStoppedStatus);  // the worker ended after all: nothing was left running
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Counts the data requests in stage two's records, failing on any line that is not one of
// them: a poll, a request's four lines, or the stamped failure that a run cut short ends with.
std::uint64_t CountRequests(const std::vector<std::string>& lines, std::size_t from) {
  const std::regex poll(R"(\d+:\d+:\d+:\d+ send: ========e2========)");
  const std::regex failure(R"(\d+:\d+:\d+:\d+:|fail: -1)");
  const char* fields[] = {"seq: ", "offset: ", "crc: ", "len: "};
  std::uint64_t requests = 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], poll) || std::regex_match(lines[i], failure)) continue;
    for (int f = 0; f < 4; ++f, ++i) {
      const std::regex field(std::string(fields[f]) + "[0-9a-f]+");
      if (i >= lines.size() || !std::regex_match(lines[i], field)) {
        ADD_FAILURE() << "line " << i << " is not a whole record of a request: "
                      << (i < lines.size() ? lines[i] : "(end of file)");
        return requests;
      }
    }
    --i;
    ++requests;
  }
  return requests;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CloseDuringStageTwo, EveryRecordWrittenBeforeLeavingIsInTheLogAndTheLastLineIsWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = SharedDirectory();
  ASSERT_FALSE(dir.empty());

  // Status 0 is the front end leaving with the worker held; 3 means the worker ended after
  // all, 4 that the run hung.
  EXPECT_EXIT(CloseDuringStageTwo(dir), ::testing::ExitedWithCode(0), "");

  const std::string log = ReadFile(dir / "update.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n') << "the last line is cut short";
  const auto lines = LinesOf(log);
  const std::vector<std::string> head = {
      "Start:", "get_inputreport", "start update 123", "get_inputreport", "1", "start update 2831"};
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  std::uint64_t requested = 0;
  std::ifstream(dir / kRequestsFile) >> requested;
  EXPECT_GT(requested, 100u) << "closed well into stage two";
  EXPECT_EQ(CountRequests(lines, head.size()), requested)
      << "every request the device made was logged before the program left";

  unsetenv(kDirectoryVariable);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace torva::ui
