/*
 * Drives the device through libusb on a usbfs node that it finds in sysfs and opens itself. Open
 * goes from product id to node, file descriptor, libusb handle and claimed interface, and returns
 * null if a step fails. Claim also picks the two endpoint addresses that the interrupt transfers
 * need, so it has to succeed before they are used. The transfer methods then carry reports over
 * the control pipe or the interrupt pipes, make one attempt each and report failure as false.
 */
#include "ClaimedDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace torva::floor {
namespace {

constexpr std::uint16_t kVendorId = 0x4E96;
constexpr int kInterface = 0;
constexpr unsigned kTransferTimeoutMs = 5000;
// Byte 0 of a report buffer is the report number and does not travel on the wire, hence one byte
// less here and the `+ 1` on each buffer below.
constexpr std::size_t kAnswerBytes = kControlInputSize - 1;
constexpr std::size_t kFrameBytes = kReportSize - 1;
// HID class requests to the interface (HID 1.11, 7.2), wValue's report types.
constexpr std::uint8_t kHostToInterface = 0x21;
constexpr std::uint8_t kInterfaceToHost = 0xA1;
constexpr std::uint8_t kGetReport = 0x01;
constexpr std::uint8_t kSetReport = 0x09;
// The high byte is the type and the low byte the report number, 0.
constexpr std::uint16_t kInputReport = 0x0100;
constexpr std::uint16_t kOutputReport = 0x0200;

// The whole word must be a number in `base`: "4e96" in base 16 gives 0x4E96, while "4e96x" or a
// missing file gives nothing. The extraction drops the trailing newline.
std::optional<unsigned> ReadNumber(const std::filesystem::path& file, int base) {
  std::ifstream in(file);
  std::string text;
  unsigned value = 0;
  if (!(in >> text)) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The usbfs node of the first device with `productId`, as sysfs shows it now.
std::optional<std::string> NodeOf(std::uint16_t productId) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", error)) {
    const auto& dir = entry.path();
    // An empty optional compares unequal to any number, so entries without these files, such as
    // those of interfaces, are skipped too.
    if (ReadNumber(dir / "idVendor", 16) != kVendorId ||
        ReadNumber(dir / "idProduct", 16) != productId) {
      continue;
    }
    const auto bus = ReadNumber(dir / "busnum", 10);
    const auto address = ReadNumber(dir / "devnum", 10);
    if (!bus || !address) continue;
    // Both numbers are padded to three digits: bus 1, device 12 gives /dev/bus/usb/001/012.
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", *bus, *address);
    return node;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ClaimedDevice> ClaimedDevice::Open(libusb_context* context,
                                                   std::uint16_t productId) {
  const auto node = NodeOf(productId);
  if (!node) return nullptr;
  const int fd = ::open(node->c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  libusb_device_handle* handle = nullptr;
  // libusb does not take over a wrapped descriptor, so it must be closed here on failure and by
  // the destructor later.
  if (libusb_wrap_sys_device(context, fd, &handle) != LIBUSB_SUCCESS) {
    ::close(fd);
    return nullptr;
  }
  // From here the object owns both descriptor and handle, so a failed Claim is cleaned up by its
  // destructor.
  std::unique_ptr<ClaimedDevice> device(new ClaimedDevice(fd, handle));
  return device->Claim() ? std::move(device) : nullptr;
}

bool ClaimedDevice::Claim() {
  // Must come before the claim, which is when libusb detaches the kernel's driver.
  libusb_set_auto_detach_kernel_driver(handle_, 1);
  claimed_ = libusb_claim_interface(handle_, kInterface) == LIBUSB_SUCCESS;
  libusb_config_descriptor* config = nullptr;
  if (!claimed_ ||
      libusb_get_active_config_descriptor(libusb_get_device(handle_), &config) != 0) {
    return false;
  }
  const libusb_interface_descriptor& setting = config->interface[kInterface].altsetting[0];
  for (int i = 0; i < setting.bNumEndpoints; ++i) {
    // The top bit of the address gives the direction: 0x81 goes to in_, 0x02 to out_.
    const std::uint8_t address = setting.endpoint[i].bEndpointAddress;
    ((address & LIBUSB_ENDPOINT_IN) != 0 ? in_ : out_) = address;
  }
  libusb_free_config_descriptor(config);
  // Zero can stand for "not found" because address 0 belongs to the control pipe and is not listed
  // in an interface.
  return in_ != 0 && out_ != 0;
}

// The interface goes back to the kernel's driver as libusb releases it (auto-detach).
ClaimedDevice::~ClaimedDevice() {
  // The descriptor has to stay open until libusb_close has returned, so it is closed last.
  if (claimed_) libusb_release_interface(handle_, kInterface);
  libusb_close(handle_);
  ::close(fd_);
}

bool ClaimedDevice::SetReport(const Report& out) {
  auto* data = const_cast<std::uint8_t*>(out.data() + 1);  // libusb takes no const buffer
  // The result is the byte count or a negative error, so a short transfer fails as well.
  return libusb_control_transfer(handle_, kHostToInterface, kSetReport, kOutputReport,
                                 kInterface, data, kFrameBytes,
                                 kTransferTimeoutMs) == static_cast<int>(kFrameBytes);
}

bool ClaimedDevice::GetReport(Report& in) {
  in[0] = 0;
  // One byte is enough to succeed; after a short answer the rest of `in` keeps its earlier
  // contents.
  return libusb_control_transfer(handle_, kInterfaceToHost, kGetReport, kInputReport,
                                 kInterface, in.data() + 1, kAnswerBytes,
                                 kTransferTimeoutMs) > 0;
}

bool ClaimedDevice::WriteInterrupt(const Report& out) {
  int sent = 0;
  auto* data = const_cast<std::uint8_t*>(out.data() + 1);
  return libusb_interrupt_transfer(handle_, out_, data, kFrameBytes, &sent,
                                   kTransferTimeoutMs) == LIBUSB_SUCCESS &&
         sent == static_cast<int>(kFrameBytes);
}

// The caller sets the limit here; libusb takes 0 as waiting without one. An empty transfer counts
// as failure.
bool ClaimedDevice::ReadInterrupt(Report& in, unsigned timeoutMs) {
  int got = 0;
  in[0] = 0;
  return libusb_interrupt_transfer(handle_, in_, in.data() + 1, kFrameBytes, &got,
                                   timeoutMs) == LIBUSB_SUCCESS &&
         got > 0;
}

}  // namespace torva::floor
