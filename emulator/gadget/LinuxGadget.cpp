/*
 * Runs an emulated device as a USB gadget on this machine's own controller. StartGadget builds one
 * object whose Start picks the controller, prepares the configfs gadget and the FunctionFS mount,
 * then opens ep0, starts the serving threads and binds. Each step returns an error text, empty on
 * success, and the first failure ends the start. Whatever was built by then is undone by the
 * destructor.
 */
#include <cerrno>
#include <cstring>

#include "BusPresence.h"
#include "ConfigfsGadget.h"
#include "FfsMount.h"
#include "FunctionFsDir.h"
#include "GadgetFrontEnd.h"
#include "GadgetFunction.h"

namespace torva::emu {
namespace {

constexpr const char* kConfigfs = "/sys/kernel/config";
constexpr const char* kControllers = "/sys/class/udc";

// The gadget made (or taken over, with a FunctionFS mount someone else made), the function
// served and bound to the controller; taken down in the opposite order.
class LinuxGadget final : public GadgetFrontEnd {
 public:
  std::string Start(const GadgetOptions& options, EmulatedBus& bus, DeviceId device);
  ~LinuxGadget() override;

 private:
  std::string ServeFunction(const std::string& dir, EmulatedBus& bus, DeviceId device);

  std::unique_ptr<ConfigfsGadget> configfs_;
  std::unique_ptr<FfsMount> mount_;
  FunctionFsDir files_;
  std::unique_ptr<GadgetFunction> function_;
  std::unique_ptr<BusPresence> presence_;
};

std::string LinuxGadget::Start(const GadgetOptions& options, EmulatedBus& bus, DeviceId device) {
  // The result is an optional either way, and only the search can leave it empty: a name given in
  // the options is taken unchecked.
  const auto udc = options.udc.empty() ? FirstController(kControllers) : options.udc;
  if (!udc) return std::string("no USB device controller in ") + kControllers;
  configfs_ = std::make_unique<ConfigfsGadget>(kConfigfs, options.name, *udc,
                                               options.serialNumber.value_or(options.name));
  const std::uint16_t product = bus.Device(device).ProductId();
  if (!options.ffsDir.empty()) {
    // A product id takes effect at the next Bind, so it is set before ServeFunction binds.
    if (!configfs_->SetProduct(product))
      return "cannot set the product id of gadget " + options.name;
    return ServeFunction(options.ffsDir, bus, device);
  }
  if (auto error = configfs_->Make(product); !error.empty()) return error;
  mount_ = std::make_unique<FfsMount>();
  if (auto error = mount_->Mount(options.name); !error.empty()) return error;
  return ServeFunction(mount_->Dir(), bus, device);
}

// The controller takes the gadget only once its function has its descriptors.
std::string LinuxGadget::ServeFunction(const std::string& dir, EmulatedBus& bus, DeviceId device) {
  if (auto error = files_.Open(dir); !error.empty()) return error;
  function_ = std::make_unique<GadgetFunction>(files_, bus, device);
  if (auto error = function_->Start(); !error.empty()) return error;
  presence_ = std::make_unique<BusPresence>(bus, device, *configfs_);
  // A device that is off the bus now is no error: the start succeeds with the gadget unbound.
  if (bus.Device(device).Attached() && !configfs_->Bind())
    return "cannot bind the gadget to its controller: " + std::string(std::strerror(errno));
  return {};
}

LinuxGadget::~LinuxGadget() {
  presence_.reset();
  if (configfs_) configfs_->Unbind();
  // Joins the threads that read and write files_, so it comes before Close; the files in turn
  // close before their mount goes.
  function_.reset();
  files_.Close();
  mount_.reset();
  configfs_.reset();
}

}  // namespace

std::unique_ptr<GadgetFrontEnd> StartGadget(const GadgetOptions& options, EmulatedBus& bus,
                                            DeviceId device, std::string& error) {
  auto gadget = std::make_unique<LinuxGadget>();
  error = gadget->Start(options, bus, device);
  // Returning destroys the half-started gadget, so its destructor must cope with members still
  // null.
  if (!error.empty()) return nullptr;
  return gadget;
}

}  // namespace torva::emu
