#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/Framing.h"
#include "device/HidPort.h"

namespace torva::emutest {

// Frames as a host builds them.
Report Command(std::uint8_t opcode);
Report PageCommand(std::uint8_t opcode, std::uint32_t address, std::uint8_t parameter);
Report DataFrame(std::span<const std::uint8_t> bytes);
Report Offer(std::uint32_t packageVersion);

// A deterministic 32 KiB image that is not all one value.
std::vector<std::uint8_t> TestImage();

// A small package in the SoC vendor's layout: header, ota.xml naming `versionCode`, and two
// firmware entries of odd sizes.
std::vector<std::uint8_t> TestPackage(std::uint32_t versionCode);

// A host talking to one open device over a HidPort.
class ScriptedHost {
 public:
  ScriptedHost(HidPort& port, HidHandle handle) : port_(port), handle_(handle) {}

  // Control exchange: send, then read the current report.
  std::optional<Report> Control(const Report& frame);
  // Stream exchange: write; read the queued answer when `read` is set.
  std::optional<Report> Stream(const Report& frame, bool read = true);
  bool StreamSend(const Report& frame);

  // Stage one as the updater runs it, reading each page's checksum. Stops at the first
  // failed call and returns false; `checksums` receives the answers in page-visit order.
  bool ProgramImage(std::span<const std::uint8_t> image,
                    std::vector<std::uint32_t>* checksums = nullptr);

  // One data request's answer frames, in the layout the host must send.
  static std::vector<Report> AnswerFrames(std::span<const std::uint8_t> package,
                                          std::uint32_t sequence, std::uint32_t offset,
                                          std::uint32_t length);

  struct Request {
    std::uint32_t sequence;
    std::uint32_t offset;
    std::uint32_t length;
  };
  // Lets a test spoil a request's frames before they go out.
  using Tamper = std::function<void(const Request&, std::vector<Report>&)>;
  struct ServeResult {
    std::optional<std::uint8_t> completion;  // the status, when the device reported one
    std::vector<Request> requests;           // requests seen, refused ones included
    std::uint32_t idleAnswers = 0;
  };
  // Serves the package as stage two does: polls, refuses requests it must refuse, answers the
  // rest. Stops at completion, at a failed call, or after `maxPolls` polls.
  ServeResult Serve(std::span<const std::uint8_t> package, const Tamper& tamper = {},
                    std::uint32_t maxPolls = 100000);

 private:
  HidPort& port_;
  HidHandle handle_;
};

}  // namespace torva::emutest
