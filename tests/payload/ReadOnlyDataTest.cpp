#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "payload/McuImage.h"
#include "payload/OtaPackage.h"

namespace torva {
namespace {

// The permissions ("r-xp", "r--p", ...) of the mapping that holds `address`, from the
// process's own memory map.
std::string PermissionsAt(const void* address) {
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::string permissions;
    fields >> std::hex >> begin >> dash >> end >> permissions;
    if (begin <= where && where < end) return permissions;
  }
  return "unmapped";
}

// Both payloads are served straight from the program's read-only data; a build that copied
// them into writable memory at start-up would show here.
TEST(PayloadMemory, LieInReadOnlyMemory) {
  const auto image = CarriedMcuImage().bytes;
  const auto checksums = CarriedMcuImage().pageChecksumBytes;
  const auto package = CarriedOtaPackage().bytes;
  for (const std::uint8_t* byte :
       {&image.front(), &image.back(), &checksums.front(), &package.front(), &package.back()}) {
    const std::string permissions = PermissionsAt(byte);
    ASSERT_EQ(permissions.size(), 4u) << permissions;
    EXPECT_EQ(permissions[0], 'r');
    EXPECT_EQ(permissions[1], '-') << "writable mapping " << permissions;
  }
}

}  // namespace
}  // namespace torva
