// The replayed device: its answers in the captured order, the host checked against the
// capture, and its removal and re-attach after the capture's times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ReplayBus.h"

namespace torva::emu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::int64_t kGapMicroseconds = 60'000;

// Two attachments: in application mode a SET_REPORT and its GET_REPORT answer, then, after
// the gap, in OTA mode an interrupt OUT report and a read that timed out.
CaptureScript TwoAttachments() {
  Attachment app{1, 1, 1, 0, 1000, {}};
  app.steps = {{true, Exchange::kControl, {0xA5, 0xE1}, true, 5, 0},
               {false, Exchange::kControl, {0x01, 0x02, 0x03}, true, 8, 1000}};
  Attachment ota{1, 2, 2, 1000 + kGapMicroseconds, 1000 + kGapMicroseconds, {}};
  ota.steps = {{true, Exchange::kStream, {0xA5, 0xE2}, true, 12, 0},
               {false, Exchange::kStream, {}, false, 14, 0}};
  return {{app, ota}};
}

class ReplayBusTest : public ::testing::Test {
 protected:
  HidHandle OpenPresent() {
    const auto present = bus.Enumerate().value();
    EXPECT_EQ(present.size(), 1u);
    return present.empty() ? kInvalidHandle : bus.Open(present.front().path);
  }
  std::vector<std::string> said;
  ReplayBus bus{TwoAttachments(), [this](const std::string& text) { said.push_back(text); }};
};

TEST_F(ReplayBusTest, AnswersAsCapturedAndReattachesAfterTheCapturedGap) {
  std::vector<BusEvent::Kind> events;
  bus.Subscribe([&](const BusEvent& event) { events.push_back(event.kind); });
  const HidHandle app = OpenPresent();
  const std::uint8_t frame[] = {0, 0xA5, 0xE1};
  ASSERT_TRUE(bus.SetOutputReport(app, frame));
  std::uint8_t answer[33] = {};
  // The device leaves inside this last answer, and the gap runs from there: the time is taken
  // before it, since a stamp taken after it returns would already be part of the way in.
  const auto left = std::chrono::steady_clock::now();
  ASSERT_TRUE(bus.GetInputReport(app, answer));
  EXPECT_THAT(std::vector(answer, answer + 5), ElementsAre(0, 1, 2, 3, 0));

  EXPECT_EQ(bus.StateOf(app), ServedBus::HandleState::kGone);
  EXPECT_TRUE(bus.Enumerate()->empty());
  while (bus.Enumerate()->empty()) std::this_thread::sleep_for(1ms);
  EXPECT_GE(std::chrono::steady_clock::now() - left, std::chrono::microseconds(kGapMicroseconds));
  const HidHandle ota = OpenPresent();
  HidAttributes ids;
  ASSERT_TRUE(bus.GetAttributes(ota, ids));
  EXPECT_EQ(ids.productId, 2);
  const std::uint8_t poll[] = {0, 0xA5, 0xE2};
  EXPECT_TRUE(bus.Write(ota, poll));
  EXPECT_EQ(bus.ReadReport(ota, answer, 100), ReadStatus::kTimedOut);
  EXPECT_THAT(events, ElementsAre(BusEvent::Kind::kRemoval, BusEvent::Kind::kArrival,
                                  BusEvent::Kind::kRemoval));  // it ended in a failed read
  EXPECT_THAT(said,
              ElementsAre("replay: the host did as captured, to the capture's end at frame 14"));
}

// The first difference is said with its frame, and the device answers nothing after it.
TEST_F(ReplayBusTest, TheFirstDifferenceIsSaidAndEndsTheAnswers) {
  const HidHandle app = OpenPresent();
  std::uint8_t answer[33] = {};
  EXPECT_FALSE(bus.GetInputReport(app, answer));  // the capture has the host's send first
  const std::uint8_t frame[] = {0, 0xA5, 0xE1};
  EXPECT_FALSE(bus.SetOutputReport(app, frame));
  EXPECT_THAT(said, ElementsAre("replay: the host differs from the capture at frame 5: the "
                                "capture has SET_REPORT a5e1; the host asked for GET_REPORT"));
  EXPECT_EQ(bus.StateOf(app), ServedBus::HandleState::kLive);
}

TEST_F(ReplayBusTest, ASendOnTheOtherExchangeOrWithOtherBytesDiffers) {
  const HidHandle app = OpenPresent();
  const std::uint8_t other[] = {0, 0xA5, 0xE3};
  EXPECT_FALSE(bus.Write(app, other));
  EXPECT_THAT(said, ElementsAre(HasSubstr("the host sent interrupt OUT a5e3")));
}

}  // namespace
}  // namespace torva::emu
