#include "UsbSystemCalls.h"

#include <fcntl.h>
#include <libusb-1.0/libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace torva {
namespace {

// The header spells these codes out without including libusb; a mismatch stops the build here
// instead of misreading a result.
static_assert(kUsbErrorNoDevice == LIBUSB_ERROR_NO_DEVICE);
static_assert(kUsbErrorTimeout == LIBUSB_ERROR_TIMEOUT);

constexpr std::uint8_t kHidClass = 3;

// A device opened through its node: libusb leaves the descriptor to its owner.
struct OpenUsbDevice {
  libusb_device_handle* handle;
  int fd;
};

libusb_device_handle* Handle(UsbSystem::Device device) {
  return reinterpret_cast<OpenUsbDevice*>(device)->handle;
}

// A sysfs attribute as a number in `base`; nullopt when absent or not a whole number.
std::optional<unsigned long> ReadNumber(const std::string& path, int base) {
  std::ifstream file(path);
  std::string text;
  // The extraction drops the newline that ends a sysfs attribute, so the check for a leftover
  // character below sees just the number.
  if (!(file >> text)) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, base);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// Endpoints of other types are skipped. If a direction has several interrupt endpoints the last
// one wins, and a direction without one keeps its 0.
std::optional<UsbEndpoints> InterruptEndpoints(const libusb_interface_descriptor& setting) {
  UsbEndpoints endpoints;
  for (int i = 0; i < setting.bNumEndpoints; ++i) {
    const libusb_endpoint_descriptor& endpoint = setting.endpoint[i];
    if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_INTERRUPT)
      continue;
    // Bit 7 of the address gives the direction and stays in the stored value: 0x81 is kept as in,
    // 0x02 as out.
    if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0) {
      endpoints.in = endpoint.bEndpointAddress;
      endpoints.inMaxPacket = endpoint.wMaxPacketSize;
    } else {
      endpoints.out = endpoint.bEndpointAddress;
    }
  }
  return endpoints;
}

}  // namespace

std::unique_ptr<UsbSystemCalls> UsbSystemCalls::Create(std::string sysDevices, std::string devBus) {
  // Devices are found in sysfs and opened by node: libusb need not look for any itself.
  libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
  // The option has to be set before libusb_init, since it steers what libusb does while it starts.
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
  return std::unique_ptr<UsbSystemCalls>(
      new UsbSystemCalls(context, std::move(sysDevices), std::move(devBus)));
}

UsbSystemCalls::UsbSystemCalls(libusb_context* context, std::string sysDevices, std::string devBus)
    : context_(context), sysDevices_(std::move(sysDevices)), devBus_(std::move(devBus)) {}

UsbSystemCalls::~UsbSystemCalls() {
  libusb_exit(context_);
}

std::vector<UsbHidDevice> UsbSystemCalls::ListDevices(std::uint16_t vendorId) {
  std::vector<UsbHidDevice> devices;
  std::error_code error;
  // With the error code, a directory that cannot be opened, as on a machine without USB, gives an
  // empty list and no exception.
  for (const auto& entry : std::filesystem::directory_iterator(sysDevices_, error)) {
    if (auto device = ReadDevice(entry.path().filename().string(), vendorId)) {
      devices.push_back(std::move(*device));
    }
  }
  return devices;
}

// `name` is a device's sysfs name ("1-2.3"); root hubs ("usb1") and interfaces ("1-2.3:1.0")
// are no place and are passed over.
std::optional<UsbHidDevice> UsbSystemCalls::ReadDevice(const std::string& name,
                                                       std::uint16_t vendorId) {
  const auto place = ParseUsbPlace(name);
  if (!place) return std::nullopt;
  const std::string directory = sysDevices_ + "/" + name + "/";
  const auto vendor = ReadNumber(directory + "idVendor", 16);
  const auto product = ReadNumber(directory + "idProduct", 16);
  const auto bus = ReadNumber(directory + "busnum", 10);
  const auto address = ReadNumber(directory + "devnum", 10);
  // An empty optional differs from every number, so a missing idVendor or busnum fails its
  // comparison. It also counts as less than any number, so product and address need their own test
  // for absence.
  if (vendor != vendorId || !product || product > 0xFFFF || bus != place->bus || !address ||
      address > 127) {
    return std::nullopt;
  }
  UsbLocation location{place->bus, place->ports, static_cast<std::uint8_t>(*address)};
  if (!NodeMayOpen(location)) return std::nullopt;
  return UsbHidDevice{std::move(location), vendorId, static_cast<std::uint16_t>(*product),
                      HidInterfacesOf(name)};
}

// The device's interfaces sit beside it as "1-2.3:<configuration>.<interface>".
std::vector<std::uint8_t> UsbSystemCalls::HidInterfacesOf(const std::string& name) {
  std::vector<std::uint8_t> interfaces;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sysDevices_, error)) {
    const std::string child = entry.path().filename().string();
    // The colon keeps the interfaces of other devices out: for "1-2", the entry "1-2.3:1.0" does
    // not start with "1-2:".
    if (!child.starts_with(name + ":")) continue;
    const std::string directory = entry.path().string() + "/";
    const auto number = ReadNumber(directory + "bInterfaceNumber", 16);
    if (ReadNumber(directory + "bInterfaceClass", 16) == kHidClass && number && *number <= 0xFF) {
      interfaces.push_back(static_cast<std::uint8_t>(*number));
    }
  }
  return interfaces;
}

std::optional<std::uint8_t> UsbSystemCalls::AddressAt(std::uint8_t bus,
                                                      const std::vector<std::uint8_t>& ports) {
  const std::string place = UsbLocation{bus, ports, 0}.Place();
  const auto address = ReadNumber(sysDevices_ + "/" + place + "/devnum", 10);
  if (!address || *address > 127) return std::nullopt;
  return static_cast<std::uint8_t>(*address);
}

std::string UsbSystemCalls::NodeOf(const UsbLocation& location) const {
  char node[32];
  // The node names are padded with zeros: bus 1 and address 5 give "/001/005".
  std::snprintf(node, sizeof node, "/%03u/%03u", location.bus, location.address);
  return devBus_ + node;
}

// A device is listed only where its node is there and this process may open it as Open
// does: a device whose node is not granted (or that has none, as in a container) is left to
// hidraw, and one whose node is not made yet has no hidraw interface yet either.
bool UsbSystemCalls::NodeMayOpen(const UsbLocation& location) const {
  // AT_EACCESS tests the effective user and group, which open goes by; the default would test the
  // real ones.
  return ::faccessat(AT_FDCWD, NodeOf(location).c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

UsbSystem::Device UsbSystemCalls::Open(const UsbLocation& location) {
  const int fd = ::open(NodeOf(location).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return kNoUsbDevice;
  libusb_device_handle* handle = nullptr;
  // The descriptor stays ours whether or not the wrap succeeds: it is closed here on failure and
  // in Close otherwise.
  if (libusb_wrap_sys_device(context_, fd, &handle) != LIBUSB_SUCCESS) {
    ::close(fd);
    return kNoUsbDevice;
  }
  return reinterpret_cast<Device>(new OpenUsbDevice{handle, fd});
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> UsbSystemCalls::DeviceIds(Device device) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(libusb_get_device(Handle(device)), &descriptor) != 0)
    return std::nullopt;
  return std::pair{descriptor.idVendor, descriptor.idProduct};
}

std::optional<std::string> UsbSystemCalls::SerialNumber(Device device) {
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(libusb_get_device(Handle(device)), &descriptor) != 0 ||
      descriptor.iSerialNumber == 0) {
    return std::nullopt;
  }
  // A string descriptor holds at most 126 UTF-16 characters.
  unsigned char text[256] = {};
  const int length = libusb_get_string_descriptor_ascii(Handle(device), descriptor.iSerialNumber,
                                                        text, sizeof text);
  if (length <= 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

std::optional<UsbEndpoints> UsbSystemCalls::Endpoints(Device device, std::uint8_t interface) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(libusb_get_device(Handle(device)), &config) != 0)
    return std::nullopt;
  std::optional<UsbEndpoints> endpoints;
  for (int i = 0; i < config->bNumInterfaces && !endpoints; ++i) {
    const libusb_interface& candidate = config->interface[i];
    // The number is compared, not the index, because interface numbers may have gaps. The
    // endpoints come from the first alternate setting.
    if (candidate.num_altsetting > 0 && candidate.altsetting[0].bInterfaceNumber == interface) {
      endpoints = InterruptEndpoints(candidate.altsetting[0]);
    }
  }
  libusb_free_config_descriptor(config);
  return endpoints;
}

int UsbSystemCalls::KernelDriverActive(Device device, std::uint8_t interface) {
  return libusb_kernel_driver_active(Handle(device), interface);
}

// Comes before ClaimInterface, which reports busy while a kernel driver holds the interface.
int UsbSystemCalls::DetachKernelDriver(Device device, std::uint8_t interface) {
  return libusb_detach_kernel_driver(Handle(device), interface);
}

// Comes after ReleaseInterface: a driver cannot bind to an interface that is still claimed.
int UsbSystemCalls::AttachKernelDriver(Device device, std::uint8_t interface) {
  return libusb_attach_kernel_driver(Handle(device), interface);
}

int UsbSystemCalls::ClaimInterface(Device device, std::uint8_t interface) {
  return libusb_claim_interface(Handle(device), interface);
}

int UsbSystemCalls::ReleaseInterface(Device device, std::uint8_t interface) {
  return libusb_release_interface(Handle(device), interface);
}

int UsbSystemCalls::ControlTransfer(Device device, const UsbControlSetup& setup,
                                    std::span<std::uint8_t> data, unsigned timeoutMs) {
  // The top bit of requestType decides whether data is sent or filled. The length field has 16
  // bits, so data must not exceed 65535 bytes. A timeout of 0 waits without limit.
  return libusb_control_transfer(Handle(device), setup.requestType, setup.request, setup.value,
                                 setup.index, data.data(), static_cast<std::uint16_t>(data.size()),
                                 timeoutMs);
}

int UsbSystemCalls::InterruptTransfer(Device device, std::uint8_t endpoint,
                                      std::span<std::uint8_t> data, int& transferred,
                                      unsigned timeoutMs) {
  return libusb_interrupt_transfer(Handle(device), endpoint, data.data(),
                                   static_cast<int>(data.size()), &transferred, timeoutMs);
}

void UsbSystemCalls::Close(Device device) {
  auto* open = reinterpret_cast<OpenUsbDevice*>(device);
  // The handle goes first, since libusb still uses the descriptor while it closes the handle.
  libusb_close(open->handle);
  ::close(open->fd);
  delete open;
}

}  // namespace torva
