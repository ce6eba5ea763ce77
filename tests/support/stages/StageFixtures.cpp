#include "stages/StageFixtures.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

#include "fakes/ZlibCrc.h"
#include "log/UpdateLog.h"
#include "stages/StagePort.h"

namespace torva::testing {
namespace {

constexpr std::size_t kPageSize = 512;
constexpr std::size_t kChunkSize = 64;

struct TestImageData {
  std::array<std::uint8_t, kMcuImageSize> bytes{};
  std::array<std::uint8_t, kMcuPageCount * 4> checksums{};

  TestImageData() {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::size_t page = i / kPageSize;
      bytes[i] = page < 2 ? 0xFF : static_cast<std::uint8_t>((i * 7 + page * 13 + 1) % 251);
      if (i % kChunkSize == 1 && bytes[i] == 0xA5) bytes[i] = 0xA4;
    }
    for (std::size_t page = 0; page < kMcuPageCount; ++page) {
      PutLe32(checksums, page * 4,
              testing::ZlibCrc(std::span(bytes).subspan(page * kPageSize, kPageSize)));
    }
  }
};

const TestImageData& ImageData() {
  static const TestImageData data;
  return data;
}

Report WithCommandWord(std::uint8_t opcode) {
  Report report{};
  PutCommandWord(report, opcode);
  return report;
}

}  // namespace

const McuImage& TestMcuImage() {
  static const McuImage image{
      std::span<const std::uint8_t, kMcuImageSize>(ImageData().bytes),
      std::span<const std::uint8_t, kMcuPageCount * 4>(ImageData().checksums), 0x0115};
  return image;
}

std::optional<Report> AppDeviceModel::Answer(const Report& written) {
  const std::uint8_t opcode = written[2];
  if (silent || !IsCommandFrame(written) || opcode == CMD_ENTER_OTA) return std::nullopt;
  for (std::uint8_t quiet : unanswered) {
    if (quiet == opcode) return std::nullopt;
  }
  Report answer = WithCommandWord(opcode);
  if (opcode == CMD_GET_INFO) {
    const std::uint16_t v = m_infoAnswers++ == 0 ? version : laterVersion;
    answer[5] = 0x01;
    answer[6] = 0x1F;
    answer[7] = static_cast<std::uint8_t>(v >> 8);
    answer[8] = static_cast<std::uint8_t>(v);
    PutLe32(answer, 13, sVersion);
  } else if (opcode == CMD_WRITE_FLASH) {
    const std::uint32_t page = GetLe32(written, 5) / kPageSize;
    const auto wrong = wrongChecksum.find(page);
    PutLe32(answer, 5, wrong != wrongChecksum.end() ? wrong->second : image->PageChecksum(page));
  }
  return answer;
}

Report DataRequestAnswer(std::uint32_t sequence, std::uint32_t offset, std::uint32_t length) {
  Report answer = WithCommandWord(CMD_OTA_POLL);
  PutLe32(answer, 5, sequence);
  PutLe32(answer, 9, offset);
  PutLe32(answer, 13, length);
  return answer;
}

Report CompletionAnswer(std::uint8_t status) {
  Report answer = WithCommandWord(CMD_ENTER_OTA);
  answer[5] = status;
  return answer;
}

Report IdleAnswer() {
  // Byte 2 alone carries a known opcode; without its complement in byte 4 it is no header.
  Report answer{};
  answer[1] = 0xA5;
  answer[2] = CMD_OTA_POLL;
  return answer;
}

std::vector<std::uint8_t> PseudoRandomBytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t state = seed;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

LogDirectory::LogDirectory() {
  static std::atomic<int> counter{0};
  m_path = std::filesystem::temp_directory_path() /
           ("torva-stage-log-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(m_path);
  SetLogDirectoryForTesting(m_path.string());
  g_bLogEnabled.store(1);
}

LogDirectory::~LogDirectory() {
  g_bLogEnabled.store(0);
  SetLogDirectoryForTesting("");
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path LogDirectory::LogFile() const {
  return LogPath(kUpdateLogName);
}

bool LogDirectory::LogExists() const {
  return std::filesystem::exists(LogFile());
}

std::vector<std::string> LogDirectory::Lines() const {
  std::ifstream file(LogFile());
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

}  // namespace torva::testing
