#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console/TextLines.h"

namespace torva::cli::testing {

// The JSON objects of a run's output, one a line.
inline std::vector<nlohmann::json> Events(const std::string& output) {
  std::vector<nlohmann::json> events;
  for (const std::string& line : Lines(output)) events.push_back(nlohmann::json::parse(line));
  return events;
}

// The events of one kind, by place ("" for those about no one device).
inline std::multimap<std::string, nlohmann::json> ByPlace(const std::vector<nlohmann::json>& events,
                                                          const std::string& kind) {
  std::multimap<std::string, nlohmann::json> found;
  for (const nlohmann::json& event : events) {
    if (event.at("event") != kind) continue;
    found.emplace(event.at("place").is_null() ? "" : event.at("place").get<std::string>(), event);
  }
  return found;
}

}  // namespace torva::cli::testing
