#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "FunctionFs.h"
#include "emulator/EmulatedBus.h"

namespace torva::emu {

// The emulated device behind a FunctionFS function: ep0's control requests, the interrupt
// OUT endpoint's reports into the device's stream exchange, and the device's stream reports
// out of the interrupt IN endpoint. A thread for each, since FunctionFS endpoint files
// block and cannot be polled.
class GadgetFunction {
 public:
  GadgetFunction(FunctionFs& files, EmulatedBus& bus, DeviceId device);
  ~GadgetFunction();
  GadgetFunction(const GadgetFunction&) = delete;
  GadgetFunction& operator=(const GadgetFunction&) = delete;

  // Writes the descriptors and strings to ep0, opens the endpoints and starts serving. An
  // empty result, or what failed.
  std::string Start();
  // Takes the device off the bus (the function is going away) and ends the threads.
  void Stop();

 private:
  void ServeEp0();
  void ServeOut();
  void ServeIn();
  // Waits until the device is on the bus again, or the function stops; false on stop.
  bool WaitForAttachment();
  void SendIn(std::span<const std::uint8_t> report);
  void Launch(void (GadgetFunction::*serve)());

  FunctionFs& files_;
  EmulatedBus& bus_;
  const DeviceId device_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  std::uint64_t listener_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace torva::emu
