#include "AppProgramming.h"

#include <algorithm>
#include <string>

#include "Answers.h"
#include "base/Crc32.h"

namespace torva::emu {
namespace {

// A run erases the configuration page first (its data are sent but not committed), then
// programs every other page in ascending order, and the configuration page last.
constexpr std::size_t kOrderLength = kPageCount + 1;

std::size_t PageAt(std::size_t pos) {
  if (pos == 0 || pos == kOrderLength - 1) return kConfigPage;
  const std::size_t page = pos - 1;
  return page < kConfigPage ? page : page + 1;
}

std::string PageText(std::size_t page) {
  return "page " + std::to_string(page);
}

}  // namespace

AppProgramming::AppProgramming(Records& records) : records_(records) {
  flash_.fill(0xFF);
}

void AppProgramming::StartRun() {
  orderPos_ = 0;
  verified_.reset();
  runClean_ = true;
}

Report AppProgramming::Erase(const Report& frame) {
  const std::uint32_t address = GetLe32(frame, kPageAddressPos);
  const std::size_t page = frame[kPageNumberPos];
  ++records_.counters.pagesErased;
  CloseFilledBuffer();
  Report answer = CommandAnswer(CMD_ERASE);
  if (page >= kPageCount || address != page * kPageSize) {
    records_.Violate(ViolationKind::kWrongAddress,
                     "erase of " + PageText(page) + " at address " + std::to_string(address));
    runClean_ = false;
    answer[kEraseRefusedPos] = 1;
    return answer;
  }
  CheckOrder(page);
  std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(page * kPageSize), kPageSize, 0xFF);
  buffer_.fill(0xFF);
  bufferOpen_ = true;
  bufferPage_ = page;
  chunks_ = 0;
  committedPage_.reset();
  verified_.reset(page);
  if (page == kConfigPage) configErased_ = true;
  return answer;
}

// A chunk is whatever frame comes while the buffer is open, as on the device. A command word
// there almost always means the host sent too few chunks, so it is reported as such.
void AppProgramming::Data(const Report& frame) {
  if (IsCommandWord(frame) && frame[kOpcodePos] >= CMD_GET_INFO &&
      frame[kOpcodePos] <= CMD_ENTER_OTA) {
    records_.Violate(ViolationKind::kWrongChunkCount, "command word where chunk " +
                                                          std::to_string(chunks_) + " of " +
                                                          PageText(bufferPage_) + " was due");
    runClean_ = false;
  }
  std::copy(frame.begin() + kChunkDataPos, frame.end(),
            buffer_.begin() + static_cast<std::ptrdiff_t>(chunks_ * kChunkSize));
  ++chunks_;
}

Report AppProgramming::Commit() {
  if (!bufferOpen_) {
    records_.Violate(ViolationKind::kUnexpectedFrame, "commit without an erased page");
    runClean_ = false;
    return CommandAnswer(CMD_WRITE_DATA);
  }
  // The configuration page is only written on its last visit, after every other page: a run
  // cut short must leave it erased, not in place over a half-written image.
  if (bufferPage_ == kConfigPage && orderPos_ == 1) {
    records_.Violate(ViolationKind::kUnexpectedFrame,
                     PageText(bufferPage_) + " committed on its first visit");
    runClean_ = false;
  }
  if (chunks_ != kChunksPerPage) {
    records_.Violate(ViolationKind::kWrongChunkCount, PageText(bufferPage_) + " committed with " +
                                                          std::to_string(chunks_) + " chunks");
    runClean_ = false;
  }
  const auto offset = static_cast<std::ptrdiff_t>(bufferPage_ * kPageSize);
  std::copy_n(buffer_.begin(), chunks_ * kChunkSize, flash_.begin() + offset);
  ++records_.counters.pagesCommitted;
  if (bufferPage_ == kConfigPage) configErased_ = false;
  committedPage_ = bufferPage_;
  bufferOpen_ = false;
  return CommandAnswer(CMD_WRITE_DATA);
}

Report AppProgramming::Checksum(const Report& frame, std::optional<std::uint32_t> mismatchPage,
                                bool& completed) {
  completed = false;
  const std::uint32_t address = GetLe32(frame, kPageAddressPos);
  const std::size_t page = address / kPageSize;
  Report answer = CommandAnswer(CMD_WRITE_FLASH);
  ++records_.counters.checksumsAnswered;
  if (!committedPage_ || address != *committedPage_ * kPageSize || frame[kPageNumberPos] != 1) {
    records_.Violate(ViolationKind::kWrongAddress, "checksum request for address " +
                                                       std::to_string(address) + " count " +
                                                       std::to_string(frame[kPageNumberPos]));
    runClean_ = false;
  }
  if (address % kPageSize != 0 || page >= kPageCount) return answer;
  const bool mismatch = mismatchPage && *mismatchPage == page;
  PutLe32(answer, kPageChecksumPos, mismatch ? ~PageCrc(page) : PageCrc(page));
  if (mismatch) runClean_ = false;
  verified_.set(page);
  completed = runClean_ && page == kConfigPage && orderPos_ == kOrderLength && verified_.all();
  return answer;
}

Report AppProgramming::ChecksumAnswer(std::size_t page) const {
  Report answer = CommandAnswer(CMD_WRITE_FLASH);
  PutLe32(answer, kPageChecksumPos, PageCrc(page));
  return answer;
}

void AppProgramming::DropBuffer() {
  bufferOpen_ = false;
  chunks_ = 0;
}

void AppProgramming::CheckOrder(std::size_t page) {
  if (orderPos_ < kOrderLength && PageAt(orderPos_) == page) {
    ++orderPos_;
    return;
  }
  const std::size_t expected = orderPos_ < kOrderLength ? PageAt(orderPos_) : kPageCount;
  records_.Violate(ViolationKind::kPageOrder,
                   PageText(page) + " erased where " + PageText(expected) + " was due");
  runClean_ = false;
  // Follow the host from where it went on, so one slip is reported once.
  for (std::size_t pos = orderPos_; pos < kOrderLength; ++pos) {
    if (PageAt(pos) == page) {
      orderPos_ = pos + 1;
      return;
    }
  }
}

// A new erase drops the page buffer. Only the configuration page's first visit may leave a
// full buffer uncommitted; a partly filled one is always a fault.
void AppProgramming::CloseFilledBuffer() {
  if (!bufferOpen_) return;
  if (chunks_ != kChunksPerPage) {
    records_.Violate(ViolationKind::kWrongChunkCount,
                     PageText(bufferPage_) + " left with " + std::to_string(chunks_) + " chunks");
    runClean_ = false;
  } else if (!(bufferPage_ == kConfigPage && orderPos_ == 1)) {
    records_.Violate(ViolationKind::kMissingCommit, PageText(bufferPage_) + " never committed");
    runClean_ = false;
  }
  bufferOpen_ = false;
}

std::uint32_t AppProgramming::PageCrc(std::size_t page) const {
  return Crc32(std::span(flash_).subspan(page * kPageSize, kPageSize));
}

}  // namespace torva::emu
