#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/Framing.h"
#include "payload/McuImage.h"

namespace torva::testing {

// A stand-in application-mode image: every page distinct except pages 0 and 1, which are
// blank (all FF) and so share a checksum, as erased pages of a real image do. Its checksum
// table holds the CRC-32 of each page. No chunk starts like a command word.
const McuImage& TestMcuImage();

// The application-mode device as the stream exchange sees it. Every command frame but the
// hand-over queues one answer; GET_INFO answers `version` the first time and `laterVersion`
// after that; WRITE_FLASH answers the image's checksum of the page unless `wrongChecksum`
// names it. Command frames whose opcode is in `unanswered` queue nothing, and once `silent`
// is set nothing is answered at all.
struct AppDeviceModel {
  const McuImage* image = &TestMcuImage();
  std::uint16_t version = 0x0114;
  std::uint16_t laterVersion = 0x0115;
  std::uint32_t sVersion = 0x12200;
  std::map<std::uint32_t, std::uint32_t> wrongChecksum;  // page -> answered checksum
  std::vector<std::uint8_t> unanswered;
  bool silent = false;

  std::optional<Report> Answer(const Report& written);

 private:
  int m_infoAnswers = 0;
};

// Answers to CMD_OTA_POLL as the OTA-mode device gives them.
Report DataRequestAnswer(std::uint32_t sequence, std::uint32_t offset, std::uint32_t length);
Report CompletionAnswer(std::uint8_t status);
// Neither a data request nor a completion: the device has nothing to ask yet.
Report IdleAnswer();

// Deterministic bytes that no two offsets share by accident.
std::vector<std::uint8_t> PseudoRandomBytes(std::size_t count, std::uint32_t seed);

// A fresh directory for the update log, removed with the object; logging is switched on
// while it lives and off again afterwards.
class LogDirectory {
 public:
  LogDirectory();
  ~LogDirectory();
  LogDirectory(const LogDirectory&) = delete;
  LogDirectory& operator=(const LogDirectory&) = delete;

  std::filesystem::path LogFile() const;
  bool LogExists() const;
  std::vector<std::string> Lines() const;

 private:
  std::filesystem::path m_path;
};

}  // namespace torva::testing
