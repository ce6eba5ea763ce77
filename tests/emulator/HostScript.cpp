#include "HostScript.h"

#include <algorithm>
#include <cstring>

#include "base/Crc32.h"

namespace torva::emutest {
namespace {

constexpr std::uint32_t kPageSize = 512;
constexpr std::uint32_t kPages = 64;
constexpr std::uint32_t kConfigPage = 16;
constexpr std::uint32_t kMaxPiece = 1536;
constexpr std::uint32_t kReadTimeoutMs = 2000;

void PutName(std::vector<std::uint8_t>& bytes, std::size_t pos, const std::string& name) {
  std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos));
}

void PutEntry(std::vector<std::uint8_t>& package, std::size_t index, const std::string& name,
              std::uint32_t offset, std::uint32_t size) {
  const std::size_t pos = 32 + index * 32;
  PutName(package, pos, name);
  PutLe32(package, pos + 16, offset);
  PutLe32(package, pos + 20, size);
  PutLe32(package, pos + 28, Crc32(std::span(package).subspan(offset, size)));
}

}  // namespace

Report Command(std::uint8_t opcode) {
  Report frame{};
  PutCommandWord(frame, opcode);
  return frame;
}

Report PageCommand(std::uint8_t opcode, std::uint32_t address, std::uint8_t parameter) {
  Report frame = Command(opcode);
  PutLe32(frame, 5, address);
  frame[9] = parameter;
  return frame;
}

Report DataFrame(std::span<const std::uint8_t> bytes) {
  Report frame{};
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 64), frame.begin() + 1);
  return frame;
}

Report Offer(std::uint32_t packageVersion) {
  Report frame = Command(CMD_ERASE);
  PutLe32(frame, 5, packageVersion);
  return frame;
}

std::vector<std::uint8_t> TestImage() {
  std::vector<std::uint8_t> image(kPageSize * kPages);
  std::uint32_t state = 0x12345678;
  for (auto& byte : image) {
    state = state * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat quickly (the lowest one just alternates), so
    // the byte comes from bits 16 to 23.
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return image;
}

std::vector<std::uint8_t> TestPackage(std::uint32_t versionCode) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", versionCode);
  const std::string xml =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ota_firmware>\n") +
      "\t<firmware_version>\n\t\t<version_code>" + hex +
      "</version_code>\n\t</firmware_version>\n</ota_firmware>\n";
  const std::uint32_t xmlAt = 512, firstAt = 1024, firstSize = 3001, secondAt = 4096,
                      secondSize = 700;
  std::vector<std::uint8_t> package(secondAt + secondSize + 512, 0);
  std::memcpy(package.data(), "ACTTEST0", 8);
  PutLe32(package, 12, 3);
  PutLe32(package, 20, static_cast<std::uint32_t>(package.size()));
  std::copy(xml.begin(), xml.end(), package.begin() + xmlAt);
  for (std::uint32_t i = 0; i < firstSize + secondSize; ++i) {
    package[(i < firstSize ? firstAt : secondAt - firstSize) + i] =
        static_cast<std::uint8_t>(i * 7 + 3);
  }
  PutEntry(package, 0, "ota.xml", xmlAt, static_cast<std::uint32_t>(xml.size()));
  PutEntry(package, 1, "zephyr.bin", firstAt, firstSize);
  PutEntry(package, 2, "sdfs.bin", secondAt, secondSize);
  PutLe32(package, 8, Crc32(std::span(package).subspan(12, 500)));
  return package;
}

std::optional<Report> ScriptedHost::Control(const Report& frame) {
  if (!port_.SetOutputReport(handle_, frame)) return std::nullopt;
  Report answer{};
  if (!port_.GetInputReport(handle_, std::span<std::uint8_t>(answer).first(kControlInputSize)))
    return std::nullopt;
  return answer;
}

// With `read` false a successful write returns an all-zero report, so a filled result then says
// only that the frame was sent.
std::optional<Report> ScriptedHost::Stream(const Report& frame, bool read) {
  if (!port_.Write(handle_, frame)) return std::nullopt;
  Report answer{};
  if (read && !port_.Read(handle_, answer, kReadTimeoutMs)) return std::nullopt;
  return answer;
}

bool ScriptedHost::StreamSend(const Report& frame) {
  return port_.Write(handle_, frame);
}

bool ScriptedHost::ProgramImage(std::span<const std::uint8_t> image,
                                std::vector<std::uint32_t>* checksums) {
  const auto sendPage = [&](std::uint32_t page, bool commit) {
    // The answer is read even though its content is not used; left in the queue, it would be taken
    // for the answer to the next command.
    if (!Stream(PageCommand(CMD_ERASE, page * kPageSize, static_cast<std::uint8_t>(page))))
      return false;
    for (std::uint32_t chunk = 0; chunk < 8; ++chunk) {
      if (!StreamSend(DataFrame(image.subspan(page * kPageSize + chunk * 64, 64)))) return false;
    }
    if (!commit) return true;
    if (!Stream(Command(CMD_WRITE_DATA))) return false;
    const auto answer = Stream(PageCommand(CMD_WRITE_FLASH, page * kPageSize, 1));
    if (!answer) return false;
    if (checksums) checksums->push_back(GetLe32(*answer, 5));
    return true;
  };
  // Page 16 goes out first without a commit and again, committed, at the very end. `checksums`
  // therefore holds pages 0 to 15, then 17 to 63, then 16. The image must be at least 32 KiB,
  // since subspan does not check its bounds.
  if (!Stream(Command(CMD_GET_INFO)) || !sendPage(kConfigPage, false)) return false;
  for (std::uint32_t page = 0; page < kPages; ++page) {
    if (page != kConfigPage && !sendPage(page, true)) return false;
  }
  return sendPage(kConfigPage, true) && Stream(Command(CMD_GET_INFO)) &&
         Stream(Command(CMD_ENTER_OTA), false);
}

std::vector<Report> ScriptedHost::AnswerFrames(std::span<const std::uint8_t> package,
                                               std::uint32_t sequence, std::uint32_t offset,
                                               std::uint32_t length) {
  std::vector<Report> frames;
  if (length == 0) return frames;
  const auto byteAt = [&](std::uint64_t pos) {
    return pos < package.size() ? package[pos] : std::uint8_t{0};
  };
  Report first{};
  PutLe32(first, 1, Crc32(std::span(package).subspan(offset, length)));
  PutLe32(first, 5, sequence);
  for (std::uint32_t i = 0; i < 56; ++i) first[9 + i] = byteAt(std::uint64_t{offset} + i);
  frames.push_back(first);
  for (std::uint32_t done = 56; done < length; done += 64) {
    Report next{};
    for (std::uint32_t i = 0; i < 64 && done + i < length; ++i)
      next[1 + i] = package[offset + done + i];
    frames.push_back(next);
  }
  return frames;
}

ScriptedHost::ServeResult ScriptedHost::Serve(std::span<const std::uint8_t> package,
                                              const Tamper& tamper, std::uint32_t maxPolls) {
  ServeResult result;
  for (std::uint32_t poll = 0; poll < maxPolls; ++poll) {
    const auto answer = Control(Command(CMD_OTA_POLL));
    if (!answer) return result;
    if (HasResponseHeader(*answer, CMD_ENTER_OTA)) {
      result.completion = (*answer)[5];
      return result;
    }
    if (!HasResponseHeader(*answer, CMD_OTA_POLL)) {
      ++result.idleAnswers;
      continue;
    }
    const Request request{GetLe32(*answer, 5), GetLe32(*answer, 9), GetLe32(*answer, 13)};
    result.requests.push_back(request);
    // Added in 64 bits, so that a huge offset cannot wrap round and pass the size check.
    const std::uint64_t end = std::uint64_t{request.offset} + request.length;
    // A refused request is already recorded but gets no frames; the loop simply polls again.
    // AnswerFrames relies on this check, as it reads the package without one of its own.
    if (request.length > kMaxPiece || end > package.size()) continue;
    auto frames = AnswerFrames(package, request.sequence, request.offset, request.length);
    if (tamper) tamper(request, frames);
    for (const Report& frame : frames) {
      if (!port_.SetOutputReport(handle_, frame)) return result;
    }
  }
  return result;
}

}  // namespace torva::emutest
