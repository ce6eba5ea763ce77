#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torva::emu {

// What the device shows a USB host: one HID interface with a vendor report descriptor, an
// interrupt IN and an interrupt OUT endpoint. Reports carry no report id.
inline constexpr std::size_t kUsbOutputReportSize = 64;  // both pipes
inline constexpr std::size_t kUsbInputReportSize = 32;   // GET_REPORT and interrupt IN

// The report descriptor that GET_DESCRIPTOR (report) answers.
std::span<const std::uint8_t> ReportDescriptor();

// The blocks written to a FunctionFS ep0 before anything else: the interface, HID class
// and endpoint descriptors for full and high speed, then the interface's string.
std::vector<std::uint8_t> FunctionFsDescriptors();
std::vector<std::uint8_t> FunctionFsStrings();

}  // namespace torva::emu
