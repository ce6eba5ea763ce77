#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "FunctionFs.h"

namespace torva::gadgettest {

using Bytes = std::vector<std::uint8_t>;

// FunctionFS as a host would drive it: the test queues what ep0 and the interrupt OUT
// endpoint hand out (events, data stages, reports), and every ep0 call and every report
// written to the interrupt IN endpoint is recorded. A read of nothing on ep0 (a stall or a
// status stage) returns at once; other reads wait until something is queued or Wake.
class FakeFunctionFs final : public emu::FunctionFs {
 public:
  struct Ep0Call {
    bool write;
    Bytes bytes;       // written
    std::size_t size;  // asked for
    bool operator==(const Ep0Call&) const = default;
  };

  long Read(emu::FfsFile file, std::span<std::uint8_t> bytes) override;
  long Write(emu::FfsFile file, std::span<const std::uint8_t> bytes) override;
  bool OpenEndpoints() override;
  void Wake() override;

  // What the host sends on the control pipe: an event, or the data stage of the request
  // queued last. The calls recorded are the function's answers: data stages read, writes,
  // reads of nothing.
  void QueueEvent(Bytes event);
  void QueueDataStage(Bytes data);
  void QueueOut(Bytes report);
  // Each waits at most a hang guard's time; true when what it waits for came.
  bool WaitForEp0Calls(std::size_t count);
  bool WaitForInReports(std::size_t count);
  std::vector<Ep0Call> Ep0Calls();
  std::vector<Bytes> InReports();
  bool EndpointsOpen();

 private:
  struct Queued {
    Bytes bytes;
    bool dataStage = false;
  };
  std::deque<Queued>& QueueOf(emu::FfsFile file);
  void Queue(emu::FfsFile file, Queued queued);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> ep0_, out_;
  std::vector<Ep0Call> ep0Calls_;
  std::vector<Bytes> in_;
  bool endpointsOpen_ = false;
  bool woken_ = false;
};

// A FunctionFS event of `type`, with `setup` (8 bytes) for FUNCTIONFS_SETUP.
Bytes Event(std::uint8_t type, const Bytes& setup = Bytes(8, 0));
// The 8 bytes of a control request.
Bytes SetupBytes(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                 std::uint16_t length);

}  // namespace torva::gadgettest
