#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Bytes.h"

namespace torva::tools {

// One firmware entry as the package's ota.xml describes it.
struct DescriptorPartition {
  std::string_view type;
  std::string_view name;
  int fileId;
  std::string_view fileName;
  std::uint32_t fileSize;
  std::uint32_t checksum;
};

struct DescriptorContent {
  std::string_view boardName;
  std::string_view versionName;
  std::uint32_t versionCode;
  std::vector<DescriptorPartition> partitions;
};

// Writes ota.xml as a tab-indented UTF-8 document of exactly `size` bytes whose CRC-32 is
// `crc`. The room left after the root element is filled with whitespace, each character a
// space or a tab as the CRC needs; XML allows either there, so the document means the same.
Bytes BuildDescriptor(const DescriptorContent& content, std::size_t size, std::uint32_t crc);

// The descriptor's bytes as text.
inline std::string_view DescriptorText(std::span<const std::uint8_t> descriptor) {
  return {reinterpret_cast<const char*>(descriptor.data()), descriptor.size()};
}

// The value of the single <version_code> element, written as 0x followed by hexadecimal
// digits. Throws PayloadError when it is missing, repeated or not such a number.
std::uint32_t ParseVersionCode(std::span<const std::uint8_t> descriptor);

}  // namespace torva::tools
