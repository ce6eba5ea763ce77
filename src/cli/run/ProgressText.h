#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/run/RunEvents.h"

namespace torva::cli {

// The pace of a transfer, as far as it can be told yet.
struct TransferPace {
  double bytesPerSecond = 0.0;
  double secondsLeft = 0.0;
};

// The bar's cells: `width` characters, '#' for the part done, blanks for the rest; fractions
// outside 0..1 fill none or all of it.
std::string BarCells(double fraction, int width);

// Sizes and rates in decimal units: "512 B", "13.3 kB", "1.85 MB", "152 kB/s".
std::string FormatBytes(std::uint64_t bytes);
std::string FormatRate(double bytesPerSecond);
// "7 s left", "1:05 left".
std::string FormatTimeLeft(double seconds);

// The bar's name for a stage: "Microcontroller", "SoC package"; "Progress" outside a stage.
const char* StageLabel(Stage stage);
// `text` with blanks after it up to `width` characters, for a column; a longer text stays
// whole.
std::string Padded(std::string text, std::size_t width);
// A labelled line: "Log: /path/update.log".
std::string Labelled(const std::string& label, const std::string& text);
// A field's new text as a line: "Device version: M:V1.15  S:V1.23".
std::string FieldLine(Field field, const std::string& text);
// A message box's text on one line: its line breaks become blanks.
std::string OneLine(std::string text);
// A message box as one line, its caption first: "Error: Checksum error!"; line breaks in the
// text become blanks.
std::string MessageLine(const std::string& caption, const std::string& text);
// What the stage has done so far: "page 26 of 64" for the microcontroller; the bytes served,
// and with a pace the rate and the time left, for the SoC package; nothing outside a stage.
std::string ProgressDetail(const ProgressReport& progress, const std::optional<TransferPace>& pace);

}  // namespace torva::cli
