#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzedPort.h"
#include "fakes/RecordingWindow.h"
#include "fakes/VirtualClock.h"
#include "payload/McuImage.h"

namespace torva::fuzz {

// What the device knew when stage one began.
struct StageOneStart {
  std::uint32_t mVersion = 0;  // as identification left it
  std::uint32_t sVersion = 0;
  std::uint32_t packageVersion = 0;
  bool force = false;
  int progress = 0;  // the bar before the run
  Report outReport{};
};

// Stage one's rules, held against every call and pause: first reads that throw away what is
// queued (until one fails, 65 at most), then the version read (passing over up to 65 answers
// without the flash id 0x011F: a 66th fails the read), then the image
// only when the device is behind or forced (page 16 erased and sent first, then every other
// page erased, sent in its eight chunks with a 1 ms pause after each, committed and flashed,
// then page 16 in full, the version read again and, unless it answers another version than
// the image's, the hand-over), the hand-over alone when
// only the SoC is behind, and nothing when both are up to date. Each frame carries exactly
// its command word, page fields or image chunk, the other bytes as the last frame left
// them. A page passes only on a checksum read now that matches the table; no frame goes out
// once the run has gone on longer than a device that answers takes over the image; the first
// failed send, a send left unmade at that time, or a page that does not pass, ends the run
// with its message, and the stage-two flag, version, bar, field and Update button end as that
// ending calls for.
class StageOneChecker final : public DeviceWatcher {
 public:
  // `clock` is the stage's, read by the checker without moving it; the run's time counts from
  // now.
  StageOneChecker(const McuImage& image, const StageOneStart& start,
                  const testing::VirtualClock& clock);

  void Sent(Exchange exchange, const Report& frame, bool ok) override;
  void Answered(Exchange exchange, std::span<const std::uint8_t> report, bool ok) override;
  void Slept(std::uint32_t ms);

  // Not const: a send left unmade once the run's time was up ends the run here.
  void CheckEnd(const testing::RecordingWindow& window, bool stageTwoPending,
                std::uint32_t mVersion);

 private:
  struct Step {
    enum class Kind { kCommand, kPageCommand, kChunk, kRead, kPause } kind;
    std::uint8_t opcode = 0;
    int page = 0;
    int chunk = 0;
    std::uint8_t byte9 = 0;
    const char* failureText = nullptr;
    enum class Read { kNone, kFirstVersion, kFinalVersion, kChecksum } read = Read::kNone;
  };

  void Decide();
  void AddPage(int page, bool first, bool last);
  void AddHandOver(bool pendingEvenIfNotSent);
  const Step& Due(Step::Kind kind, const char* what);
  Report ExpectedFrame(const Step& step) const;
  void End(const char* text, const char* caption, unsigned type);

  // True while the reads before the first frame throw queued answers away.
  bool Discarding(bool ok);
  // True when a version answer without the flash id is passed over and read again.
  bool PassedOver(const Step& step, std::span<const std::uint8_t> report, bool& ok);
  double RunMs() const { return m_clock.ElapsedMs() - m_startMs; }
  // Ends the run at the send due when the run's time was up and the engine made it no more.
  void EndAtTimeUp();

  const McuImage& m_image;
  const StageOneStart m_start;
  const testing::VirtualClock& m_clock;
  const double m_startMs;
  int m_discarded = 0;
  bool m_discarding = true;
  int m_passedOver = 0;
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  Report m_frame;
  bool m_ended = false;
  bool m_decided = false;
  bool m_refused = false;
  bool m_finalVersionRead = false;
  bool m_pendingEvenIfNotSent = false;
  bool m_pending = false;
  std::uint32_t m_mVersion;
  int m_verified = 0;
  testing::MessageBoxRecord m_box;
};

}  // namespace torva::fuzz
