#pragma once

#include <cstdint>
#include <vector>

#include "SoakFault.h"
#include "emulator/DeviceRecords.h"
#include "fakes/RecordingWindow.h"

namespace torva::soak {

// What one whole update left behind.
struct RunResult {
  bool reachedEnd = false;  // a message came and the worker finished within the guard
  std::vector<testing::MessageBoxRecord> boxes;
  bool threadLeftRunning = false;  // the shutdown had to leave a loop running
  bool deviceReleased = false;     // the engine holds no device handle at the end
  bool deviceAttached = false;
  bool flashIsImage = false;
  std::uint32_t sVersion = 0;
  emu::TransferOutcome transfer;
  std::vector<emu::Violation> violations;
  emu::Counters counters;  // calls since the press of Update
  CallCounts calls;        // as this run made them (whole only in a run without a fault)
};

// One whole update, with one fault, on a fresh emulated bus and a fresh engine that runs
// its own loops: identification, a press of Update, stage one, the re-attach, stage two.
// The calling thread is the UI thread: it carries out the removal notices. Everything the
// run made is gone again when it returns.
RunResult RunWholeUpdate(const Fault& fault);

}  // namespace torva::soak
