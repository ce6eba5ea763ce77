// A whole update as the user sees it: the engine started with its monitor and worker loops
// on the real clock, an emulated device in application mode, one press of Update. The test
// thread plays the UI thread: it presses Update and carries out the removal notices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "emulator/EmulatedBus.h"
#include "fakes/RecordingWindow.h"
#include "payload/McuImage.h"
#include "stages/StageFixtures.h"

namespace torva::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Op = WindowCall::Op;

const MessageBoxRecord kOkBox{"Update OK,please plug out your device!", "Update",
                              MB_ICONINFORMATION};
const MessageBoxRecord kFailedBox{"Update failed,please plug out and try again!", "Update",
                                  MB_ICONERROR};

class WholeUpdateTest : public ::testing::Test {
 protected:
  ~WholeUpdateTest() override { dialog.OnClose(); }

  void Start(const emu::DeviceConfig& config) {
    g_mVersion.store(0);
    g_sVersion.store(0);
    id = bus.Plug(config);
    dialog.OnInitDialog();
  }

  // Carries out the UI thread's share (removal notices) until `condition` holds. The guard
  // only stops a hung run.
  bool PumpUntil(const std::function<bool()>& condition) {
    return window.PumpUntil(condition, std::chrono::seconds(120));
  }

  bool BoxShown() { return !window.MessageBoxes().empty(); }

  std::vector<int> ProgressPositions() const {
    std::vector<int> positions;
    for (const WindowCall& call : window.Calls()) {
      if (call.op == Op::SetProgressPos) positions.push_back(call.value);
    }
    return positions;
  }

  // After the removal reset: no device, no request, the dialog as at start-up.
  void ExpectReset() {
    EXPECT_TRUE(PumpUntil([&] { return dialog.m_hDevice.load() == kNoDevice; }));
    EXPECT_EQ(dialog.m_bStartUpdate.load(), 0);
    EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
    EXPECT_EQ(window.FieldText(IDC_DEVICE), "");
    EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "");
    EXPECT_EQ(window.FieldText(IDC_FILE_VERSION), "M:V1.15  S:V1.23");
    EXPECT_EQ(window.ProgressPos(), 0);
    EXPECT_FALSE(window.UpdateButtonEnabled());
  }

  emu::EmulatedBus bus;
  RecordingWindow window;
  CUpdateFirmwareDlg dialog{window, bus, SystemClock()};
  emu::DeviceId id = 0;
};

emu::DeviceConfig AppDevice(emu::Faults faults = {}) {
  emu::DeviceConfig config;
  config.mVersion = 0x0114;
  config.sVersion = 0x12200;
  config.faults = faults;
  return config;
}

// The log of a whole update: discovery and identification, stage one's page records, the
// OTA-mode identification, then stage two's records, ending with "ok!".
void ExpectWholeUpdateLog(const std::vector<std::string>& lines, std::uint64_t dataRequests) {
  std::vector<std::string> head{"Start:", "get_inputreport", "start update 123",
                                "erase config  page"};
  for (int page = 0; page < 64; ++page) {
    if (page == 16) continue;
    for (const char* record :
         {"erase cmd, page:", "write data cmd, page:", "write falsh cmd, page:"}) {
      head.push_back(record + std::to_string(page));
    }
  }
  head.insert(head.end(), {"write config  page", "get_inputreport", "1", "start update 2831"});
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);

  const std::regex poll(R"(\d{1,2}:\d{1,2}:\d{1,2}:\d{1,3} send: ========e2========)");
  const char* fields[] = {"seq: ", "offset: ", "crc: ", "len: "};
  std::uint64_t requests = 0;
  std::size_t i = head.size();
  while (i + 1 < lines.size()) {
    if (std::regex_match(lines[i], poll)) {
      ++i;
      continue;
    }
    ASSERT_LE(i + 4, lines.size() - 1) << "a request's records cut short at line " << i;
    for (int f = 0; f < 4; ++f) {
      EXPECT_TRUE(std::regex_match(lines[i + f], std::regex(std::string(fields[f]) + "[0-9a-f]+")))
          << lines[i + f];
    }
    i += 4;
    ++requests;
  }
  EXPECT_EQ(lines.back(), "ok!");
  EXPECT_EQ(requests, dataRequests);
}

TEST_F(WholeUpdateTest, OnePressUpdatesBothChipsAndTheMonitorStartsStageTwo) {
  LogDirectory log;
  Start(AppDevice());
  ASSERT_TRUE(PumpUntil([&] { return window.UpdateButtonEnabled(); }));
  EXPECT_EQ(window.FieldText(IDC_DEVICE), "TORVA-LX2 Updater");
  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.14  S:V1.22");

  dialog.OnBnClickedUpdate();
  ASSERT_TRUE(PumpUntil([&] { return BoxShown(); }));
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kOkBox));
  ASSERT_TRUE(PumpUntil([&] { return dialog.m_bStartUpdate.load() == 0; }));

  emu::EmulatedDevice& device = bus.Device(id);
  const emu::Counters counters = device.Counters();
  EXPECT_EQ(counters.streamOutputReports, 716u);
  EXPECT_EQ(counters.streamReads, 195u);
  EXPECT_EQ(counters.pagesErased, 65u);
  EXPECT_EQ(counters.pagesCommitted, 64u);
  EXPECT_EQ(counters.checksumsAnswered, 64u);
  const auto image = CarriedMcuImage().bytes;
  EXPECT_EQ(device.Flash(), std::vector<std::uint8_t>(image.begin(), image.end()));
  EXPECT_THAT(device.Violations(), IsEmpty());
  EXPECT_EQ(device.Mode(), emu::DeviceMode::kOta);
  const emu::TransferOutcome outcome = device.LastTransfer();
  EXPECT_TRUE(outcome.Intact());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(device.SVersion(), 0x12300u);

  EXPECT_EQ(window.FieldText(IDC_DEVICE_VERSION), "M:V1.15  S:V1.23");
  EXPECT_FALSE(window.UpdateButtonEnabled());
  EXPECT_EQ(window.ProgressPos(), 164);
  const auto positions = ProgressPositions();
  const auto ops = window.Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::StepProgress), 64);
  // Update sets 0, stage one sets 0 again and steps to 64; stage two moves on from 64,
  // never back (the device pulls in order), and ends at 164.
  ASSERT_GE(positions.size(), 4u);
  EXPECT_EQ(positions[0], 0);
  EXPECT_EQ(positions[1], 0);
  EXPECT_EQ(positions[2], 64);
  EXPECT_TRUE(std::is_sorted(positions.begin() + 2, positions.end()));
  EXPECT_EQ(positions[positions.size() - 2], 163);
  EXPECT_EQ(positions.back(), 164);

  ExpectWholeUpdateLog(log.Lines(), counters.dataRequests);

  bus.Unplug(id);
  ExpectReset();
}

// Calls counted from the plug: identification's GET_INFO and its read, then stage one's
// version read (2), page 16's first visit (2 + 8) and 14 per page: call 159 is the third
// data frame of page 10.
TEST_F(WholeUpdateTest, DeviceUnpluggedDuringStageOne) {
  emu::Faults faults;
  faults.unplugAtCall = 2 + 157;
  Start(AppDevice(faults));
  ASSERT_TRUE(PumpUntil([&] { return window.UpdateButtonEnabled(); }));
  dialog.OnBnClickedUpdate();

  ASSERT_TRUE(PumpUntil([&] { return BoxShown(); }));
  EXPECT_THAT(window.MessageBoxes(),
              ElementsAre(MessageBoxRecord{"Device Rom Update error!", "Error", MB_OK}));
  ExpectReset();
}

// Closed four pages before the end of stage one, on the real clock. The worker's window calls
// do not hold it up, and the monitor loop's end closes the device only after its current
// poll's wait, which is longer than those pages take: without a stop of its own stage one
// would hand the device over to an OTA mode that nobody serves.
TEST_F(WholeUpdateTest, ClosingDuringStageOneLeavesTheDeviceInApplicationMode) {
  Start(AppDevice());
  ASSERT_TRUE(PumpUntil([&] { return window.UpdateButtonEnabled(); }));
  dialog.OnBnClickedUpdate();
  ASSERT_TRUE(PumpUntil([&] { return window.ProgressPos() >= 60; }));

  dialog.OnClose();

  EXPECT_FALSE(dialog.LeftThreadRunning());
  emu::EmulatedDevice& device = bus.Device(id);
  EXPECT_EQ(device.Mode(), emu::DeviceMode::kApplication);
  EXPECT_LT(device.Counters().pagesCommitted, 64u);
  EXPECT_EQ(dialog.m_bStageTwoPending.load(), 0);
  EXPECT_THAT(window.MessageBoxes(), IsEmpty());
  EXPECT_THAT(device.Violations(), IsEmpty());
}

// An OTA-mode device attached with nothing pending is served when the user presses Update.
// Identification takes four calls (offer and its read, GET_INFO and its read).
TEST_F(WholeUpdateTest, DeviceUnpluggedDuringStageTwo) {
  emu::DeviceConfig config = AppDevice();
  config.mode = emu::DeviceMode::kOta;
  config.faults.unplugAtCall = 4 + 3000;
  Start(config);
  ASSERT_TRUE(
      PumpUntil([&] { return window.FieldText(IDC_DEVICE) == "Please plug out your device!"; }));
  dialog.OnBnClickedUpdate();

  ASSERT_TRUE(PumpUntil([&] { return BoxShown(); }));
  EXPECT_THAT(window.MessageBoxes(), ElementsAre(kFailedBox));
  EXPECT_FALSE(bus.Device(id).LastTransfer().finished);
  ExpectReset();
}

}  // namespace
}  // namespace torva::testing
