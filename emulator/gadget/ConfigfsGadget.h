#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GadgetController.h"

namespace torva::emu {

// A USB gadget in configfs (usb_gadget/NAME under `configfsRoot`, /sys/kernel/config on a
// real system) with one configuration that holds the FunctionFS function "ffs.NAME".
class ConfigfsGadget final : public GadgetController {
 public:
  // `serialNumber`: the string its device descriptor names; empty for none.
  ConfigfsGadget(std::string configfsRoot, std::string name, std::string udc,
                 std::string serialNumber);
  ~ConfigfsGadget() override;
  ConfigfsGadget(const ConfigfsGadget&) = delete;
  ConfigfsGadget& operator=(const ConfigfsGadget&) = delete;

  // Makes the gadget; an empty result, or why it failed. What Make made, and only that, is
  // removed again by Remove or at the end of this object, so a gadget that someone else
  // made is used and left as it was.
  std::string Make(std::uint16_t productId);
  void Remove();

  bool Bind() override;
  bool Unbind() override;
  bool SetProduct(std::uint16_t productId) override;

 private:
  enum class Made : std::uint8_t { kDirectory, kFile, kLink };
  bool MakeDirectory(const std::string& relative);
  bool WriteAttribute(const std::string& relative, const std::string& value);
  bool Link(const std::string& target, const std::string& relative);
  std::string Path(const std::string& relative) const;

  const std::string gadgetDir_;
  const std::string name_;
  const std::string udc_;
  const std::string serialNumber_;
  std::vector<std::pair<Made, std::string>> made_;  // oldest first
};

// The first USB device controller in `udcClassDir` (/sys/class/udc), by name.
std::optional<std::string> FirstController(const std::string& udcClassDir);

}  // namespace torva::emu
