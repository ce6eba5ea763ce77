// The whole engine on a HID layer that sends the control exchange on the interrupt pipe, in
// front of a device that answers it there too: identification passes and the versions show,
// but pressing Update starts neither stage. The device model's counters show that nothing
// was erased and nothing served.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "emulator/EmulatedBus.h"
#include "device/ForwardingPort.h"
#include "fakes/RecordingEvents.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ScaledClock.h"

namespace torva::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr char kMisroute[] = "the layer sends it on the interrupt pipe";

// The bus as the host reaches it through such a layer: every open handle's control exchange
// is misrouted, and every call goes through unchanged.
class MisroutingPort final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;

  std::optional<std::string> ControlExchangeMisroute(HidHandle handle) override {
    HidAttributes attributes;
    if (!Inner().GetAttributes(handle, attributes)) return std::nullopt;
    return kMisroute;
  }
};

struct MisrouteCase {
  const char* name;
  emu::DeviceMode mode;
  // What the device shows once identified. An OTA-mode device with nothing pending asks to
  // be plugged out, and a press of Update serves it all the same.
  int field;
  const char* shown;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const MisrouteCase& c, std::ostream* out) {
  *out << c.name;
}

// Waits run on a clock twenty times as fast, which shortens the OTA-mode identification's
// wait of 1.5 s.
class MisroutedPathTest : public ::testing::TestWithParam<MisrouteCase> {
 protected:
  ~MisroutedPathTest() override { dialog.OnClose(); }

  bool PumpUntil(const std::function<bool()>& condition) {
    return window.PumpUntil(condition, std::chrono::seconds(60));
  }

  emu::EmulatedBus bus;
  MisroutingPort port{bus};
  RecordingWindow window;
  RecordingEvents events;
  ScaledClock clock{20};
  CUpdateFirmwareDlg dialog{window, port, clock};
};

TEST_P(MisroutedPathTest, TheDeviceIsIdentifiedButUpdateStartsNoStage) {
  const MisrouteCase& c = GetParam();
  g_mVersion.store(0);
  g_sVersion.store(0);
  emu::DeviceConfig config;
  config.mode = c.mode;
  const emu::DeviceId id = bus.Plug(config);
  dialog.SetEvents(events);
  dialog.OnInitDialog();
  ASSERT_TRUE(PumpUntil([&] { return window.FieldText(c.field) == c.shown; }));

  dialog.OnBnClickedUpdate();
  ASSERT_TRUE(PumpUntil(
      [&] { return !events.Endings().empty() && dialog.m_bStartUpdate.load() == 0; }));

  // One plain message, which tells how to let the updater reach the device.
  const auto boxes = window.MessageBoxes();
  ASSERT_THAT(boxes, SizeIs(1));
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].type, MB_OK);
  EXPECT_THAT(boxes[0].text, AllOf(HasSubstr("70-torva-lx2.rules"), HasSubstr("plugdev")));
  const auto endings = events.Endings();
  ASSERT_THAT(endings, SizeIs(1));
  EXPECT_EQ(endings[0].outcome, RunOutcome::kFailed);
  EXPECT_EQ(endings[0].message, boxes[0].text);
  EXPECT_EQ(endings[0].cause, kMisroute);

  emu::EmulatedDevice& device = bus.Device(id);
  const emu::Counters counters = device.Counters();
  EXPECT_EQ(counters.streamOutputReports, 0u);
  EXPECT_EQ(counters.pagesErased, 0u);
  EXPECT_EQ(counters.dataRequests, 0u);
  EXPECT_EQ(counters.piecesAccepted, 0u);
  EXPECT_FALSE(device.LastTransfer().started);
  EXPECT_EQ(device.Mode(), c.mode) << "never handed over";
  EXPECT_THAT(device.Violations(), IsEmpty());
  const auto ops = window.Ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), WindowCall::Op::BeginWaitCursor), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MisroutedPathTest,
    ::testing::Values(MisrouteCase{"StageOne", emu::DeviceMode::kApplication, IDC_DEVICE_VERSION,
                                   "M:V1.14  S:V1.22"},
                      MisrouteCase{"StageTwo", emu::DeviceMode::kOta, IDC_DEVICE,
                                   "Please plug out your device!"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace torva::testing
