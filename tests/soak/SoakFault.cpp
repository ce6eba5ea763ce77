/*
 * Draws a random fault for a soak run, sets it on the emulated device and predicts what the run
 * must end with. The same Fault goes to ApplyFault and ExpectedOutcome, so the prediction matches
 * what was injected. Numbered faults are placed with the call counts of a run without a fault,
 * which therefore has to come first. Nothing is kept between calls except the state of the
 * caller's random generator.
 */
#include "SoakFault.h"

#include "StageOneCalls.h"
#include "face/WindowOps.h"

namespace torva::soak {
namespace {

using Kind = Fault::Kind;

// A late re-attach stays well inside the monitor loop's reconnect limit of some 60 s as the
// engine's scaled clock counts it.
constexpr int kShortestReattachMs = 100;
constexpr int kLongestReattachMs = 1000;

const testing::MessageBoxRecord kUpdatedBox{"Update OK,please plug out your device!", "Update",
                                            MB_ICONINFORMATION};
const testing::MessageBoxRecord kFailedBox{"Update failed,please plug out and try again!", "Update",
                                           MB_ICONERROR};

// Both bounds are included and low must not exceed high, so a stage's count passed as the upper
// bound must be at least 1.
std::uint64_t Uniform(std::mt19937_64& random, std::uint64_t low, std::uint64_t high) {
  return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
}

// A call or read of stage one, or of stage two (after the identification's).
void PlaceInStage(Fault& fault, std::mt19937_64& random, std::uint64_t stageOne,
                  std::uint64_t identification, std::uint64_t stageTwo) {
  // The stage is drawn before the number, so a short stage is hit as often as a long one. With
  // counts of 10, 4 and 20, stage one gives 1 to 10 and stage two 15 to 34; 11 to 14, the
  // identification, are not drawn, and 34 is the completion's read.
  fault.inStageOne = Uniform(random, 0, 1) == 0;
  const std::uint64_t last = stageOne + identification + stageTwo;
  fault.at = fault.inStageOne ? Uniform(random, 1, stageOne)
                              : stageOne + identification + Uniform(random, 1, stageTwo);
  fault.onCompletionRead = fault.at == last;
}

// An empty text means that stage one gets over the fault, so the whole update is expected to
// succeed.
Expected StageOneFailure(const std::string& text) {
  if (text.empty()) return {kUpdatedBox, true, true, false};
  return {{text, "Error", MB_OK}, false, false, false};
}

// The user is told of a failure in either case, yet the SoC runs the new firmware if only the
// completion's read was lost.
Expected StageTwoFailure(const Fault& fault, bool deviceLeaves) {
  return {kFailedBox, false, fault.onCompletionRead, deviceLeaves};
}

}  // namespace

const char* KindName(Fault::Kind kind) {
  switch (kind) {
    case Kind::kNone:
      return "no fault";
    case Kind::kUnplug:
      return "unplug at call";
    case Kind::kSilentRead:
      return "silent read";
    case Kind::kDroppedAnswer:
      return "dropped answer at read";
    case Kind::kFailedCompletion:
      return "failed completion";
    case Kind::kBadRequest:
      return "bad request";
    case Kind::kLateReattach:
      return "late re-attach";
  }
  return "?";
}

// Gives, for example, "unplug at call 34 (stage two), the completion's read"; a zero `at` marks a
// fault without a number and is left out.
std::string Fault::Describe() const {
  std::string text = KindName(kind);
  if (at != 0) text += " " + std::to_string(at) + (inStageOne ? " (stage one)" : " (stage two)");
  if (onCompletionRead) text += ", the completion's read";
  if (kind == Kind::kBadRequest) text += " " + std::to_string(static_cast<int>(badRequest));
  if (kind == Kind::kLateReattach) text += " " + std::to_string(reattachDelay.count()) + " ms";
  return text;
}

Fault DrawFault(std::mt19937_64& random, const CallCounts& counts) {
  Fault fault;
  // The cast needs the kinds numbered from 0 without gaps and kFaultKinds equal to their count; a
  // new kind must raise that constant or the last one is never drawn.
  fault.kind = static_cast<Kind>(Uniform(random, 0, kFaultKinds - 1));
  switch (fault.kind) {
    case Kind::kUnplug:
      PlaceInStage(fault, random, counts.stageOneCalls, counts.identificationCalls,
                   counts.stageTwoCalls);
      break;
    case Kind::kSilentRead:
    case Kind::kDroppedAnswer:
      PlaceInStage(fault, random, counts.stageOneReads, counts.identificationReads,
                   counts.stageTwoReads);
      break;
    case Kind::kBadRequest:
      // The bounds are tied to emu::BadRequest by value alone, so renumbering it means changing
      // them too.
      fault.badRequest = static_cast<emu::BadRequest>(Uniform(random, 1, 3));
      break;
    case Kind::kLateReattach:
      fault.reattachDelay =
          std::chrono::milliseconds(Uniform(random, kShortestReattachMs, kLongestReattachMs));
      break;
    case Kind::kNone:
    case Kind::kFailedCompletion:
      break;
  }
  return fault;
}

void ApplyFault(const Fault& fault, emu::Faults& faults) {
  switch (fault.kind) {
    case Kind::kUnplug:
      faults.unplugAtCall = fault.at;
      break;
    case Kind::kSilentRead:
      faults.silentReadAt = fault.at;
      break;
    case Kind::kDroppedAnswer:
      faults.failReadAt = fault.at;
      break;
    case Kind::kFailedCompletion:
      faults.failCompletion = true;
      break;
    case Kind::kBadRequest:
      faults.badRequest = fault.badRequest;
      break;
    case Kind::kNone:
    // The delay belongs to the bus, not to the device's faults; the run sets it there before
    // plugging the device in.
    case Kind::kLateReattach:
      break;
  }
}

Expected ExpectedOutcome(const Fault& fault) {
  switch (fault.kind) {
    case Kind::kNone:
    case Kind::kBadRequest:
    case Kind::kLateReattach:
      return {kUpdatedBox, true, true, false};
    case Kind::kFailedCompletion:
      // Unlike a lost completion read, a reported failure means the SoC does not run the new
      // firmware.
      return {kFailedBox, false, false, false};
    case Kind::kUnplug:
      if (fault.inStageOne) {
        Expected expected = StageOneFailure(MessageWhenUnplugged(fault.at));
        // The device is gone whether or not stage one got over the unplug, and the run waits for
        // its handle to be released only when this is set.
        expected.deviceLeaves = true;
        return expected;
      }
      return StageTwoFailure(fault, true);
    case Kind::kSilentRead:
    case Kind::kDroppedAnswer:
      // Here `at` counts reads alone, while for an unplug it counts sends as well, hence the
      // separate lookups.
      if (fault.inStageOne) return StageOneFailure(MessageWhenReadLost(fault.at));
      return StageTwoFailure(fault, false);
  }
  return {};
}

}  // namespace torva::soak
