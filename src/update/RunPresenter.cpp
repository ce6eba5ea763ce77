#include "update/RunPresenter.h"

#include <algorithm>

#include "face/VersionText.h"

namespace torva {
namespace {

constexpr int kStageOneStep = 1;

}  // namespace

int TransferProgress(std::uint32_t offset, std::uint32_t packageLength) {
  constexpr double kStageTwoSpan = kBarHigh - kBarStageOneEnd;
  return kBarStageOneEnd + static_cast<int>(static_cast<double>(offset) /
                                            static_cast<double>(packageLength) * kStageTwoSpan);
}

std::pair<int, int> StageBarSpan(std::optional<UpdateStage> stage, int low, int high) {
  if (!stage) return {low, high};
  if (*stage == UpdateStage::kMicrocontroller) return {low, kBarStageOneEnd};
  return {kBarStageOneEnd, high};
}

double StageFraction(std::optional<UpdateStage> stage, int position, int low, int high) {
  const auto [from, to] = StageBarSpan(stage, low, high);
  const int done = std::clamp(position - from, 0, std::max(to - from, 0));
  return to > from ? static_cast<double>(done) / (to - from) : 0.0;
}

void RunPresenter::StageOneBegins() {
  m_window.SetProgressRange(kBarLow, kBarHigh);
  m_window.SetProgressStep(kStageOneStep);
  m_window.SetProgressPos(kBarLow);
}

void RunPresenter::PageDone(std::uint64_t bytesDone, std::uint64_t totalBytes) {
  m_events.Progress(UpdateStage::kMicrocontroller, bytesDone, totalBytes);
  m_window.StepProgress();
}

void RunPresenter::PieceServed(std::uint32_t offset, std::uint32_t length,
                               std::uint32_t packageLength) {
  m_events.Progress(UpdateStage::kSocPackage, std::uint64_t{offset} + length, packageLength);
  m_window.SetProgressPos(TransferProgress(offset, packageLength));
}

bool RunPresenter::BarMoved() {
  return m_window.GetProgressPos() != kBarLow;
}

void RunPresenter::BarFull() {
  m_window.SetProgressPos(kBarHigh);
}

void RunPresenter::ShowDeviceVersions(std::uint32_t mVersion, std::uint32_t sVersion) {
  m_window.SetFieldText(IDC_DEVICE_VERSION, FormatVersionText(mVersion, sVersion));
}

}  // namespace torva
