#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device/DeviceLink.h"
#include "face/UpdateEvents.h"
#include "face/WindowOps.h"
#include "update/StageOneState.h"

namespace torva {

// How a stage ends a run and learns that it must stop (Closing: once the program shuts down a
// stage sends nothing more after the exchange in flight); the engine implements it.
class RunControl : public StopQuery {
 public:
  // Ends the run with its last message box; a failure whose `cause` is not given takes the
  // one the failed HID call left.
  virtual void EndRun(RunOutcome outcome, const char* text, const char* caption, unsigned type,
                      std::string cause = {}) = 0;

 protected:
  ~RunControl() = default;
};

// Everything a stage may touch: the link to the device, how to end the run, the window and
// the events, and the few pieces of the engine's state a stage reads or writes.
struct StageContext {
  DeviceLink link;
  RunControl& run;
  WindowOps& window;
  UpdateEvents& events;
  // Set by a press of Update that asks to program a device that is not behind.
  const std::atomic<std::uint8_t>& force;
  const std::atomic<std::uint32_t>& packageVersion;
  // Stage one raises it before the hand-over; the removal handler reads it.
  std::atomic<std::uint8_t>& stageTwoPending;
  // Withdrawn (cleared) by the removal reset; stage two stops serving then.
  const std::atomic<std::uint8_t>& startRequest;
  // The versions the device last reported, which stage one reads again after programming.
  std::atomic<std::uint32_t>& mVersion;
  std::atomic<std::uint32_t>& sVersion;
  StageOneState& stageOne;
};

}  // namespace torva
