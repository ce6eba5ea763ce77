#include "ClaimedUsbInterface.h"

#include <algorithm>
#include <string>
#include <vector>

#include "../ReceivedReport.h"
#include "device/FailureCause.h"

namespace torva {
namespace {

// HID class requests (HID 1.11, 7.2) to the interface, and the report types of wValue.
constexpr std::uint8_t kHostToInterface = 0x21;  // out, class, interface
constexpr std::uint8_t kInterfaceToHost = 0xA1;  // in, class, interface
constexpr std::uint8_t kGetReport = 0x01;
constexpr std::uint8_t kSetReport = 0x09;
constexpr std::uint16_t kInputReport = 0x0100;
constexpr std::uint16_t kOutputReport = 0x0200;

// The transfers as a failure's cause names them.
constexpr char kSetReportName[] = "SET_REPORT";
constexpr char kGetReportName[] = "GET_REPORT";
constexpr char kWriteName[] = "interrupt OUT transfer";
constexpr char kReadName[] = "interrupt IN transfer";

// The bytes of a report on the wire: the Windows class driver leaves report id 0 out.
std::vector<std::uint8_t> WireBytes(std::span<const std::uint8_t> report) {
  const std::size_t skip = report[0] == 0 ? 1 : 0;
  return {report.begin() + static_cast<std::ptrdiff_t>(skip), report.end()};
}

// Where a received report goes in the caller's buffer: after byte 0 for report id 0.
std::span<std::uint8_t> ReportBody(std::span<std::uint8_t> report) {
  return report[0] == 0 ? report.subspan(1) : report;
}

}  // namespace

std::unique_ptr<ClaimedUsbInterface> ClaimedUsbInterface::Claim(UsbSystem& system,
                                                                const UsbInterfacePath& path,
                                                                std::uint16_t vendorId) {
  const UsbSystem::Device device = system.Open(path.location);
  if (device == UsbSystem::kNoUsbDevice) return nullptr;
  std::unique_ptr<ClaimedUsbInterface> claimed(new ClaimedUsbInterface(system, device, path));
  const auto ids = system.DeviceIds(device);
  const auto endpoints = system.Endpoints(device, path.interface);
  // Another vendor's device is left to its driver untouched.
  if (!ids || ids->first != vendorId || !endpoints || endpoints->in == 0) return nullptr;
  claimed->attributes_ = {ids->first, ids->second};
  claimed->endpoints_ = *endpoints;
  if (!claimed->TakeFromKernel()) return nullptr;
  return claimed;
}

ClaimedUsbInterface::ClaimedUsbInterface(UsbSystem& system, UsbSystem::Device device,
                                         const UsbInterfacePath& path)
    : system_(system), device_(device), path_(path) {}

// A failed step leaves the object half made; its destructor gives back what was taken.
bool ClaimedUsbInterface::TakeFromKernel() {
  if (system_.KernelDriverActive(device_, path_.interface) == 1) {
    if (system_.DetachKernelDriver(device_, path_.interface) != kUsbSuccess) return false;
    detached_ = true;
  }
  claimed_ = system_.ClaimInterface(device_, path_.interface) == kUsbSuccess;
  return claimed_;
}

// Given back even when the device is gone: the calls then fail at once and harm nothing,
// and a device that only seemed gone gets its driver back.
ClaimedUsbInterface::~ClaimedUsbInterface() {
  if (claimed_) system_.ReleaseInterface(device_, path_.interface);
  if (detached_) system_.AttachKernelDriver(device_, path_.interface);
  system_.Close(device_);
}

int ClaimedUsbInterface::Noted(int result, const char* transfer) {
  if (result == kUsbErrorNoDevice) gone_ = true;
  if (result < 0) NoteFailureCause(std::string("libusb ") + transfer + ": " + UsbErrorName(result));
  return result;
}

bool ClaimedUsbInterface::Whole(int moved, std::size_t asked, const char* transfer) {
  if (moved == static_cast<int>(asked)) return true;
  NoteFailureCause(std::string("libusb ") + transfer + ": " + std::to_string(moved) + " of " +
                   std::to_string(asked) + " bytes moved");
  return false;
}

bool ClaimedUsbInterface::SetOutputReport(std::span<const std::uint8_t> report) {
  if (report.empty()) return false;
  std::vector<std::uint8_t> wire = WireBytes(report);
  const UsbControlSetup setup{kHostToInterface, kSetReport,
                              static_cast<std::uint16_t>(kOutputReport | report[0]),
                              path_.interface};
  const int sent =
      Noted(system_.ControlTransfer(device_, setup, wire, kControlTimeoutMs), kSetReportName);
  return sent >= 0 && Whole(sent, wire.size(), kSetReportName);
}

bool ClaimedUsbInterface::GetInputReport(std::span<std::uint8_t> report) {
  if (report.empty()) return false;
  const std::span<std::uint8_t> body = ReportBody(report);
  const UsbControlSetup setup{kInterfaceToHost, kGetReport,
                              static_cast<std::uint16_t>(kInputReport | report[0]),
                              path_.interface};
  const int got =
      Noted(system_.ControlTransfer(device_, setup, body, kControlTimeoutMs), kGetReportName);
  if (got == 0) NoteFailureCause(std::string("libusb ") + kGetReportName + ": an empty report");
  return got > 0 && KeepReceived(body, static_cast<std::size_t>(got));
}

bool ClaimedUsbInterface::Write(std::span<const std::uint8_t> report) {
  if (endpoints_.out == 0) return SetOutputReport(report);
  if (report.empty()) return false;
  std::vector<std::uint8_t> wire = WireBytes(report);
  int sent = 0;
  const int result = Noted(
      system_.InterruptTransfer(device_, endpoints_.out, wire, sent, kWriteTimeoutMs), kWriteName);
  return result == kUsbSuccess && Whole(sent, wire.size(), kWriteName);
}

// A report that arrives as the wait runs out is still taken. The transfer asks for one
// packet: a longer one ends only at a short packet, so a device whose reports fill their
// packets would make every read wait out its time limit, and one packet is also the most a
// report can overflow the caller's buffer by.
bool ClaimedUsbInterface::Read(std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  if (report.empty()) return false;
  const std::span<std::uint8_t> body = report.subspan(1);
  std::vector<std::uint8_t> buffer(endpoints_.inMaxPacket > 0 ? endpoints_.inMaxPacket
                                                              : body.size());
  int got = 0;
  // libusb takes a wait of 0 as no limit at all.
  const unsigned wait = std::max<std::uint32_t>(timeoutMs, 1);
  const int result =
      Noted(system_.InterruptTransfer(device_, endpoints_.in, buffer, got, wait), kReadName);
  if ((result != kUsbSuccess && result != kUsbErrorTimeout) || got <= 0) return false;
  // As over hidraw: the device numbers no reports, and callers expect the id in byte 0.
  report[0] = 0;
  return TakeReceived(std::span(buffer).first(static_cast<std::size_t>(got)), body);
}

}  // namespace torva
