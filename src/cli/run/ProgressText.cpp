#include "cli/run/ProgressText.h"

#include <algorithm>
#include <cmath>

#include "payload/McuImage.h"

namespace torva::cli {
namespace {

constexpr char kMicrocontrollerLabel[] = "Microcontroller";
constexpr char kSocPackageLabel[] = "SoC package";
constexpr char kNoStageLabel[] = "Progress";
constexpr char kFileVersionLabel[] = "File version";
constexpr char kDeviceLabel[] = "Device";
constexpr char kDeviceVersionLabel[] = "Device version";
constexpr char kLabelSeparator[] = ": ";
constexpr char kPageWord[] = "page ";
constexpr char kOfWord[] = " of ";
constexpr char kByteUnit[] = " B";
constexpr char kKiloUnit[] = " kB";
constexpr char kMegaUnit[] = " MB";
constexpr char kPerSecond[] = "/s";
constexpr char kSecondsLeft[] = " s left";
constexpr char kLeft[] = " left";
constexpr char kDetailSeparator[] = ", ";

constexpr double kKilo = 1000.0;
constexpr double kMega = 1000.0 * 1000.0;
constexpr std::uint64_t kPageSize = kMcuImageSize / kMcuPageCount;

// `value` with `decimals` digits after the point, rounded; no locale gets a say.
std::string Decimal(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Rounded once, as a scaled integer, so a carry reaches the whole part: 1.999 with 2 decimals
  // gives 200 and reads 2.00. The value must not be negative, or the remainder would bring a sign
  // of its own.
  const auto scaled = static_cast<long long>(std::llround(value * scale));
  const auto whole = scaled / static_cast<long long>(scale);
  std::string text = std::to_string(whole);
  if (decimals == 0) return text;
  std::string fraction = std::to_string(scaled % static_cast<long long>(scale));
  // The remainder has lost its leading zeros: 1.05 gives 105 and remainder 5, and the zero put
  // back makes it 05.
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return text + "." + fraction;
}

// Three significant digits at most, as a person reads a size at a glance.
std::string Scaled(double value, const char* unit) {
  // So 152 gets no decimals, 13.3 gets one and 1.85 gets two.
  const int decimals = value >= 100.0 ? 0 : value >= 10.0 ? 1 : 2;
  return Decimal(value, decimals) + unit;
}

}  // namespace

std::string BarCells(double fraction, int width) {
  // NaN would pass through clamp unchanged, and converting it to int is undefined, so a fraction
  // that is not finite counts as 0.
  const double clamped = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  // Cut, not rounded: 0.99 of 20 cells is 19.8 and fills 19, so the last cell waits for the end.
  // The width must not be negative.
  const int filled = static_cast<int>(clamped * width);
  return std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), ' ');
}

std::string FormatBytes(std::uint64_t bytes) {
  const auto value = static_cast<double>(bytes);
  if (value < kKilo) return std::to_string(bytes) + kByteUnit;
  if (value < kMega) return Scaled(value / kKilo, kKiloUnit);
  return Scaled(value / kMega, kMegaUnit);
}

std::string FormatRate(double bytesPerSecond) {
  // A negative rate becomes 0 before the cast, because converting it to an unsigned type is
  // undefined.
  return FormatBytes(static_cast<std::uint64_t>(std::max(0.0, bytesPerSecond))) + kPerSecond;
}

std::string FormatTimeLeft(double seconds) {
  // Rounding comes before the split into minutes, so 59.6 becomes 60 and reads "1:00 left", not
  // "60 s left".
  const long long whole = std::llround(std::max(0.0, seconds));
  if (whole < 60) return std::to_string(whole) + kSecondsLeft;
  const std::string secondsPart = std::to_string(whole % 60);
  return std::to_string(whole / 60) + ":" + (secondsPart.size() == 1 ? "0" : "") + secondsPart +
         kLeft;
}

const char* StageLabel(Stage stage) {
  if (!stage) return kNoStageLabel;
  return *stage == UpdateStage::kMicrocontroller ? kMicrocontrollerLabel : kSocPackageLabel;
}

std::string ProgressDetail(const ProgressReport& progress,
                           const std::optional<TransferPace>& pace) {
  if (progress.stage == std::nullopt) return std::string();
  if (progress.stage == UpdateStage::kMicrocontroller) {
    return kPageWord + std::to_string(progress.bytes / kPageSize) + kOfWord +
           std::to_string(progress.totalBytes / kPageSize);
  }
  std::string detail = FormatBytes(progress.bytes) + kOfWord + FormatBytes(progress.totalBytes);
  if (pace) {
    detail += kDetailSeparator + FormatRate(pace->bytesPerSecond) + kDetailSeparator +
              FormatTimeLeft(pace->secondsLeft);
  }
  return detail;
}

namespace {

const char* FieldLabel(Field field) {
  switch (field) {
    case Field::kFileVersion:
      return kFileVersionLabel;
    case Field::kDevice:
      return kDeviceLabel;
    case Field::kDeviceVersion:
      return kDeviceVersionLabel;
  }
  return "";
}

}  // namespace

std::string Padded(std::string text, std::size_t width) {
  // resize would cut a longer text, hence the larger of the two sizes. The width counts bytes, so
  // a multi-byte character takes more than one.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

std::string Labelled(const std::string& label, const std::string& text) {
  return label + kLabelSeparator + text;
}

std::string FieldLine(Field field, const std::string& text) {
  return Labelled(FieldLabel(field), text);
}

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string MessageLine(const std::string& caption, const std::string& text) {
  // Joined before OneLine runs, so line breaks in the caption become blanks too.
  return OneLine(Labelled(caption, text));
}

}  // namespace torva::cli
