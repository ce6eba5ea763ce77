#pragma once

#include <optional>
#include <string_view>

#include "cli/RunEvents.h"

namespace torva::cli {

// The names the JSON output gives the run's enumerations, in both directions: one program
// writes them (JsonReporter) and another reads them back (torva-update --all reads those of
// its children).
std::string_view FieldName(Field field);
std::string_view StageName(Stage stage);
std::string_view IconName(MessageIcon icon);
std::string_view ModeName(bool otaMode);

std::optional<Field> FieldNamed(std::string_view name);
std::optional<Stage> StageNamed(std::string_view name);
std::optional<MessageIcon> IconNamed(std::string_view name);
std::optional<bool> OtaModeNamed(std::string_view name);

}  // namespace torva::cli
