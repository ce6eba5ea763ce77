#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BusServer.h"
#include "Options.h"
#include "ReplayBus.h"

namespace {

constexpr std::uint16_t kForeignVendor = 0x046D;
constexpr std::uint16_t kForeignProduct = 0xC31C;
constexpr const char* kListening = "torva-device-emu: listening on %s\n";
constexpr const char* kError = "torva-device-emu: %s\n";
constexpr const char* kNoSerialWord = "none";

// The device plugged `index`-th at start: the options' device, with its own serial number.
torva::emu::DeviceConfig DeviceAtStart(const torva::emu::Options& options, std::size_t index) {
  torva::emu::DeviceConfig config = options.device;
  if (index < options.serialNumbers.size() && options.serialNumbers[index] != kNoSerialWord) {
    config.serialNumber = options.serialNumbers[index];
  }
  return config;
}

constexpr const char* kCannotRead = "cannot read the capture ";

// The replay's device, from the capture at `path`; nullptr with the reason on stderr.
std::unique_ptr<torva::emu::ReplayBus> LoadReplay(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  std::string error = kCannotRead + path;
  const auto script = in ? torva::emu::ReadCaptureScript(bytes, error) : std::nullopt;
  if (!script) {
    std::fprintf(stderr, kError, error.c_str());
    return nullptr;
  }
  return std::make_unique<torva::emu::ReplayBus>(
      *script, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torva::emu;
  Options options;
  const std::string error = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, kError, error.c_str());
    return 2;
  }

  // Stop signals are taken by sigwait below; the socket file goes with the process.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // A replay serves the captured device alone.
  static std::unique_ptr<ReplayBus> replay;
  if (!options.replayPath.empty()) {
    replay = LoadReplay(options.replayPath);
    if (!replay) return 2;
  }

  static EmulatedBus bus;
  bus.SetReattachDelay(std::chrono::milliseconds(options.reattachDelayMs));
  const DeviceId first = replay ? 0 : bus.Plug(DeviceAtStart(options, 0));
  for (std::uint32_t i = 1; i < options.devices; ++i) bus.Plug(DeviceAtStart(options, i));
  if (options.foreign && !replay) bus.PlugForeign(kForeignVendor, kForeignProduct);

  static BusServer server =
      replay ? BusServer(*replay, options.limits) : BusServer(bus, options.limits);
  std::string address = options.socketPath;
  const std::string failure = options.tcpAddress.empty()
                                  ? server.Listen(options.socketPath)
                                  : server.ListenTcp(options.tcpAddress, address);
  if (!failure.empty()) {
    std::fprintf(stderr, kError, failure.c_str());
    return 1;
  }
  std::unique_ptr<GadgetFrontEnd> gadget;
  if (!options.gadget.name.empty()) {
    // The gadget is the first device: its --serial is the gadget's (none: without one).
    if (!options.serialNumbers.empty()) {
      options.gadget.serialNumber = DeviceAtStart(options, 0).serialNumber;
    }
    std::string gadgetError;
    gadget = StartGadget(options.gadget, bus, first, gadgetError);
    if (!gadget) {
      std::fprintf(stderr, kError, gadgetError.c_str());
      if (!options.socketPath.empty()) unlink(options.socketPath.c_str());
      return 1;
    }
  }
  // The first line names the address, so that a harness that asked for port 0 learns it.
  std::printf(kListening, address.c_str());
  std::fflush(stdout);
  std::thread([] { server.Run(); }).detach();

  int received = 0;
  sigwait(&stops, &received);
  // The gadget leaves its controller and configfs before the process goes.
  gadget.reset();
  if (!options.socketPath.empty()) unlink(options.socketPath.c_str());
  // Connection threads may be inside the bus; leave without running destructors under them.
  std::fflush(stdout);
  _exit(0);
}
