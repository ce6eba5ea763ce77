/*
 * Refuses every gadget: whatever the arguments, the caller gets nullptr and a fixed error text.
 */
#include "GadgetFrontEnd.h"

namespace torva::emu {

std::unique_ptr<GadgetFrontEnd> StartGadget(const GadgetOptions&, EmulatedBus&, DeviceId,
                                            std::string& error) {
  error = "--gadget needs Linux (configfs USB gadgets and FunctionFS)";
  return nullptr;
}

}  // namespace torva::emu
