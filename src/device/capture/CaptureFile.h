#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/HidPort.h"

namespace torva::capture {

// The environment variable that has the dialogs, which take no command line, capture.
inline constexpr const char* kCaptureVariable = "TORVA_CAPTURE";

// What a front end is told when the capture cannot be made, once, with the file's name in it.
using CaptureMessage = std::function<void(const std::string&)>;

// `inner` with every transfer captured to the file at `path`, emptied first. The file is
// opened as update.log is: only a regular file, never through a link, and never waiting on a
// FIFO or a device. When it cannot be opened or written the port goes on without it and
// `say` is told once. `inner` must outlive the port.
std::unique_ptr<HidPort> MakeCapturePort(HidPort& inner, const std::string& path,
                                         CaptureMessage say);

// For the dialogs, which have no console of their own: the message on stderr, a line.
void SayOnStandardError(const std::string& text);

// The capture TORVA_CAPTURE asks for; nullptr when it is unset or empty.
std::unique_ptr<HidPort> CaptureFromEnvironment(HidPort& inner, CaptureMessage say);

}  // namespace torva::capture
