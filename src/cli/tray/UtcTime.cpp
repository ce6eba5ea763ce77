#include "cli/tray/UtcTime.h"

#include <algorithm>
#include <cstdio>

namespace torva::cli {
namespace {

constexpr char kTimestampFormat[] = "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ";

}  // namespace

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(when);
  const auto day = floor<days>(millis);
  const year_month_day date{day};
  const hh_mm_ss time{millis - day};
  char text[32];
  std::snprintf(text, sizeof text, kTimestampFormat, static_cast<int>(date.year()),
                static_cast<int>(static_cast<unsigned>(date.month())),
                static_cast<int>(static_cast<unsigned>(date.day())),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

std::string CompactUtcTimestamp(std::chrono::system_clock::time_point when) {
  std::string text = UtcTimestamp(when);
  std::erase_if(text, [](char c) { return c == '-' || c == ':' || c == '.'; });
  return text;
}

}  // namespace torva::cli
