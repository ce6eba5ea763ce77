#include "cli/tray/TrayDevice.h"

#include "cli/run/ProgressText.h"

namespace torva::cli {
namespace {

constexpr char kCannotStart[] = "torva-update cannot be started: ";
constexpr char kEndedWithoutOutcome[] = "torva-update ended without a result, with status ";
constexpr char kEndedOtherwise[] = "torva-update ended with status ";
constexpr char kEndedBySignal[] = "torva-update was ended by a signal";

}  // namespace

TrayDevice::TrayDevice(std::string place, RunReporter& lane)
    : place_(std::move(place)), lane_(lane) {}

void TrayDevice::FieldChanged(Field field, const std::string& text) {
  lane_.FieldChanged(field, text);
}

void TrayDevice::DeviceFound(const DeviceReport& device) {
  lane_.DeviceFound(device);
}

void TrayDevice::StageStarted(Stage stage) {
  lane_.StageStarted(stage);
}

void TrayDevice::Progress(const ProgressReport& progress) {
  lane_.Progress(progress);
}

void TrayDevice::Message(const std::string& caption, const std::string& text, MessageIcon icon) {
  reason_ = OneLine(text);
  reasonFromRun_ = true;
  lane_.Message(caption, text, icon);
}

void TrayDevice::Note(const std::string& text) {
  reason_ = text;
  reasonFromRun_ = true;
  lane_.Note(text);
}

void TrayDevice::Outcome(ExitStatus status) {
  // The first outcome stands; a later one is ignored.
  if (!outcome_) outcome_ = status;
}

void TrayDevice::ErrorLine(const std::string& text) {
  // Before any Message or Note, the latest error line wins: "a" then "b" leaves "b". After one,
  // error lines are still shown but no longer change the reason.
  if (!reasonFromRun_) reason_ = text;
  lane_.Note(text);
}

DeviceResult TrayDevice::NotStarted(const std::string& why) {
  return Failed(kCannotStart + why);
}

DeviceResult TrayDevice::Ended(std::optional<int> exitStatus) {
  if (outcome_ && exitStatus == static_cast<int>(*outcome_)) {
    if (!cause_.empty()) lane_.Cause(cause_);
    lane_.Outcome(*outcome_);
    return {place_, *outcome_, reason_, cause_};
  }
  if (!exitStatus) return Failed(kEndedBySignal);
  return Failed((outcome_ ? kEndedOtherwise : kEndedWithoutOutcome) + std::to_string(*exitStatus));
}

// The outcome carries what went wrong with the run as its cause, as the record does.
DeviceResult TrayDevice::Failed(const std::string& why) {
  lane_.Note(why);
  lane_.Cause(why);
  lane_.Outcome(kExitFailed);
  return {place_, kExitFailed, why, why};
}

}  // namespace torva::cli
