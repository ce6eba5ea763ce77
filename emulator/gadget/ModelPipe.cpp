/*
 * Checks the handle on each request: a stale one is closed, and the device's current path, if it
 * has one, is opened instead.
 */
#include "ModelPipe.h"

namespace torva::emu {

ModelPipe::~ModelPipe() {
  if (handle_ != kInvalidHandle) bus_.Close(handle_);
}

HidHandle ModelPipe::Handle() {
  if (handle_ != kInvalidHandle) {
    if (bus_.StateOf(handle_) == EmulatedBus::HandleState::kLive) return handle_;
    bus_.Close(handle_);
    handle_ = kInvalidHandle;
  }
  const std::string path = bus_.Device(device_).Path();
  if (!path.empty()) handle_ = bus_.Open(path);
  return handle_;
}

}  // namespace torva::emu
