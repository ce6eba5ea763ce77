#include "GadgetFunction.h"

#include <linux/usb/functionfs.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>

#include "ControlPipe.h"
#include "ModelPipe.h"
#include "UsbFace.h"

namespace torva::emu {
namespace {

constexpr std::size_t kEventSize = sizeof(usb_functionfs_event);
static_assert(kEventSize == 12);
// A stream read waits for the device's next report for as long as the device stays: a read
// that ended by its time limit would count as one more read call of the device.
constexpr std::uint32_t kUntilReportOrGone = std::numeric_limits<std::uint32_t>::max();
// How often Stop interrupts the threads' calls again until all have seen it.
constexpr auto kWakeRetry = std::chrono::milliseconds(10);

bool WriteAll(FunctionFs& files, const std::vector<std::uint8_t>& bytes) {
  return files.Write(FfsFile::kEp0, bytes) == static_cast<long>(bytes.size());
}

}  // namespace

GadgetFunction::GadgetFunction(FunctionFs& files, EmulatedBus& bus, DeviceId device)
    : files_(files), bus_(bus), device_(device) {}

GadgetFunction::~GadgetFunction() {
  Stop();
}

std::string GadgetFunction::Start() {
  if (!WriteAll(files_, FunctionFsDescriptors())) return "FunctionFS refused the descriptors";
  if (!WriteAll(files_, FunctionFsStrings())) return "FunctionFS refused the strings";
  if (!files_.OpenEndpoints()) return "the FunctionFS endpoint files do not open";
  listener_ = bus_.Subscribe([this](const BusEvent& event) {
    if (event.device != device_ || event.kind != BusEvent::Kind::kArrival) return;
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  });
  Launch(&GadgetFunction::ServeEp0);
  Launch(&GadgetFunction::ServeOut);
  Launch(&GadgetFunction::ServeIn);
  return {};
}

void GadgetFunction::Launch(void (GadgetFunction::*serve)()) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  threads_.emplace_back([this, serve] {
    (this->*serve)();
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  });
}

// A call may be about to start when Wake runs, so the threads are woken until each has seen
// that it is to stop.
void GadgetFunction::Stop() {
  if (threads_.empty()) return;
  stopping_ = true;
  bus_.Unsubscribe(listener_);
  bus_.Unplug(device_);
  std::unique_lock lock(mutex_);
  changed_.notify_all();
  while (running_ > 0) {
    files_.Wake();
    changed_.wait_for(lock, kWakeRetry, [this] { return running_ == 0; });
  }
  lock.unlock();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void GadgetFunction::ServeEp0() {
  ControlPipe control(files_, bus_, device_);
  std::array<std::uint8_t, 4 * kEventSize> events{};
  while (!stopping_) {
    const long got = files_.Read(FfsFile::kEp0, events);
    if (got == -EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "torva-device-emu: ep0 failed (errno %ld); no more control requests\n",
                   -got);
      return;
    }
    for (std::size_t at = 0; at + kEventSize <= static_cast<std::size_t>(got); at += kEventSize) {
      const auto event = std::span(events).subspan(at).first<kEventSize>();
      if (event[8] == FUNCTIONFS_SETUP) control.Handle(ParseSetup(event.first<8>()));
    }
  }
}

// A read ends early when the host unconfigures the device or the function is unbound; the
// next one waits until the host enables it again.
void GadgetFunction::ServeOut() {
  ModelPipe model(bus_, device_);
  std::array<std::uint8_t, 1 + kUsbOutputReportSize> report{};  // report id 0, then the wire
  while (!stopping_) {
    const long got = files_.Read(FfsFile::kOut, std::span(report).subspan(1));
    if (got == -EINTR || got == -ESHUTDOWN || got == -ECONNRESET) continue;
    if (got < 0) {
      std::fprintf(stderr, "torva-device-emu: interrupt OUT failed (errno %ld)\n", -got);
      return;
    }
    bus_.Write(model.Handle(), std::span(report).first(1 + static_cast<std::size_t>(got)));
  }
}

void GadgetFunction::ServeIn() {
  ModelPipe model(bus_, device_);
  std::array<std::uint8_t, 1 + kUsbInputReportSize> report{};
  while (!stopping_) {
    const HidHandle handle = model.Handle();
    if (handle == kInvalidHandle) {
      if (!WaitForAttachment()) return;
      continue;
    }
    report.fill(0);
    // Fails when the device left the bus, or its read was refused; a refused report stays
    // queued in the device and goes out next.
    if (bus_.ReadReport(handle, report, kUntilReportOrGone) != ReadStatus::kOk) continue;
    SendIn(std::span(report).subspan(1));
  }
}

bool GadgetFunction::WaitForAttachment() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || bus_.Device(device_).Attached(); });
  return !stopping_;
}

// Waits until the host takes the report. One the host never took before the function was
// disabled or unbound is dropped with the attachment it belonged to.
void GadgetFunction::SendIn(std::span<const std::uint8_t> report) {
  while (!stopping_) {
    const long sent = files_.Write(FfsFile::kIn, report);
    if (sent != -EINTR) return;
  }
}

}  // namespace torva::emu
