/*
 * Checks how report buffers are laid out and how many bytes the exchange helpers hand to the HID
 * port. The first three tests work on a Report alone: command words, integer byte orders, and the
 * test for a response header. The last passes reports through a fake port that notes each call and
 * moves no data, so it needs no device. Byte 0 holds the report id, so frame contents start at
 * byte 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/Framing.h"

namespace torva {
namespace {

struct CommandWordCase {
  std::uint8_t opcode;
  std::array<std::uint8_t, 4> bytes;
  // The same four bytes read low byte first. Bytes three and four are the complements of one and
  // two: 0xA5 gives 0x5A, 0xE1 gives 0x1E.
  std::uint32_t asLe32;
};

TEST(Framing, CommandWordsMatchTheCommandTable) {
  const CommandWordCase cases[] = {
      {CMD_GET_INFO, {0xA5, 0xE1, 0x5A, 0x1E}, 0x1E5AE1A5},
      {CMD_OTA_POLL, {0xA5, 0xE2, 0x5A, 0x1D}, 0x1D5AE2A5},
      {CMD_ERASE, {0xA5, 0xE3, 0x5A, 0x1C}, 0x1C5AE3A5},
      {CMD_WRITE_DATA, {0xA5, 0xE4, 0x5A, 0x1B}, 0x1B5AE4A5},
      {CMD_WRITE_FLASH, {0xA5, 0xE5, 0x5A, 0x1A}, 0x1A5AE5A5},
      {CMD_ENTER_OTA, {0xA5, 0xE6, 0x5A, 0x19}, 0x195AE6A5},
  };
  for (const auto& c : cases) {
    Report r;
    // A non-zero filler shows which bytes PutCommandWord writes and which it leaves.
    r.fill(0x77);
    PutCommandWord(r, c.opcode);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ((std::array<std::uint8_t, 4>{r[1], r[2], r[3], r[4]}), c.bytes);
    EXPECT_EQ(GetLe32(r, 1), c.asLe32);
    // A command word leaves the parameters of the previous frame where they were.
    EXPECT_EQ(r[5], 0x77);
    EXPECT_EQ(r[64], 0x77);
  }
}

TEST(Framing, ByteOrders) {
  Report r{};
  // 63 * 512 is 0x7E00, so the low byte 0x00 comes first, then 0x7E.
  PutLe32(r, 5, 63u * 512u);  // page 63's address
  EXPECT_EQ((std::array<std::uint8_t, 4>{r[5], r[6], r[7], r[8]}),
            (std::array<std::uint8_t, 4>{0x00, 0x7E, 0x00, 0x00}));
  PutLe32(r, 5, 0x12300);
  EXPECT_EQ((std::array<std::uint8_t, 4>{r[5], r[6], r[7], r[8]}),
            (std::array<std::uint8_t, 4>{0x00, 0x23, 0x01, 0x00}));
  r[5] = 0x01;
  r[6] = 0x1F;
  EXPECT_EQ(GetBe16(r, 5), 0x011F);
  r[5] = 0x1F;
  r[6] = 0x01;
  EXPECT_EQ(GetBe16(r, 5), 0x1F01);
}

TEST(Framing, ResponseHeaderLooksOnlyAtBytesTwoAndFour) {
  Report r{};
  r[2] = 0xE2;
  r[4] = 0x1D;
  EXPECT_TRUE(HasResponseHeader(r, CMD_OTA_POLL));
  r[1] = 0x00;
  r[3] = 0xFF;
  EXPECT_TRUE(HasResponseHeader(r, CMD_OTA_POLL));
  EXPECT_FALSE(HasResponseHeader(r, CMD_ENTER_OTA));
  // 0x1C is the complement of 0xE3, so a matching opcode in byte 2 is not enough.
  r[4] = 0x1C;
  EXPECT_FALSE(HasResponseHeader(r, CMD_OTA_POLL));
  r[2] = 0xE6;
  r[4] = 0x19;
  EXPECT_TRUE(HasResponseHeader(r, CMD_ENTER_OTA));
}

// Records the lengths and first bytes the exchanges hand to the HID layer.
class LengthRecordingPort : public HidPort {
 public:
  std::vector<std::size_t> lengths;
  std::vector<std::uint8_t> firstBytes;
  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override { return std::nullopt; }
  HidHandle Open(const std::string&) override { return kInvalidHandle; }
  bool GetAttributes(HidHandle, HidAttributes&) override { return false; }
  bool SetOutputReport(HidHandle, std::span<const std::uint8_t> r) override { return Note(r); }
  bool GetInputReport(HidHandle, std::span<std::uint8_t> r) override { return Note(r); }
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }
  bool Write(HidHandle, std::span<const std::uint8_t> r) override { return Note(r); }
  bool Read(HidHandle, std::span<std::uint8_t> r, std::uint32_t) override { return Note(r); }
  void Close(HidHandle) override {}
  bool WatchRemovals(std::function<void()>) override { return false; }

 private:
  // Reads r[0], so the span must not be empty. Input buffers are left unfilled, so for a read the
  // noted byte is what the caller put there beforehand.
  bool Note(std::span<const std::uint8_t> r) {
    lengths.push_back(r.size());
    firstBytes.push_back(r[0]);
    return true;
  }
};

TEST(Framing, ExchangesUseTheReportLengthsOfEachPipe) {
  LengthRecordingPort port;
  Report out{};
  Report in;
  in.fill(0x55);
  ASSERT_TRUE(ControlSend(port, 1, out));
  ASSERT_TRUE(ControlReceive(port, 1, in));
  ASSERT_TRUE(StreamSend(port, 1, out));
  ASSERT_TRUE(StreamReceive(port, 1, in, 100));
  // Entries follow the call order: the control read, second, asks for 33 bytes of the 65-byte
  // buffer.
  EXPECT_EQ(port.lengths, (std::vector<std::size_t>{65, 33, 65, 65}));
  // The control read always asks with report id 0, even when the buffer held something else.
  EXPECT_EQ(port.firstBytes[1], 0);
}

}  // namespace
}  // namespace torva
