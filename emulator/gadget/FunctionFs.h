#pragma once

#include <cstdint>
#include <span>

namespace torva::emu {

// The files of one FunctionFS function: ep0, and the endpoint files ep1 (interrupt IN) and
// ep2 (interrupt OUT) that appear once the descriptors have been written to ep0. The
// kernel's own file in the gadget, a recording fake in the tests.
enum class FfsFile : std::uint8_t { kEp0, kIn, kOut };

class FunctionFs {
 public:
  virtual ~FunctionFs() = default;
  // What read(2) and write(2) on the file return: a count of bytes, or -errno. A call that
  // Wake interrupted returns -EINTR.
  virtual long Read(FfsFile file, std::span<std::uint8_t> bytes) = 0;
  virtual long Write(FfsFile file, std::span<const std::uint8_t> bytes) = 0;
  // Opens ep1 and ep2; false when they are not there.
  virtual bool OpenEndpoints() = 0;
  // Interrupts every call that is waiting, so that threads can see they are to stop.
  virtual void Wake() = 0;
};

}  // namespace torva::emu
