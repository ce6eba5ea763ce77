/*
 * Turns a capture file into the reports that a host and the device exchanged. The first four bytes
 * choose ReadPcapng or ReadPcap, which both yield numbered packets that are views into the file's
 * bytes. Decode picks the usbmon fields out of a packet, and ScriptBuilder pairs submissions with
 * completions by id and files the result under the device's bus and address. Packets have to be
 * fed in file order, as the pairing and the order of steps rest on it. Steps hold copies of their
 * bytes, so the script does not need the file's buffer afterwards.
 */
#include "CaptureScript.h"

#include <map>

#include "base/ByteOrder.h"

namespace torva::emu {
namespace {

constexpr std::uint16_t kVendorId = 0x4E96;
constexpr std::uint32_t kLinkUsbLinux = 189;         // a 48-byte usbmon header
constexpr std::uint32_t kLinkUsbLinuxMmapped = 220;  // a 64-byte one
constexpr std::uint32_t kPcapngSection = 0x0A0D0D0A;
constexpr std::uint32_t kPcapngInterface = 1;
constexpr std::uint32_t kPcapngPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint32_t kPcapMicroseconds = 0xA1B2C3D4;

constexpr char kNotACapture[] = "not a pcapng or pcap file written little-endian";
constexpr char kCutShort[] = "the capture is cut short or damaged";
constexpr char kNotUsbmon[] = "the capture's link type is not Linux USB (usbmon)";
constexpr char kNoDevice[] =
    "the capture holds no TORVA-LX2: no device descriptor of vendor 0x4E96 (start the capture "
    "before the device attaches)";

// A packet as the file holds it.
struct Packet {
  std::uint64_t frame = 0;
  std::span<const std::uint8_t> bytes;
  std::size_t headerSize = 0;
};

std::size_t HeaderSizeOf(std::uint32_t linkType) {
  if (linkType == kLinkUsbLinuxMmapped) return 64;
  if (linkType == kLinkUsbLinux) return 48;
  return 0;
}

bool ReadPcapng(std::span<const std::uint8_t> file, std::vector<Packet>& packets,
                std::string& error) {
  std::vector<std::size_t> headerSizes;  // by interface, in the order they are described
  for (std::size_t pos = 0; pos < file.size();) {
    if (file.size() - pos < 12) return error = kCutShort, false;
    const std::uint32_t type = GetLe32(file, pos);
    const std::uint32_t length = GetLe32(file, pos + 4);
    // A block is at least its type, its length and the length repeated at its end, 12 bytes in
    // all. Refusing less also keeps the loop moving, since pos advances by length.
    if (length < 12 || length % 4 != 0 || length > file.size() - pos) {
      return error = kCutShort, false;
    }
    const auto block = file.subspan(pos, length);
    // The section type reads the same in either byte order, so the magic is needed to tell the
    // order.
    if (type == kPcapngSection && GetLe32(block, 8) != kByteOrderMagic) {
      return error = kNotACapture, false;
    }
    // Interface numbers start again from 0 in each section.
    if (type == kPcapngSection) headerSizes.clear();
    if (type == kPcapngInterface && length >= 20) {
      headerSizes.push_back(HeaderSizeOf(GetLe16(block, 8)));
    }
    if (type == kPcapngPacket) {
      if (length < 32) return error = kCutShort, false;
      const std::uint32_t interface = GetLe32(block, 8);
      const std::uint32_t captured = GetLe32(block, 20);
      // 28 bytes come before the packet's data and the 4 of the repeated length after it, so a
      // block of 96 bytes can hold at most 64 captured bytes.
      if (captured > length - 32) return error = kCutShort, false;
      // An interface of another link type is no error until a packet comes from it.
      if (interface >= headerSizes.size() || headerSizes[interface] == 0) {
        return error = kNotUsbmon, false;
      }
      packets.push_back({packets.size() + 1, block.subspan(28, captured), headerSizes[interface]});
    }
    pos += length;
  }
  return true;
}

bool ReadPcap(std::span<const std::uint8_t> file, std::vector<Packet>& packets,
              std::string& error) {
  if (file.size() < 24) return error = kCutShort, false;
  const std::size_t headerSize = HeaderSizeOf(GetLe32(file, 20));
  if (headerSize == 0) return error = kNotUsbmon, false;
  for (std::size_t pos = 24; pos < file.size();) {
    if (file.size() - pos < 16) return error = kCutShort, false;
    const std::uint32_t captured = GetLe32(file, pos + 8);
    if (captured > file.size() - pos - 16) return error = kCutShort, false;
    packets.push_back({packets.size() + 1, file.subspan(pos + 16, captured), headerSize});
    pos += 16 + captured;
  }
  return true;
}

// The fields of a usbmon packet that a script needs.
struct Urb {
  std::uint64_t id = 0;
  char type = 0;
  std::uint8_t transfer = 0;
  std::uint8_t endpoint = 0;
  std::uint8_t address = 0;
  std::uint16_t bus = 0;
  bool hasSetup = false;
  std::int64_t microseconds = 0;
  std::int32_t status = 0;
  std::uint8_t setup[8] = {};
  std::span<const std::uint8_t> data;
  std::uint64_t frame = 0;
};

// Both header sizes share the layout of their first 48 bytes, so the same offsets serve either;
// the transfer's data starts behind headerSize. The readers let no packet through with a
// headerSize of 0, so a packet that passes the size test has the 48 bytes read here.
std::optional<Urb> Decode(const Packet& packet) {
  const auto b = packet.bytes;
  if (b.size() < packet.headerSize) return std::nullopt;
  Urb urb;
  urb.id = GetLe32(b, 0) | std::uint64_t{GetLe32(b, 4)} << 32;
  urb.type = static_cast<char>(b[8]);
  urb.transfer = b[9];
  urb.endpoint = b[10];
  urb.address = b[11];
  urb.bus = GetLe16(b, 12);
  // usbmon marks a present setup packet with 0 here and its absence with another value.
  urb.hasSetup = b[14] == 0;
  const auto seconds =
      static_cast<std::int64_t>(GetLe32(b, 16) | std::uint64_t{GetLe32(b, 20)} << 32);
  urb.microseconds = seconds * 1'000'000 + static_cast<std::int32_t>(GetLe32(b, 24));
  urb.status = static_cast<std::int32_t>(GetLe32(b, 28));
  for (std::size_t i = 0; i < 8; ++i) urb.setup[i] = b[40 + i];
  urb.data = b.subspan(packet.headerSize);
  urb.frame = packet.frame;
  return urb;
}

constexpr std::uint8_t kInterrupt = 1;
constexpr std::uint8_t kControl = 2;
constexpr std::uint8_t kIn = 0x80;

// Builds each device's attachment from its requests, in the order they completed.
class ScriptBuilder {
 public:
  void Take(const Urb& urb) {
    if (urb.type == 'S') {
      submitted_[urb.id] = urb;
      return;
    }
    if (urb.type != 'C') return;
    const auto submitted = submitted_.find(urb.id);
    if (submitted == submitted_.end()) return;  // submitted before the capture began
    const Urb submission = submitted->second;
    // Ids are used again for later transfers, so the entry is removed once matched; the copy above
    // outlives the erase.
    submitted_.erase(submitted);
    Complete(submission, urb);
  }

  std::vector<Attachment> Take() {
    std::vector<Attachment> ours;
    for (const auto key : order_) {
      Attachment& attachment = attachments_[key];
      // Devices of other vendors keep product id 0. A descriptor read while the device still
      // answers at address 0 makes an entry of its own, which has no reports and is dropped here.
      if (attachment.productId != 0 && !attachment.steps.empty())
        ours.push_back(std::move(attachment));
    }
    return ours;
  }

 private:
  Attachment& Of(const Urb& urb) {
    // Bus 2, address 7 gives 2 * 256 + 7 = 519. A device that attaches again under a new address
    // thus gets an attachment of its own.
    const std::uint32_t key = std::uint32_t{urb.bus} << 8 | urb.address;
    auto [it, added] = attachments_.try_emplace(key);
    if (added) {
      order_.push_back(key);
      it->second.bus = urb.bus;
      it->second.address = urb.address;
      it->second.firstMicroseconds = urb.microseconds;
    }
    return it->second;
  }

  void Complete(const Urb& submission, const Urb& completion) {
    Attachment& attachment = Of(submission);
    attachment.lastMicroseconds = completion.microseconds;
    const bool ok = completion.status == 0;
    const bool in = (submission.endpoint & kIn) != 0;
    if (submission.transfer == kInterrupt) {
      // Data travels with the completion for IN and with the submission for OUT.
      Add(attachment, !in, Exchange::kStream, in ? completion : submission, ok);
    } else if (submission.transfer == kControl && submission.hasSetup) {
      Control(attachment, submission, completion, ok);
    }
  }

  void Control(Attachment& attachment, const Urb& submission, const Urb& completion, bool ok) {
    const std::uint8_t requestType = submission.setup[0];
    const std::uint8_t request = submission.setup[1];
    const std::uint8_t descriptor = submission.setup[3];
    // A device descriptor has its vendor at byte 8 and its product at byte 10, so a read of only
    // the first 8 bytes is passed over and leaves productId as it was.
    if (requestType == 0x80 && request == 0x06 && descriptor == 1 && completion.data.size() >= 12) {
      const bool torva = GetLe16(completion.data, 8) == kVendorId;
      attachment.productId = torva ? GetLe16(completion.data, 10) : 0;
    } else if (requestType == 0x21 && request == 0x09) {
      Add(attachment, true, Exchange::kControl, submission, ok);
    } else if (requestType == 0xA1 && request == 0x01) {
      Add(attachment, false, Exchange::kControl, completion, ok);
    }
  }

  static void Add(Attachment& attachment, bool fromHost, Exchange exchange, const Urb& carrier,
                  bool ok) {
    attachment.steps.push_back({fromHost, exchange,
                                std::vector<std::uint8_t>(carrier.data.begin(), carrier.data.end()),
                                ok, carrier.frame, carrier.microseconds});
  }

  std::map<std::uint64_t, Urb> submitted_;
  std::map<std::uint32_t, Attachment> attachments_;
  std::vector<std::uint32_t> order_;
};

}  // namespace

std::optional<CaptureScript> ReadCaptureScript(std::span<const std::uint8_t> file,
                                               std::string& error) {
  std::vector<Packet> packets;
  const bool read =
      file.size() >= 4 && GetLe32(file, 0) == kPcapngSection      ? ReadPcapng(file, packets, error)
      : file.size() >= 4 && GetLe32(file, 0) == kPcapMicroseconds ? ReadPcap(file, packets, error)
                                                                  : (error = kNotACapture, false);
  if (!read) return std::nullopt;
  ScriptBuilder builder;
  for (const Packet& packet : packets) {
    // A packet too short for its header is skipped but has kept its number, so later frames still
    // match the file's count.
    if (const auto urb = Decode(packet)) builder.Take(*urb);
  }
  CaptureScript script{builder.Take()};
  if (script.attachments.empty()) {
    error = kNoDevice;
    return std::nullopt;
  }
  return script;
}

}  // namespace torva::emu
