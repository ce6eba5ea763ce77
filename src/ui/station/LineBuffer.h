#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace torva::ui::station {

// Cuts a pipe's bytes into lines. A line longer than `longest` bytes is handed on cut at that
// length (it is no event the station writes, and is read as such) and the rest of it is
// dropped, so that a writer that never ends its line cannot fill the window's memory.
class LineBuffer {
 public:
  static constexpr std::size_t kLongestLine = 64 * 1024;
  using LineSink = std::function<void(std::string_view)>;

  explicit LineBuffer(std::size_t longest = kLongestLine) : longest_(longest) {}

  void Feed(std::string_view bytes, const LineSink& sink);
  // The pipe has closed: a last line without its end is a line all the same.
  void Finish(const LineSink& sink);

 private:
  const std::size_t longest_;
  std::string partial_;
  bool dropping_ = false;
};

}  // namespace torva::ui::station
