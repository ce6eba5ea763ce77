#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Records.h"
#include "device/Framing.h"

namespace torva::emu {

inline constexpr std::size_t kPageSize = 512;
inline constexpr std::size_t kPageCount = 64;
inline constexpr std::size_t kFlashSize = kPageSize * kPageCount;
inline constexpr std::size_t kChunkSize = 64;
inline constexpr std::size_t kChunksPerPage = kPageSize / kChunkSize;
inline constexpr std::size_t kConfigPage = 16;

// The microcontroller's flash and the page programming a host drives in application mode:
// erase (opens a page buffer), eight data frames, commit, checksum. It checks what a host
// must get right and records the rest as violations.
class AppProgramming {
 public:
  explicit AppProgramming(Records& records);

  // A new programming run starts with the version read.
  void StartRun();
  bool WantsData() const { return bufferOpen_ && chunks_ < kChunksPerPage; }
  Report Erase(const Report& frame);
  void Data(const Report& frame);
  Report Commit();
  // Answers the page checksum; `mismatchPage` gets a wrong one. True in `completed` when
  // this answer ended a whole, clean programming run.
  Report Checksum(const Report& frame, std::optional<std::uint32_t> mismatchPage, bool& completed);
  // A page buffer left open when the device leaves the bus is lost.
  void DropBuffer();
  // The checksum answer for `page` as its flash holds it now, with no other effect.
  Report ChecksumAnswer(std::size_t page) const;

  const std::array<std::uint8_t, kFlashSize>& Flash() const { return flash_; }
  // A run erased the configuration page and has not written it back.
  bool ConfigErased() const { return configErased_; }

 private:
  void CheckOrder(std::size_t page);
  void CloseFilledBuffer();
  std::uint32_t PageCrc(std::size_t page) const;

  Records& records_;
  std::array<std::uint8_t, kFlashSize> flash_;
  std::array<std::uint8_t, kPageSize> buffer_{};
  bool bufferOpen_ = false;
  std::size_t bufferPage_ = 0;
  std::size_t chunks_ = 0;
  std::optional<std::size_t> committedPage_;
  std::size_t orderPos_ = 0;  // next position in the programming order
  std::bitset<kPageCount> verified_;
  bool runClean_ = true;
  bool configErased_ = false;
};

}  // namespace torva::emu
