/*
 * Cross-checks a package's ota.xml against the package's entry table and throws PayloadError at
 * the first mismatch. CheckDescriptor settles the version first, comparing the code with the
 * version name, and then the partitions. For those it builds a map of the firmware entries, ticks
 * off an entry as a partition describes it, and finally looks for entries left unticked. The map
 * holds pointers into the caller's entry vector, so that vector must stay unchanged while the
 * check runs.
 */
#include "DescriptorCheck.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Descriptor.h"
#include "XmlElements.h"

namespace torva::tools {
namespace {

constexpr std::uint32_t kLargestVersionWord = 0xFFFFFF;
constexpr char kDescriptor[] = "ota.xml";
constexpr char kPartition[] = "each ota.xml <partition>";

// Takes bare digits only: an empty text, a sign, a space or a value over 32 bits gives nullopt.
// Leading zeros are accepted, so "01" reads as 1.
std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  if (text.empty() || parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return value;
}

// Tests one hexadecimal digit at a time from the low end: 0x12300 passes, 0x12a00 fails at the a.
// Zero passes without entering the loop, so CheckVersionCode refuses it beforehand.
bool DigitsAreDecimal(std::uint32_t word) {
  for (; word != 0; word >>= 4) {
    if ((word & 0xF) > 9) return false;
  }
  return true;
}

// Major, minor and patch of a version word whose hexadecimal digits read as decimal ones.
std::array<std::uint32_t, 3> DecimalParts(std::uint32_t word) {
  std::array<std::uint32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The shifts are 16, 8 and 0, so 0x12300 splits into the bytes 0x01, 0x23 and 0x00, which read
    // as 1, 23 and 0.
    const std::uint32_t byte = (word >> (16 - 8 * i)) & 0xFF;
    parts[i] = (byte >> 4) * 10 + (byte & 0xF);
  }
  return parts;
}

// "1.23.0" as its three numbers; nullopt for any other form.
std::optional<std::array<std::uint32_t, 3>> ParseVersionName(std::string_view name) {
  std::array<std::uint32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dot = i + 1 < parts.size() ? name.find('.') : name.size();
    const auto part = ParseDecimal(name.substr(0, dot));
    if (dot == std::string_view::npos || !part) return std::nullopt;
    parts[i] = *part;
    // On the last part dot + 1 lies one past the end, and remove_prefix must not be given more
    // than the view holds.
    name.remove_prefix(std::min(name.size(), dot + 1));
  }
  return parts;
}

std::string DecimalText(const std::array<std::uint32_t, 3>& parts) {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

// The order matters: DecimalParts is meaningful only for a word that has passed the range and
// digit tests.
void CheckVersionCode(std::uint32_t code, std::string_view versionName) {
  if (code == 0 || code > kLargestVersionWord) {
    throw PayloadError("ota.xml <version_code> " + HexText(code) +
                       " is no version word: it holds a major, a minor and a patch byte, "
                       "0x1 to 0xffffff");
  }
  if (!DigitsAreDecimal(code)) {
    throw PayloadError("ota.xml <version_code> " + HexText(code) +
                       " does not read as a decimal version: its hexadecimal digits stand for "
                       "decimal ones (0x12300 is 1.23.0)");
  }
  // A name that does not parse is nullopt, which equals no array, so it is reported here as a
  // mismatch too.
  if (ParseVersionName(versionName) != DecimalParts(code)) {
    throw PayloadError("ota.xml <version_name> '" + std::string(versionName) +
                       "' does not match <version_code> " + HexText(code) + ", which reads " +
                       DecimalText(DecimalParts(code)));
  }
}

std::uint32_t PartitionNumber(std::string_view partition, std::string_view field,
                              const std::string& fileName) {
  const std::string_view text = SingleElementText(partition, field, kPartition);
  const auto value = ParseHex(text);
  if (!value) {
    throw PayloadError("ota.xml gives '" + fileName + "' " + std::string(field) + " '" +
                       std::string(text) + "', not a hexadecimal number with the 0x prefix");
  }
  return *value;
}

void CheckPartitionValue(std::string_view partition, std::string_view field,
                         const std::string& fileName, std::uint32_t stated) {
  const std::uint32_t value = PartitionNumber(partition, field, fileName);
  if (value != stated) {
    throw PayloadError("ota.xml gives '" + fileName + "' " + std::string(field) + " " +
                       HexText(value) + " but the entry table states " + HexText(stated));
  }
}

void CheckPartitionCount(std::string_view xml, std::size_t listed) {
  const std::string_view text = SingleElementText(xml, "partitionsNum", kDescriptor);
  // An unparsable count is nullopt and therefore differs from every number, including zero.
  if (ParseDecimal(text) != listed) {
    throw PayloadError("ota.xml <partitionsNum> says '" + std::string(text) + "' but it lists " +
                       std::to_string(listed) + " <partition> elements");
  }
}

// The firmware entries by name, each with whether a partition has described it yet.
using FirmwareEntries = std::map<std::string, std::pair<const PackageEntry*, bool>>;

FirmwareEntries ListFirmware(const std::vector<PackageEntry>& entries) {
  FirmwareEntries firmware;
  for (const PackageEntry& entry : entries) {
    // The descriptor cannot describe itself, so it is left out; otherwise the final search for
    // undescribed entries would always report it.
    if (entry.name != kDescriptorName) firmware[entry.name] = {&entry, false};
  }
  return firmware;
}

void CheckPartition(std::string_view partition, FirmwareEntries& firmware) {
  const std::string fileName(SingleElementText(partition, "file_name", kPartition));
  const auto found = firmware.find(fileName);
  if (found == firmware.end()) {
    throw PayloadError("ota.xml lists partition file '" + fileName +
                       "', which is not a firmware entry of the package");
  }
  // Bound by reference, so setting the flag changes the map that CheckPartitions inspects
  // afterwards.
  auto& [entry, described] = found->second;
  if (described) throw PayloadError("ota.xml describes '" + fileName + "' twice");
  described = true;
  CheckPartitionValue(partition, "file_size", fileName, entry->size);
  CheckPartitionValue(partition, "checksum", fileName, entry->crc);
}

void CheckPartitions(std::string_view xml, const std::vector<PackageEntry>& entries) {
  const auto partitions = ElementTexts(xml, "partition");
  CheckPartitionCount(xml, partitions.size());
  FirmwareEntries firmware = ListFirmware(entries);
  for (const std::string_view partition : partitions) CheckPartition(partition, firmware);
  // Unknown and repeated files were refused in the loop above, so only entries without a partition
  // remain to be found.
  for (const auto& [name, state] : firmware) {
    if (!state.second) throw PayloadError("ota.xml does not describe entry '" + name + "'");
  }
}

}  // namespace

std::uint32_t CheckDescriptor(std::span<const std::uint8_t> descriptor,
                              const std::vector<PackageEntry>& entries) {
  const std::string_view xml = DescriptorText(descriptor);
  const std::uint32_t code = ParseVersionCode(descriptor);
  CheckVersionCode(code, SingleElementText(xml, "version_name", kDescriptor));
  CheckPartitions(xml, entries);
  return code;
}

}  // namespace torva::tools
