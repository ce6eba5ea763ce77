#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "emulator/DeviceConfig.h"
#include "fakes/RecordingWindow.h"

namespace torva::soak {

// The one fault a soak run meets.
struct Fault {
  enum class Kind : std::uint8_t {
    kNone,
    kUnplug,            // the device leaves at one of its calls
    kSilentRead,        // one read is never answered; its time limit ends it
    kDroppedAnswer,     // one read fails at once
    kFailedCompletion,  // the SoC reports the transfer with status 1
    kBadRequest,        // one data request the host must refuse
    kLateReattach,      // the device comes back in OTA mode late, though within the limit
  };
  Kind kind = Kind::kNone;
  // kUnplug: the call; kSilentRead, kDroppedAnswer: the read; both counted from the press of
  // Update (stage one, the OTA-mode identification, then stage two).
  std::uint64_t at = 0;
  bool inStageOne = false;
  // The fault falls on the read of the completion, the last call of all: the SoC has taken
  // the package and runs it by then, though the host never hears so.
  bool onCompletionRead = false;
  emu::BadRequest badRequest = emu::BadRequest::kNone;
  std::chrono::milliseconds reattachDelay{0};

  std::string Describe() const;
};

inline constexpr int kFaultKinds = 7;
const char* KindName(Fault::Kind kind);

// The calls of a whole update from the press of Update, as a run without a fault made them.
struct CallCounts {
  std::uint64_t stageOneCalls = 0;
  std::uint64_t stageOneReads = 0;
  std::uint64_t identificationCalls = 0;
  std::uint64_t identificationReads = 0;
  std::uint64_t stageTwoCalls = 0;
  std::uint64_t stageTwoReads = 0;
};

// One of the seven kinds, each as likely; a numbered fault falls on a call or read of
// either stage, each stage as likely.
Fault DrawFault(std::mt19937_64& random, const CallCounts& counts);

// Sets the fault's switches on the device's faults, from the press of Update on.
void ApplyFault(const Fault& fault, emu::Faults& faults);

// What the user must see at the end of a run with `fault`.
struct Expected {
  testing::MessageBoxRecord box;
  bool updated = false;       // the update went through, as the user is told
  bool socUpdated = false;    // the SoC runs the new firmware
  bool deviceLeaves = false;  // the device is gone at the end
};
Expected ExpectedOutcome(const Fault& fault);

}  // namespace torva::soak
