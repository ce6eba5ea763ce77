#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "face/UpdateEvents.h"
#include "face/WindowOps.h"

namespace torva {

// The progress bar's layout over a whole update: stage one moves it one step per image page,
// from kBarLow to kBarStageOneEnd; stage two fills the rest, up to kBarHigh.
inline constexpr int kBarLow = 0;
inline constexpr int kBarStageOneEnd = 64;
inline constexpr int kBarHigh = 164;

// The bar position after serving a piece at `offset`: 64 + offset/length * 100, truncated
// toward zero.
int TransferProgress(std::uint32_t offset, std::uint32_t packageLength);

// The bar positions `stage` covers in a bar ranging from `low` to `high`; with no stage under
// way, the whole range.
std::pair<int, int> StageBarSpan(std::optional<UpdateStage> stage, int low, int high);
// How far `stage` is, 0 to 1, with the bar at `position` of `low`..`high`.
double StageFraction(std::optional<UpdateStage> stage, int position, int low, int high);

// What a stage tells of its progress, in one call for each fact: the presenter tells the
// front end's events first and then moves the bar and sets the fields as the dialog shows
// them, so every front end sees the same bar and the same texts.
class RunPresenter {
 public:
  RunPresenter(WindowOps& window, UpdateEvents& events) : m_window(window), m_events(events) {}

  // Stage one has read the device's version: the bar starts over for the whole update.
  void StageOneBegins();
  // Stage one has programmed and verified one more page: `bytesDone` of `totalBytes`.
  void PageDone(std::uint64_t bytesDone, std::uint64_t totalBytes);
  // Stage two has served the piece of `length` bytes at `offset`.
  void PieceServed(std::uint32_t offset, std::uint32_t length, std::uint32_t packageLength);
  // Whether the bar has moved in this run (stage one programmed the microcontroller).
  bool BarMoved();
  // The update is complete.
  void BarFull();
  // The device's versions as the device version field shows them.
  void ShowDeviceVersions(std::uint32_t mVersion, std::uint32_t sVersion);

 private:
  WindowOps& m_window;
  UpdateEvents& m_events;
};

}  // namespace torva
