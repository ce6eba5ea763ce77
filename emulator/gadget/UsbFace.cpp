#include "UsbFace.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <array>
#include <string_view>

#include "base/ByteOrder.h"

namespace torva::emu {
namespace {

constexpr std::uint8_t kHidDescriptorType = USB_TYPE_CLASS | 0x01;
constexpr std::uint8_t kReportDescriptorType = USB_TYPE_CLASS | 0x02;
constexpr std::string_view kInterfaceName = "TORVA-LX2";

// Vendor page 0xFF00, one application collection: a 32-byte input report and a 64-byte
// output report of opaque bytes. Without report ids the host sends and reads them whole.
constexpr std::array<std::uint8_t, 27> kReportDescriptor = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x20,        //   Report Count (32)
    0x09, 0x02,        //   Usage (2)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};
static_assert(kReportDescriptor.size() < 256);

class Blob {
 public:
  Blob& U8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Blob& U16(std::uint16_t value) {
    AppendLe16(bytes_, value);
    return *this;
  }
  Blob& U32(std::uint32_t value) {
    AppendLe32(bytes_, value);
    return *this;
  }
  Blob& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return U8(0);
  }
  Blob& Append(const std::vector<std::uint8_t>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }
  // The whole length into the u32 at offset 4, where both FunctionFS heads carry it.
  std::vector<std::uint8_t> TakeWithLength() {
    PutLe32(bytes_, 4, static_cast<std::uint32_t>(bytes_.size()));
    return Take();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Interrupt endpoints poll every millisecond: bInterval counts frames at full speed and is
// an exponent of 125 us microframes at high speed (2^(4-1) x 125 us).
struct Speed {
  std::uint8_t interval;
};
constexpr Speed kFullSpeed{1};
constexpr Speed kHighSpeed{4};

// Both endpoints take 64-byte packets. The 32-byte input report is then a short packet,
// which ends the host's transfer at once whatever buffer it reads into (usbhid and libusb
// read 64 bytes); a full packet would leave the transfer open for the next report.
constexpr std::size_t kPacketSize = 64;

Blob& Endpoint(Blob& blob, std::uint8_t address, Speed speed) {
  return blob.U8(USB_DT_ENDPOINT_SIZE)
      .U8(USB_DT_ENDPOINT)
      .U8(address)
      .U8(USB_ENDPOINT_XFER_INT)
      .U16(kPacketSize)
      .U8(speed.interval);
}

// Interface, HID class descriptor, interrupt IN, interrupt OUT: four descriptors.
std::vector<std::uint8_t> SpeedDescriptors(Speed speed) {
  Blob blob;
  blob.U8(USB_DT_INTERFACE_SIZE)
      .U8(USB_DT_INTERFACE)
      .U8(0)  // bInterfaceNumber
      .U8(0)  // bAlternateSetting
      .U8(2)  // bNumEndpoints
      .U8(USB_CLASS_HID)
      .U8(0)   // no boot subclass
      .U8(0)   // no boot protocol
      .U8(1);  // iInterface: the first string
  blob.U8(9)
      .U8(kHidDescriptorType)
      .U16(0x0111)  // bcdHID 1.11
      .U8(0)        // bCountryCode
      .U8(1)        // bNumDescriptors
      .U8(kReportDescriptorType)
      .U16(static_cast<std::uint16_t>(kReportDescriptor.size()));
  Endpoint(blob, USB_DIR_IN | 1, speed);
  Endpoint(blob, USB_DIR_OUT | 2, speed);
  return blob.Take();
}

constexpr std::uint32_t kDescriptorsPerSpeed = 4;

}  // namespace

std::span<const std::uint8_t> ReportDescriptor() {
  return kReportDescriptor;
}

std::vector<std::uint8_t> FunctionFsDescriptors() {
  Blob blob;
  blob.U32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2)
      .U32(0)
      .U32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC)
      .U32(kDescriptorsPerSpeed)
      .U32(kDescriptorsPerSpeed)
      .Append(SpeedDescriptors(kFullSpeed))
      .Append(SpeedDescriptors(kHighSpeed));
  return blob.TakeWithLength();
}

std::vector<std::uint8_t> FunctionFsStrings() {
  constexpr std::uint16_t kEnglishUs = 0x0409;
  return Blob()
      .U32(FUNCTIONFS_STRINGS_MAGIC)
      .U32(0)
      .U32(1)  // str_count
      .U32(1)  // lang_count
      .U16(kEnglishUs)
      .Text(kInterfaceName)
      .TakeWithLength();
}

}  // namespace torva::emu
