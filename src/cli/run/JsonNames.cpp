/*
 * Keeps one table for each enumeration and searches it both ways, by value when writing and by
 * name when reading, so the two directions cannot drift apart. A value without a row gives an
 * empty name, and an unknown name gives nullopt.
 */
#include "cli/run/JsonNames.h"

#include <algorithm>
#include <array>
#include <utility>

namespace torva::cli {
namespace {

// N has to match the rows: a row too few for N would leave a default value paired with an empty
// name.
template <typename Value, std::size_t N>
using Names = std::array<std::pair<Value, std::string_view>, N>;

constexpr Names<Field, 3> kFields{{{Field::kFileVersion, "file_version"},
                                   {Field::kDevice, "device"},
                                   {Field::kDeviceVersion, "device_version"}}};
// A Stage may itself be empty, and that has a name too. StageNamed("none") therefore returns a
// filled optional holding an empty Stage, while an unknown word returns an empty optional.
constexpr Names<Stage, 3> kStages{{{UpdateStage::kMicrocontroller, "microcontroller"},
                                   {UpdateStage::kSocPackage, "soc"},
                                   {std::nullopt, "none"}}};
constexpr Names<MessageIcon, 3> kIcons{{{MessageIcon::kError, "error"},
                                        {MessageIcon::kInformation, "information"},
                                        {MessageIcon::kNone, "none"}}};
// OtaModeNamed("application") gives an optional that holds false, so a caller must test for
// presence before reading the mode.
constexpr Names<bool, 2> kModes{{{false, "application"}, {true, "ota"}}};

template <typename Value, std::size_t N>
std::string_view NameOf(const Names<Value, N>& names, Value value) {
  const auto found = std::find_if(names.begin(), names.end(),
                                  [&](const auto& entry) { return entry.first == value; });
  // The view points at a string literal, so it stays valid after the call.
  return found == names.end() ? std::string_view() : found->second;
}

template <typename Value, std::size_t N>
std::optional<Value> Named(const Names<Value, N>& names, std::string_view name) {
  const auto found = std::find_if(names.begin(), names.end(),
                                  [&](const auto& entry) { return entry.second == name; });
  return found == names.end() ? std::nullopt : std::optional<Value>(found->first);
}

}  // namespace

std::string_view FieldName(Field field) {
  return NameOf(kFields, field);
}
std::string_view StageName(Stage stage) {
  return NameOf(kStages, stage);
}
std::string_view IconName(MessageIcon icon) {
  return NameOf(kIcons, icon);
}
std::string_view ModeName(bool otaMode) {
  return NameOf(kModes, otaMode);
}

std::optional<Field> FieldNamed(std::string_view name) {
  return Named(kFields, name);
}
std::optional<Stage> StageNamed(std::string_view name) {
  return Named(kStages, name);
}
std::optional<MessageIcon> IconNamed(std::string_view name) {
  return Named(kIcons, name);
}
std::optional<bool> OtaModeNamed(std::string_view name) {
  return Named(kModes, name);
}

}  // namespace torva::cli
