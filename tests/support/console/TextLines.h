#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace torva::cli {

// `text` cut into its lines, without their line feeds, to compare output against a table.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace torva::cli
