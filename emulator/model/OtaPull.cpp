/*
 * Plays the device's side of a package transfer, one report per poll. Poll returns an idle answer,
 * a data request, a deliberately bad request or the completion report. A data request sets
 * awaiting_, and AnswerFrame then gathers the frames due until FinishAnswer accepts or rejects the
 * piece; the next request goes out only with the next Poll. Progress lives in regions_: region 0
 * is the header, and its arrival adds one region for each table entry. Once Finish has fixed the
 * outcome, later polls repeat the completion.
 */
#include "OtaPull.h"

#include <algorithm>
#include <string_view>

#include "Answers.h"
#include "base/Crc32.h"

namespace torva::emu {
namespace {

// The descriptor is small; a larger one is not kept and so fails the version check.
constexpr std::size_t kMaxDescriptor = 64 * 1024;
constexpr std::string_view kDescriptorName = "ota.xml";
constexpr std::uint32_t kWrappingOffset = 0xFFFFFF00;
constexpr std::uint32_t kWrappingLength = 0x200;
constexpr std::uint32_t kPastEndOverlap = 8;

std::string Number(std::uint32_t value) {
  return std::to_string(value);
}

}  // namespace

std::uint32_t AnswerFrames(std::uint32_t length) {
  if (length == 0) return 0;
  if (length <= kFirstFrameData) return 1;
  // The division rounds up: 120 bytes give 1 + (64 + 63) / 64 = 2 frames, and 121 give 1 + (65 +
  // 63) / 64 = 3.
  return 1 + static_cast<std::uint32_t>((length - kFirstFrameData + kFrameData - 1) / kFrameData);
}

OtaPull::OtaPull(Records& records, std::uint32_t pieceSize)
    : records_(records), pieceSize_(std::max<std::uint32_t>(pieceSize, 1)) {
  regions_.push_back({0, kPackageHeaderSize});
}

Report OtaPull::Poll(const Faults& faults) {
  failCompletion_ = faults.failCompletion;
  // A poll while frames are still due means the host moved on without completing its answer, so
  // the piece counts as rejected. This has to come before the finished_ test, because Reject may
  // be the call that ends the transfer.
  if (awaiting_) {
    records_.Violate(framesGot_ == 0 ? ViolationKind::kMissingAnswer : ViolationKind::kShortAnswer,
                     "request " + Number(sequence_) + " got " + Number(framesGot_) + " of " +
                         Number(framesDue_) + " frames");
    awaiting_ = false;
    Reject();
  }
  afterBadRequest_ = false;
  if (finished_) return Completion();
  // idleGiven_ returns to zero with each request, so a setting of 2 puts two idle answers before
  // every request, repeats included. The completion is never delayed this way.
  if (idleGiven_ < faults.idleAnswersBeforeRequest && !AllPulled()) {
    ++idleGiven_;
    ++records_.counters.idleAnswers;
    return Report{};
  }
  if (badRequestDue_ && faults.badRequest != BadRequest::kNone) {
    badRequestDue_ = false;
    return BadRequestAnswer(faults.badRequest);
  }
  return Request();
}

// Moves region_ past finished regions, including entries of size 0, which need no request. A
// rejected piece leaves pulled unchanged, so region_ stays and the same piece is asked for again.
bool OtaPull::AllPulled() {
  while (region_ < regions_.size() && regions_[region_].pulled == regions_[region_].size) ++region_;
  return region_ == regions_.size();
}

Report OtaPull::Request() {
  if (AllPulled()) {
    Finish();
    return Completion();
  }
  const Region& region = regions_[region_];
  length_ = std::min(pieceSize_, region.size - region.pulled);
  sequence_ = nextSequence_++;
  awaiting_ = true;
  framesDue_ = AnswerFrames(length_);
  framesGot_ = 0;
  answer_.clear();
  idleGiven_ = 0;
  outcome_.started = true;
  ++records_.counters.dataRequests;
  if (repeats_ > 0) ++records_.counters.repeatedRequests;
  Report request = CommandAnswer(CMD_OTA_POLL);
  PutLe32(request, kRequestSequencePos, sequence_);
  PutLe32(request, kRequestOffsetPos, region.offset + region.pulled);
  PutLe32(request, kRequestLengthPos, length_);
  return request;
}

Report OtaPull::BadRequestAnswer(BadRequest kind) {
  const std::uint32_t total = parsed_ ? parsed_->totalLength : 0;
  std::uint32_t offset = kPackageHeaderSize;
  std::uint32_t length = kDefaultPieceSize + 1;
  // With a total of 1000 the request starts at 992 and asks for 16 bytes, 8 of them past the end.
  // The min keeps the subtraction from wrapping for totals under 8.
  if (kind == BadRequest::kPastEnd) {
    offset = total - std::min(total, kPastEndOverlap);
    length = 2 * kPastEndOverlap;
  } else if (kind == BadRequest::kWrapping) {
    // In 32 bits, 0xFFFFFF00 + 0x200 wraps to 0x100, so a host that adds them without widening
    // would see an end near the package's start.
    offset = kWrappingOffset;
    length = kWrappingLength;
  }
  Report request = CommandAnswer(CMD_OTA_POLL);
  PutLe32(request, kRequestSequencePos, nextSequence_++);
  PutLe32(request, kRequestOffsetPos, offset);
  PutLe32(request, kRequestLengthPos, length);
  afterBadRequest_ = true;
  idleGiven_ = 0;
  ++records_.counters.dataRequests;
  ++records_.counters.badRequests;
  return request;
}

void OtaPull::FrameAfterBadRequest() {
  records_.Violate(ViolationKind::kAnsweredBadRequest,
                   "frame sent after request " + Number(nextSequence_ - 1));
}

void OtaPull::AnswerFrame(const Report& frame) {
  ++framesGot_;
  if (framesGot_ == 1) {
    answerCrc_ = GetLe32(frame, kAnswerCrcPos);
    answerSequence_ = GetLe32(frame, kAnswerSequencePos);
    const std::size_t count = std::min<std::size_t>(kFirstFrameData, length_);
    const auto data = frame.begin() + kFirstAnswerDataPos;
    answer_.insert(answer_.end(), data, data + static_cast<std::ptrdiff_t>(count));
  } else {
    // For a piece of 100 bytes the first frame gives 56 and the second 44; what follows them in
    // that frame must be zero. Nonzero padding is recorded but does not reject the piece.
    const std::size_t count = std::min<std::size_t>(kFrameData, length_ - answer_.size());
    const auto data = frame.begin() + kAnswerDataPos;
    const auto dataEnd = data + static_cast<std::ptrdiff_t>(count);
    answer_.insert(answer_.end(), data, dataEnd);
    if (std::any_of(dataEnd, frame.end(), [](std::uint8_t b) { return b != 0; })) {
      records_.Violate(ViolationKind::kNonZeroPadding, "answer to request " + Number(sequence_));
    }
  }
  if (framesGot_ == framesDue_) FinishAnswer();
}

void OtaPull::FinishAnswer() {
  awaiting_ = false;
  if (AnswerMatches()) {
    Accept();
  } else {
    Reject();
  }
}

bool OtaPull::AnswerMatches() {
  if (answerSequence_ != sequence_) {
    records_.Violate(
        ViolationKind::kBadSequence,
        "answer to request " + Number(sequence_) + " carries sequence " + Number(answerSequence_));
    return false;
  }
  const std::uint32_t crc = Crc32(answer_);
  if (crc != answerCrc_) {
    records_.Violate(ViolationKind::kBadCrc, "answer to request " + Number(sequence_) +
                                                 " carries CRC " + Number(answerCrc_) +
                                                 ", its bytes give " + Number(crc));
    return false;
  }
  return true;
}

void OtaPull::Accept() {
  Region& region = regions_[region_];
  if (region_ == 0) {
    std::copy(answer_.begin(), answer_.end(), header_.begin() + region.pulled);
  }
  // A piece that would pass the cap is left out whole, so descriptor_ no longer matches the
  // region's size and Finish does not read a version from it.
  if (region.isDescriptor && descriptor_.size() + answer_.size() <= kMaxDescriptor) {
    descriptor_.append(answer_.begin(), answer_.end());
  }
  region.crc = Crc32(answer_, region.crc);
  region.pulled += length_;
  outcome_.bytesReceived += length_;
  ++records_.counters.piecesAccepted;
  repeats_ = 0;
  // This must stay last: HeaderArrived appends to regions_, which can move its elements and leave
  // `region` dangling.
  if (region_ == 0 && region.pulled == region.size) HeaderArrived();
}

void OtaPull::Reject() {
  ++records_.counters.piecesRejected;
  // The fourth rejection in a row ends the transfer, after three repeats of the piece; Accept sets
  // the count back to zero.
  if (++repeats_ > kMaxRepeats) Finish();
}

void OtaPull::HeaderArrived() {
  parsed_ = ParseHeader(header_);
  if (!parsed_) {
    Finish();
    return;
  }
  for (const PackageEntry& entry : parsed_->entries) {
    regions_.push_back({entry.offset, entry.size, 0, 0, entry.name == kDescriptorName});
  }
  outcome_.entryCount = static_cast<std::uint32_t>(parsed_->entries.size());
  badRequestDue_ = true;
}

void OtaPull::Finish() {
  finished_ = true;
  awaiting_ = false;
  outcome_.finished = true;
  if (parsed_) {
    outcome_.headerCrcOk = ComputedHeaderCrc(header_) == parsed_->headerCrc;
    outcome_.entriesOk = 0;
    bool descriptorWhole = false;
    for (std::size_t i = 0; i < parsed_->entries.size(); ++i) {
      // Region 0 is the header, so entry i is region i + 1. An entry of size 0 counts as whole,
      // and its running CRC is still 0.
      const Region& region = regions_[i + 1];
      const bool whole = region.pulled == region.size;
      if (whole && region.crc == parsed_->entries[i].crc) ++outcome_.entriesOk;
      if (region.isDescriptor && whole) descriptorWhole = descriptor_.size() == region.size;
    }
    const auto version = descriptorWhole ? VersionCode(descriptor_) : std::nullopt;
    outcome_.versionFound = version.has_value();
    outcome_.versionCode = version.value_or(0);
  }
  const bool success = outcome_.Intact() && !failCompletion_;
  outcome_.status = success ? 0 : 1;
  if (success) installed_ = outcome_.versionCode;
}

Report OtaPull::Completion() {
  Report answer = CommandAnswer(CMD_ENTER_OTA);
  answer[kCompletionStatusPos] = outcome_.status;
  ++records_.counters.completions;
  return answer;
}

}  // namespace torva::emu
