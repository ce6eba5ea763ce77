#pragma once

#include <pthread.h>

#include <array>
#include <mutex>
#include <set>
#include <string>

#include "FunctionFs.h"

namespace torva::emu {

// The files of a FunctionFS mount. Wake interrupts a waiting call with a signal, the one way
// into a read or write that FunctionFS holds until the host acts.
class FunctionFsDir final : public FunctionFs {
 public:
  // Opens ep0 in the mount at `dir`; an empty result, or why it failed.
  std::string Open(const std::string& dir);
  ~FunctionFsDir() override;

  long Read(FfsFile file, std::span<std::uint8_t> bytes) override;
  long Write(FfsFile file, std::span<const std::uint8_t> bytes) override;
  bool OpenEndpoints() override;
  void Wake() override;
  // Closes the files: FunctionFS then takes the function as gone.
  void Close();

 private:
  // Registers the calling thread as inside a call on the files while it lives.
  class InCall;

  std::string dir_;
  std::array<int, 3> fds_{-1, -1, -1};  // ep0, ep1 (IN), ep2 (OUT)
  std::mutex mutex_;
  std::set<pthread_t> callers_;
};

}  // namespace torva::emu
