#include "ControlPipe.h"

#include <linux/hid.h>
#include <linux/usb/ch9.h>

#include <algorithm>
#include <array>

#include "UsbFace.h"
#include "base/ByteOrder.h"

namespace torva::emu {
namespace {

constexpr std::uint8_t kStandardToHost = USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIP_INTERFACE;
constexpr std::uint8_t kClassToHost = USB_DIR_IN | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
constexpr std::uint8_t kClassToDevice = USB_DIR_OUT | USB_TYPE_CLASS | USB_RECIP_INTERFACE;
// wValue of GET_DESCRIPTOR: the descriptor type and index; of the report requests: the
// report type (1 Input, 2 Output) and the report id, always 0 here.
constexpr std::uint16_t kReportDescriptor = HID_DT_REPORT << 8;
constexpr std::uint16_t kInputReport = 0x0100;
constexpr std::uint16_t kOutputReport = 0x0200;

bool Is(const SetupPacket& setup, std::uint8_t type, std::uint8_t request, std::uint16_t value) {
  return setup.requestType == type && setup.request == request && setup.value == value;
}

}  // namespace

SetupPacket ParseSetup(std::span<const std::uint8_t, 8> bytes) {
  return {bytes[0], bytes[1], GetLe16(bytes, 2), GetLe16(bytes, 4), GetLe16(bytes, 6)};
}

void ControlPipe::Handle(const SetupPacket& setup) {
  if (Is(setup, kStandardToHost, USB_REQ_GET_DESCRIPTOR, kReportDescriptor)) {
    Reply(setup, ReportDescriptor());
  } else if (setup.requestType == kClassToDevice && setup.request == HID_REQ_SET_IDLE) {
    Acknowledge();
  } else if (Is(setup, kClassToDevice, HID_REQ_SET_REPORT, kOutputReport) &&
             setup.length <= kUsbOutputReportSize) {
    SetReport(setup);
  } else if (Is(setup, kClassToHost, HID_REQ_GET_REPORT, kInputReport)) {
    GetReport(setup);
  } else {
    Stall(setup);
  }
}

// Once FunctionFS has taken the data stage it ends the request itself, so a report that
// the model then refuses is lost the way a device drops a report it cannot use: the host's
// transfer has already succeeded.
void ControlPipe::SetReport(const SetupPacket& setup) {
  const HidHandle handle = model_.Handle();
  if (handle == kInvalidHandle) return Stall(setup);
  std::array<std::uint8_t, 1 + kUsbOutputReportSize> report{};  // report id 0, then the wire
  const long got = files_.Read(FfsFile::kEp0, std::span(report).subspan(1, setup.length));
  if (got < 0) return;  // the host gave up on the request
  bus_.SetOutputReport(handle, std::span(report).first(1 + static_cast<std::size_t>(got)));
}

void ControlPipe::GetReport(const SetupPacket& setup) {
  const HidHandle handle = model_.Handle();
  std::array<std::uint8_t, 1 + kUsbInputReportSize> report{};
  if (handle == kInvalidHandle || !bus_.GetInputReport(handle, report)) return Stall(setup);
  Reply(setup, std::span(report).subspan(1));
}

void ControlPipe::Reply(const SetupPacket& setup, std::span<const std::uint8_t> data) {
  files_.Write(FfsFile::kEp0, data.first(std::min<std::size_t>(data.size(), setup.length)));
}

// A request without a data stage is ended by a read of nothing.
void ControlPipe::Acknowledge() {
  files_.Read(FfsFile::kEp0, {});
}

// FunctionFS stalls a request whose data stage is taken in the wrong direction.
void ControlPipe::Stall(const SetupPacket& setup) {
  if (setup.requestType & USB_DIR_IN) {
    files_.Read(FfsFile::kEp0, {});
  } else {
    files_.Write(FfsFile::kEp0, {});
  }
}

}  // namespace torva::emu
