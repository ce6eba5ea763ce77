#pragma once

#include <cstdint>
#include <span>

#include "FunctionFs.h"
#include "ModelPipe.h"

namespace torva::emu {

// A control request as FunctionFS hands it over (struct usb_ctrlrequest), its interface
// number already the function's own.
struct SetupPacket {
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};

SetupPacket ParseSetup(std::span<const std::uint8_t, 8> bytes);

// The requests of the control pipe that reach the function: GET_DESCRIPTOR of the report
// descriptor, SET_IDLE, SET_REPORT (Output) as the control exchange's output report and
// GET_REPORT (Input) as its input report. Every other request is stalled.
class ControlPipe {
 public:
  ControlPipe(FunctionFs& files, EmulatedBus& bus, DeviceId device)
      : files_(files), bus_(bus), model_(bus, device) {}
  // Answers one request: its data stage, its status stage, or a stall.
  void Handle(const SetupPacket& setup);

 private:
  void SetReport(const SetupPacket& setup);
  void GetReport(const SetupPacket& setup);
  void Reply(const SetupPacket& setup, std::span<const std::uint8_t> data);
  void Acknowledge();
  void Stall(const SetupPacket& setup);

  FunctionFs& files_;
  EmulatedBus& bus_;
  ModelPipe model_;
};

}  // namespace torva::emu
