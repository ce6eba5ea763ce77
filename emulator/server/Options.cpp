#include "Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "ControlCommands.h"
#include "Settings.h"
#include "emuwire/Socket.h"

namespace torva::emu {
namespace {

constexpr const char* kBadValue = "bad value for ";
constexpr const char* kNoSocket = "one of --socket PATH and --tcp [HOST:]PORT is required";
constexpr const char* kFaultForm = "--fault takes NAME=VALUE";
constexpr const char* kGadgetNeeded = "--udc and --ffs-dir go with --gadget NAME";
constexpr const char* kOneGadgetDevice = "a gadget is one device: --devices 1 with --gadget";
constexpr const char* kReplayAlone = "a replay is the captured device alone: no --gadget or --devices";
// A day: longer is as good as none, and stays in range of a wait in milliseconds.
constexpr std::uint32_t kLongestReadDeadlineMs = 86'400'000;

using Setter = std::function<bool(Options&, const std::string&)>;

// A name that becomes one component of a configfs or sysfs path.
bool IsPathComponent(const std::string& name) {
  constexpr std::size_t kLongest = 64;
  // A slash isn't in this set, so a name can't lead into another directory. all_of is true for an
  // empty string, which is why emptiness is tested apart below.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    // isalnum is undefined for negative arguments, and a plain char above 0x7F can be negative,
    // hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
  // "." and ".." pass the character test but name the directory itself and its parent.
  return plain && !name.empty() && name.size() <= kLongest && name != "." && name != "..";
}

// The pointer to member lets one function serve both --gadget and --udc. The value is stored
// before it is judged, so a refused name is still in Options when the parse fails.
Setter PathComponent(std::string GadgetOptions::*field) {
  return [field](Options& options, const std::string& value) {
    options.gadget.*field = value;
    return IsPathComponent(value);
  };
}

// Adapts a setter that wants a number to one that is given text. Text that ParseNumber refuses
// stops at the &&, so `set` isn't called; otherwise `set` stores the number and returns whether it
// is in range.
Setter Number(std::function<bool(Options&, std::uint32_t)> set) {
  return [set](Options& options, const std::string& value) {
    const auto number = ParseNumber(value);
    return number && set(options, *number);
  };
}

const std::map<std::string, Setter>& ValueOptions() {
  static const std::map<std::string, Setter> options = {
      {"--socket",
       [](Options& o, const std::string& v) {
         o.socketPath = v;
         return !v.empty();
       }},
      {"--tcp",
       [](Options& o, const std::string& v) {
         o.tcpAddress = v;
         return emuwire::ParseListenAddress(v).has_value();
       }},
      {"--mode",
       [](Options& o, const std::string& v) {
         if (v != "app" && v != "ota") return false;
         o.device.mode = v == "app" ? DeviceMode::kApplication : DeviceMode::kOta;
         return true;
       }},
      {"--erased-config",
       [](Options& o, const std::string& v) {
         static const std::map<std::string, ErasedConfig> kinds = {
             {"app", ErasedConfig::kApplication},
             {"ota", ErasedConfig::kOta},
             {"no-version", ErasedConfig::kNoVersion}};
         const auto it = kinds.find(v);
         if (it != kinds.end()) o.device.erasedConfig = it->second;
         return it != kinds.end();
       }},
      {"--m-version", Number([](Options& o, std::uint32_t n) {
         o.device.mVersion = static_cast<std::uint16_t>(n);
         return n <= 0xFFFF;
       })},
      {"--s-version", Number([](Options& o, std::uint32_t n) {
         o.device.sVersion = n;
         return true;
       })},
      {"--piece-size", Number([](Options& o, std::uint32_t n) {
         o.device.pieceSize = n;
         return n > 0;
       })},
      {"--offers-before-accept", Number([](Options& o, std::uint32_t n) {
         o.device.offersBeforeAccept = n;
         return true;
       })},
      {"--control-time", Number([](Options& o, std::uint32_t n) {
         o.device.controlTransferMs = n;
         return n <= kLongestControlTransferMs;
       })},
      {"--devices", Number([](Options& o, std::uint32_t n) {
         o.devices = n;
         return n >= 1 && n <= kMostDevicesAtStart;
       })},
      {"--reattach-delay", Number([](Options& o, std::uint32_t n) {
         o.reattachDelayMs = n;
         return true;
       })},
      {"--read-deadline", Number([](Options& o, std::uint32_t n) {
         o.limits.readDeadline = std::chrono::milliseconds(n);
         return n >= 1 && n <= kLongestReadDeadlineMs;
       })},
      {"--control-stall", Number([](Options& o, std::uint32_t n) {
         o.device.controlReadStallMs = n;
         return true;
       })},
      {"--gadget", PathComponent(&GadgetOptions::name)},
      {"--udc", PathComponent(&GadgetOptions::udc)},
      {"--ffs-dir",
       [](Options& o, const std::string& v) {
         o.gadget.ffsDir = v;
         return !v.empty();
       }},
      {"--replay",
       [](Options& o, const std::string& v) {
         o.replayPath = v;
         return !v.empty();
       }},
  };
  return options;
}

// Splits at the first '=', so idle=3 sets the switch "idle" to "3", and a later '=' stays in the
// value. An empty result means the switch was set.
std::string ApplyFaultOption(Options& options, const std::string& value) {
  const auto equals = value.find('=');
  if (equals == std::string::npos) return kFaultForm;
  return ApplyFault(options.device.faults, value.substr(0, equals), value.substr(equals + 1));
}

// CONTROL stays on the socket or TCP, which is why a gadget still needs one of them.
std::string CheckGadget(const Options& options) {
  const GadgetOptions& gadget = options.gadget;
  if (gadget.name.empty() && (!gadget.udc.empty() || !gadget.ffsDir.empty())) return kGadgetNeeded;
  if (!gadget.name.empty() && options.devices != 1) return kOneGadgetDevice;
  if (!options.replayPath.empty() && (!gadget.name.empty() || options.devices != 1)) {
    return kReplayAlone;
  }
  return {};
}

// The command line's grammar, read by CLI11; each value is checked and set by its setter. The
// last of a repeated option wins, but for --fault, whose switches add up.
class Grammar {
 public:
  explicit Grammar(Options& options) : options_(options) {
    app_.set_help_flag("-h,--help");
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    for (const auto& [name, setter] : ValueOptions()) {
      app_.add_option_function<std::string>(name, [this, name = name, set = setter](
                                                       const std::string& value) {
        if (!set(options_, value)) throw CLI::ValidationError(kBadValue + name + ": " + value);
      });
    }
    app_.add_option_function<std::vector<std::string>>(
            "--fault",
            [this](const std::vector<std::string>& values) {
              for (const std::string& value : values) {
                const std::string error = ApplyFaultOption(options_, value);
                if (!error.empty()) throw CLI::ValidationError(error);
              }
            })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // In the order given: the first --serial is the first device's.
    app_.add_option_function<std::vector<std::string>>(
            "--serial",
            [this](const std::vector<std::string>& values) { options_.serialNumbers = values; })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app_.add_flag_callback("--no-foreign", [this] { options_.foreign = false; });
    app_.add_flag_callback("--answer-any-pipe", [this] { options_.device.answerOnAnyPipe = true; });
  }

  std::string Parse(const std::vector<std::string>& arguments) {
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // CallForHelp derives from ParseError, so its handler has to come first, or a request for help
    // would be returned as an error. The ValidationErrors thrown by the callbacks arrive in the
    // second handler.
    try {
      app_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
      // Returning here skips the transport check, which lets --help stand alone on the command
      // line.
      options_.help = true;
      return {};
    } catch (const CLI::ParseError& error) {
      return error.what();
    }
    // True when exactly one of the two is empty; with both given, or neither, the sides are equal
    // and the command line is refused.
    const bool oneTransport = options_.socketPath.empty() != options_.tcpAddress.empty();
    if (!oneTransport) return kNoSocket;
    return CheckGadget(options_);
  }

 private:
  CLI::App app_;
  Options& options_;
};

}  // namespace

std::string ParseOptions(const std::vector<std::string>& arguments, Options& options) {
  return Grammar(options).Parse(arguments);
}

std::string HelpText() {
  return std::string(
             "Usage: torva-device-emu --socket PATH | --tcp [HOST:]PORT [options]\n"
             "Serves an emulated HID bus with TORVA-LX2s on it over a Unix socket or TCP.\n"
             "Programs under test find it through TORVA_HID_EMULATOR=PATH or\n"
             "TORVA_HID_EMULATOR=tcp:HOST:PORT.\n\n"
             "Options:\n"
             "  --socket PATH            listen on a Unix socket (created for its owner only)\n"
             "  --tcp [HOST:]PORT        listen on TCP, on 127.0.0.1 unless HOST is given; port 0\n"
             "                           takes a free port, which the first line printed names\n"
             "  --serial TEXT            the USB serial number of the next device at start, one\n"
             "                           --serial for each (none: a device without one);\n"
             "                           devices without a --serial have none, a gadget\n"
             "                           without one its name\n"
             "  --devices N              how many devices to plug in at start, at places 1-1 to\n"
             "                           1-N, each with the options below (1; at most 63)\n"
             "  --mode app|ota           the device's mode at start (app)\n"
             "  --m-version V            its M version (0x0114)\n"
             "  --s-version V            its S version (0x12200)\n"
             "  --piece-size N           largest piece it asks for in OTA mode (1536)\n"
             "  --offers-before-accept N version offers it refuses first (0)\n"
             "  --control-time MS        how long each control transfer (SET_REPORT,\n"
             "                           GET_REPORT) takes; a real one takes 1 to a few (0)\n"
             "  --reattach-delay MS      time away after CMD_ENTER_OTA (0)\n"
             "  --control-stall MS       how long a silent control read takes to fail (5000)\n"
             "  --read-deadline MS       a connection holding no device open is closed after\n"
             "                           MS without a request, and any connection that stops\n"
             "                           in the middle of a message after MS (") +
         std::to_string(ConnectionLimits{}.readDeadline.count()) +
         ")\n"
         "  --fault NAME=VALUE       set a fault switch of the device; may be repeated\n"
         "  --erased-config app|ota|no-version  what a unit does when it is plugged in again\n"
         "                           in application mode after a cut left its configuration\n"
         "                           page (16) erased: answers as before (app), stays in OTA\n"
         "                           mode (ota), or fails its information request until a\n"
         "                           whole image is programmed (no-version)\n"
         "  --no-foreign             leave out the foreign HID device (vendor 0x046d)\n"
         "  --answer-any-pipe        the devices at start answer a stream report (WRITE, or\n"
         "                           interrupt OUT) to the control read too, as a firmware\n"
         "                           that treats every output report the same\n"
         "  --gadget NAME            the device is also a real USB device (Linux, as root):\n"
         "                           makes the configfs gadget NAME with a FunctionFS\n"
         "                           function, binds it to a USB device controller and\n"
         "                           removes it at the end; CONTROL stays on the socket\n"
         "  --udc NAME               that controller (the first in /sys/class/udc)\n"
         "  --ffs-dir PATH           serve the FunctionFS mount at PATH of the gadget NAME\n"
         "                           that someone else made, and leave that gadget in place\n"
         "  --replay FILE            serve the device of a capture (torva-update --capture,\n"
         "                           or usbmon) instead of the model: its answers in its\n"
         "                           order, its removals and re-attaches after its times;\n"
         "                           says on stderr the first report the host sends\n"
         "                           otherwise, or that it did as captured\n"
         "  --help                   this text\n\n"
         "Fault switches:\n" +
         kFaultHelp +
         "\nCONTROL commands (device ids as list shows them; the TORVA-LX2s at start are 1 to "
         "N):\n" +
         kControlHelp;
}

}  // namespace torva::emu
