/*
 * Checks the emulated bus itself: enumeration, the life of handles and paths, the delivery of
 * arrivals and removals, and the ports that devices hold. Tests plug devices and act on the bus
 * directly or through the scripted host. Listeners can be called on another thread, so the tests
 * guard shared data with a mutex and wait on a condition variable, with a time limit, before they
 * compare. Several tests fix an order of events and would prove nothing if their steps were moved.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BusFixture.h"

namespace torva::emutest {
namespace {

using emu::BusEvent;
using emu::DeviceMode;

class BusTest : public BusFixture {};

TEST_F(BusTest, EnumerationListsEveryAttachedInterfaceInPlugOrder) {
  const auto keyboard = bus_.PlugForeign(0x046D, 0xC31C);
  const auto torva = bus_.PlugApplicationDevice();
  // Has the same vendor as the real device but another product id, so the list must not be limited
  // to known products.
  const auto sibling = bus_.PlugForeign(emu::kTorvaVendorId, 3);
  const auto ota = bus_.PlugOtaDevice(0x12200);
  const auto first = bus_.Enumerate();
  ASSERT_TRUE(first);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
  for (const auto& info : *first) ids.emplace_back(info.vendorId, info.productId);
  EXPECT_EQ(ids, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{
                     {0x046D, 0xC31C}, {0x4E96, 1}, {0x4E96, 3}, {0x4E96, 2}}));
  EXPECT_EQ((*first)[1].path, bus_.Device(torva).Path());
  EXPECT_EQ(bus_.Enumerate()->size(), 4u);

  bus_.Unplug(sibling);
  const auto second = bus_.Enumerate();
  ASSERT_EQ(second->size(), 3u);
  EXPECT_EQ((*second)[0].path, bus_.Device(keyboard).Path());
  // The OTA device moves up from index 3 to 2, because the unplugged sibling leaves no gap.
  EXPECT_EQ((*second)[2].path, bus_.Device(ota).Path());
}

TEST_F(BusTest, OpenAttributesAndCloseFollowTheHandleRules) {
  const auto id = bus_.PlugOtaDevice(0x12200);
  EXPECT_EQ(bus_.Open("emu/no-such-device"), kInvalidHandle);
  const HidHandle first = bus_.Open(bus_.Device(id).Path());
  ASSERT_NE(first, kInvalidHandle);
  HidAttributes attributes;
  ASSERT_TRUE(bus_.GetAttributes(first, attributes));
  EXPECT_EQ(attributes.vendorId, emu::kTorvaVendorId);
  EXPECT_EQ(attributes.productId, emu::kOtaProductId);
  bus_.Close(first);
  EXPECT_FALSE(bus_.GetAttributes(first, attributes));
  EXPECT_FALSE(bus_.SetOutputReport(first, Command(CMD_GET_INFO)));
  const HidHandle second = bus_.Open(bus_.Device(id).Path());
  // The same path gives a new handle, so a caller still holding the closed one cannot reach the
  // new opening by accident.
  EXPECT_NE(second, first);
  EXPECT_FALSE(bus_.GetAttributes(kNoDevice, attributes));
  EXPECT_FALSE(bus_.GetAttributes(kInvalidHandle, attributes));
}

TEST_F(BusTest, UnpluggedDeviceFailsEveryCallAndComesBackUnderANewPath) {
  const auto id = PlugAndOpen();
  const std::string path = bus_.Device(id).Path();
  ASSERT_TRUE(bus_.Unplug(id));
  // A device that is already off the bus cannot be unplugged again, and the call says so.
  EXPECT_FALSE(bus_.Unplug(id));
  Report report{};
  HidAttributes attributes;
  EXPECT_FALSE(bus_.GetAttributes(handle_, attributes));
  EXPECT_FALSE(bus_.SetOutputReport(handle_, Command(CMD_GET_INFO)));
  EXPECT_FALSE(bus_.GetInputReport(handle_, report));
  EXPECT_FALSE(bus_.Write(handle_, report));
  EXPECT_FALSE(bus_.Read(handle_, report, 0));
  EXPECT_EQ(bus_.Open(path), kInvalidHandle);

  ASSERT_TRUE(bus_.Replug(id, DeviceMode::kApplication));
  EXPECT_NE(bus_.Device(id).Path(), path);
  EXPECT_FALSE(bus_.GetAttributes(handle_, attributes)) << "an old handle stays dead";
  // Coming back does not revive the old handle; the device has to be opened again by its new path,
  // which also replaces the host.
  OpenDevice(id);
  EXPECT_TRUE(host_->Control(Command(CMD_GET_INFO)));
}

TEST_F(BusTest, SubscribersHearArrivalsAndRemovalsInOrder) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<BusEvent> events;
  bus_.Subscribe([&](const BusEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  });
  const auto id = PlugAndOpen();
  const std::string appPath = bus_.Device(id).Path();
  // The device leaves the bus on this command, so no answer is read.
  ASSERT_TRUE(host_->Stream(Command(CMD_ENTER_OTA), false));
  std::unique_lock lock(mutex);
  // The hand-over makes three events: the first arrival, the removal and the arrival in OTA mode.
  // The lock stays held for the checks below, as they read the shared vector.
  ASSERT_TRUE(changed.wait_for(lock, kHangGuard, [&] { return events.size() == 3; }));
  EXPECT_EQ(events[0].kind, BusEvent::Kind::kArrival);
  EXPECT_EQ(events[1].kind, BusEvent::Kind::kRemoval);
  // The removal reports the path and product id the device had before it left, not the new ones.
  EXPECT_EQ(events[1].path, appPath);
  EXPECT_EQ(events[1].productId, emu::kApplicationProductId);
  EXPECT_EQ(events[2].kind, BusEvent::Kind::kArrival);
  EXPECT_EQ(events[2].productId, emu::kOtaProductId);
  EXPECT_EQ(events[2].path, bus_.Device(id).Path());
}

// Events still waiting to be delivered when a listener subscribes happened before it: the
// listener must not hear them (a subscriber would otherwise take an old arrival for news).
TEST_F(BusTest, SubscriberHearsNothingThatHappenedBeforeIt) {
  std::vector<emu::DeviceId> foreign;
  // So many arrivals make it likely that some are still undelivered when the listener subscribes.
  for (int i = 0; i < 200; ++i) foreign.push_back(bus_.PlugForeign(0x046D, 0xC31C));
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<BusEvent> events;
  const auto listener = bus_.Subscribe([&](const BusEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    changed.notify_all();
  });
  ASSERT_TRUE(bus_.Unplug(foreign.back()));
  {
    // The lock ends with this block, before Unsubscribe: a callback still waiting for the mutex
    // could otherwise not finish.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kHangGuard, [&] { return !events.empty(); }));
    EXPECT_EQ(events.front().kind, BusEvent::Kind::kRemoval);
  }
  bus_.Unsubscribe(listener);  // the listener's locals end with this test
  // No lock is needed once the listener is gone. The single event is the unplug that came after
  // subscribing.
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(BusTest, ReattachWaitsForTheConfiguredDelay) {
  bus_.SetReattachDelay(std::chrono::milliseconds(30));
  const auto id = PlugAndOpen();
  // Taken before the command goes out, so the measured time covers the whole delay.
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(host_->Stream(Command(CMD_ENTER_OTA), false));
  EXPECT_FALSE(bus_.Device(id).Attached());
  ASSERT_TRUE(bus_.WaitUntilAttached(id, DeviceMode::kOta, kHangGuard));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(30));
}

TEST_F(BusTest, StoppedRemovalWatcherHearsNothingMore) {
  std::atomic<int> removals = 0;
  ASSERT_TRUE(bus_.WatchRemovals([&] { ++removals; }));
  const auto first = bus_.PlugApplicationDevice();
  const auto second = bus_.PlugForeign(0x1234, 0x5678);
  std::mutex mutex;
  std::condition_variable changed;
  int seen = 0;
  // This second listener serves as the yardstick: once it has seen a removal, the test can tell
  // whether the watcher heard it too. Without it, an unchanged count could just mean that the
  // event was still on its way.
  bus_.Subscribe([&](const BusEvent& event) {
    if (event.kind != BusEvent::Kind::kRemoval) return;
    std::lock_guard lock(mutex);
    ++seen;
    changed.notify_all();
  });
  const auto waitRemovals = [&](int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kHangGuard, [&] { return seen == count; });
  };
  bus_.Unplug(first);
  ASSERT_TRUE(waitRemovals(1));
  EXPECT_EQ(removals.load(), 1);
  // An empty function stops the watching; the second removal must then leave the count at 1.
  ASSERT_TRUE(bus_.WatchRemovals({}));
  bus_.Unplug(second);
  ASSERT_TRUE(waitRemovals(2));
  EXPECT_EQ(removals.load(), 1);
}

// The removal handler closes the handle that another thread is reading on: Close must wait
// for that read to end. A Close that did not wait would return while the read still hangs.
TEST_F(BusTest, CloseWaitsForACallInFlight) {
  emu::Faults faults;
  // The first read gets no answer, so with its timeout of 60000 ms it stays in flight until the
  // unplug.
  faults.silentReadAt = 1;
  const auto id = PlugAndOpen(faults);
  std::thread reader([&] {
    Report report{};
    EXPECT_FALSE(bus_.Read(handle_, report, 60000));
  });
  while (bus_.Device(id).Counters().readCalls == 0) std::this_thread::yield();
  std::atomic<bool> closing = false, closed = false;
  std::thread closer([&] {
    closing = true;
    bus_.Close(handle_);
    closed = true;
  });
  while (!closing) std::this_thread::yield();
  // Gives a Close that does not wait ample chance to return, yet ends by itself when Close waits
  // as it must.
  for (int spin = 0; spin < 10000 && !closed; ++spin) std::this_thread::yield();
  EXPECT_FALSE(closed.load());
  bus_.Unplug(id);  // ends the read, and with it the close
  closer.join();
  reader.join();
  EXPECT_TRUE(closed.load());
}

TEST_F(BusTest, RemovalHandlerMayCloseAndStopWatchingFromItsOwnThread) {
  const auto id = PlugAndOpen();
  std::mutex mutex;
  std::condition_variable changed;
  bool handled = false;
  // The handler closes the handle and replaces itself while it is still running. If either call
  // waited for the running handler to finish, it would wait for itself; the time limit below turns
  // that into a failure.
  ASSERT_TRUE(bus_.WatchRemovals([&] {
    bus_.Close(handle_);
    bus_.WatchRemovals({});
    std::lock_guard lock(mutex);
    handled = true;
    changed.notify_all();
  }));
  bus_.Unplug(id);
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, kHangGuard, [&] { return handled; }));
}

TEST_F(BusTest, ForeignDeviceTakesReportsAndNeverAnswers) {
  const auto id = bus_.PlugForeign(0x046D, 0xC31C);
  OpenDevice(id);
  Report report{};
  // A mark that the control read has to overwrite, so the 0 found later was really delivered by
  // the call.
  report[1] = 0xFF;
  EXPECT_TRUE(bus_.Write(handle_, Command(CMD_GET_INFO)));
  EXPECT_FALSE(bus_.Read(handle_, report, 10));
  EXPECT_TRUE(bus_.SetOutputReport(handle_, Command(CMD_GET_INFO)));
  ASSERT_TRUE(bus_.GetInputReport(handle_, std::span(report).first(kControlInputSize)));
  EXPECT_EQ(report[1], 0);
  // Reports sent by Write and by SetOutputReport are counted together.
  EXPECT_EQ(bus_.Device(id).Counters().outputReports, 2u);
  EXPECT_TRUE(bus_.Device(id).Violations().empty());
}

// A device keeps its port through the hand-over; a port is held while its device is on the
// bus or on its way back, and a device plugged without a place takes one no device has had.
TEST_F(BusTest, EachDeviceKeepsItsPlaceAndNoTwoShareOne) {
  const auto first = PlugAndOpen();
  const auto foreign = bus_.PlugForeign(0x046D, 0xC31C);
  EXPECT_EQ(bus_.Device(first).Place(), "1-1");
  EXPECT_EQ(bus_.Device(foreign).Place(), "1-2");
  const std::string appPath = bus_.Device(first).Path();
  EXPECT_EQ(bus_.PlaceOf(appPath), "1-1");
  ASSERT_TRUE(host_->Stream(Command(CMD_ENTER_OTA), false));
  ASSERT_TRUE(bus_.WaitUntilAttached(first, DeviceMode::kOta, kHangGuard));
  EXPECT_EQ(bus_.PlaceOf(appPath), std::nullopt);
  EXPECT_EQ(bus_.PlaceOf(bus_.Device(first).Path()), "1-1");

  emu::DeviceConfig atFirst;
  atFirst.place = "1-1";
  // Id 0 means the plug was refused, here because the first device still holds port 1-1.
  EXPECT_EQ(bus_.Plug(atFirst), 0u);
  // Long enough that the next device stays on its way back for the rest of the test, which keeps
  // its port reserved though nothing is attached there.
  bus_.SetReattachDelay(std::chrono::hours(1));
  emu::DeviceConfig elsewhere;
  elsewhere.place = "2-1.4";
  const auto returning = bus_.Plug(elsewhere);
  ASSERT_NE(returning, 0u);
  OpenDevice(returning);
  ASSERT_TRUE(host_->Stream(Command(CMD_ENTER_OTA), false));
  EXPECT_EQ(bus_.PlugForeign(1, 2, "2-1.4"), 0u);
  bus_.Unplug(returning);  // calls the return off and frees the port
  const auto taker = bus_.PlugForeign(1, 2, "2-1.4");
  EXPECT_NE(taker, 0u);
  // The return is refused while the other device sits at the port, and works once that one is
  // unplugged.
  EXPECT_FALSE(bus_.Replug(returning, DeviceMode::kApplication));
  bus_.Unplug(taker);
  EXPECT_TRUE(bus_.Replug(returning, DeviceMode::kApplication));
  EXPECT_EQ(bus_.Device(bus_.PlugApplicationDevice()).Place(), "1-3");
}

}  // namespace
}  // namespace torva::emutest
