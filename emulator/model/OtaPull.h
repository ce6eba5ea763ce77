#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PackageLayout.h"
#include "Records.h"
#include "device/Framing.h"
#include "emulator/DeviceConfig.h"

namespace torva::emu {

inline constexpr std::uint32_t kMaxRepeats = 3;
inline constexpr std::size_t kFirstFrameData = 56;
inline constexpr std::size_t kFrameData = 64;

// Answer frames a host sends for a piece of `length` bytes.
std::uint32_t AnswerFrames(std::uint32_t length);

// The OTA-mode pull of a package: the device asks for the header, then for every entry of
// the header's table in order, in pieces of at most the piece size; it checks each answer
// and asks again when one is wrong, and checks the whole package at the end.
class OtaPull {
 public:
  OtaPull(Records& records, std::uint32_t pieceSize);

  // The device's answer to CMD_OTA_POLL.
  Report Poll(const Faults& faults);
  // True while answer frames to a data request are due.
  bool AwaitingAnswer() const { return awaiting_; }
  // True after a request the host must refuse, until the next poll.
  bool AfterBadRequest() const { return afterBadRequest_; }
  void AnswerFrame(const Report& frame);
  // A frame sent where only a poll is due after a bad request.
  void FrameAfterBadRequest();

  const TransferOutcome& Outcome() const { return outcome_; }
  // The S version the device runs once a transfer succeeded.
  std::optional<std::uint32_t> InstalledVersion() const { return installed_; }

 private:
  struct Region {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t pulled = 0;
    std::uint32_t crc = 0;  // running CRC-32 of the bytes pulled
    bool isDescriptor = false;
  };

  bool AllPulled();
  Report Request();
  Report BadRequestAnswer(BadRequest kind);
  Report Completion();
  void FinishAnswer();
  bool AnswerMatches();
  void Accept();
  void Reject();
  void HeaderArrived();
  void Finish();

  Records& records_;
  std::uint32_t pieceSize_;
  bool failCompletion_ = false;
  std::vector<Region> regions_;
  std::size_t region_ = 0;
  std::uint32_t nextSequence_ = 1;
  std::uint32_t idleGiven_ = 0;
  std::uint32_t repeats_ = 0;
  bool badRequestDue_ = false;
  bool afterBadRequest_ = false;
  bool finished_ = false;

  // The request in flight and its answer as it arrives.
  bool awaiting_ = false;
  std::uint32_t sequence_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t framesDue_ = 0;
  std::uint32_t framesGot_ = 0;
  std::uint32_t answerCrc_ = 0;
  std::uint32_t answerSequence_ = 0;
  std::vector<std::uint8_t> answer_;

  std::array<std::uint8_t, kPackageHeaderSize> header_{};
  std::optional<PackageHeader> parsed_;
  std::string descriptor_;
  TransferOutcome outcome_;
  std::optional<std::uint32_t> installed_;
};

}  // namespace torva::emu
