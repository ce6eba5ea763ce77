/*
 * Checks Crc32 against the standard check value, an empty range and zlib, and checks that a result
 * passed back as the second argument carries on over the next range.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/Crc32.h"
#include "fakes/ZlibCrc.h"

namespace torva {
namespace {

TEST(Crc32, StandardCheckValue) {
  const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(std::span(text, sizeof text)), 0xCBF43926u);
}

TEST(Crc32, CountZeroReturnsTheInitialValue) {
  EXPECT_EQ(Crc32({}), 0u);
  EXPECT_EQ(Crc32({}, 0xDEADBEEF), 0xDEADBEEFu);
}

TEST(Crc32, AgreesWithZlibAndChainsAcrossRanges) {
  std::mt19937 rng(12345);
  for (std::size_t size : {1u, 7u, 56u, 64u, 1536u, 100000u}) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint32_t expected = testing::ZlibCrc(data);
    EXPECT_EQ(Crc32(data), expected) << size;
    // Size 7 splits into 2 and 5 bytes; size 1 splits into 0 and 1, so chaining from an empty head
    // is covered too.
    const std::size_t split = size / 3;
    const std::uint32_t head = Crc32(std::span(data.data(), split));
    EXPECT_EQ(Crc32(std::span(data).subspan(split, size - split), head), expected) << size;
  }
}

}  // namespace
}  // namespace torva
