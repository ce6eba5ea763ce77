#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torva::cli {

// One JSON object built member by member, in the order the members are added, written on one
// line. Keys are the program's own names; texts may be anything: they are escaped, and bytes
// that are not UTF-8 (a path on Linux may hold any) become U+FFFD so that the line stays JSON.
class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, std::int64_t value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  // Adds every member of `other` after those already here.
  JsonObject& Append(const JsonObject& other);

  // "{...}", without a line feed.
  std::string Line() const;

 private:
  void Key(std::string_view key);

  std::string members_;
};

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

}  // namespace torva::cli
