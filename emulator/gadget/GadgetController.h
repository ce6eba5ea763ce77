#pragma once

#include <cstdint>

namespace torva::emu {

// Where the gadget sits on the real bus: bound to its USB device controller, or not, and
// under which product id it enumerates.
class GadgetController {
 public:
  virtual ~GadgetController() = default;
  virtual bool Bind() = 0;
  virtual bool Unbind() = 0;
  // Takes effect at the next Bind.
  virtual bool SetProduct(std::uint16_t productId) = 0;
};

}  // namespace torva::emu
