#pragma once

#include <atomic>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

namespace torva {

// A text a backend shows the user once, however many calls run into what it explains (a
// fallback taken, a layer that cannot do what is asked). Safe to give from any thread.
class OneTimeNotice {
 public:
  using Show = std::function<void(const std::string&)>;

  // `show` may be empty: nothing is shown then.
  explicit OneTimeNotice(Show show) : show_(std::move(show)) {}

  bool Given() const { return given_.load(); }
  void Give(const std::string& text) {
    if (!given_.exchange(true) && show_) show_(text);
  }

  // What the programs show a notice with: a line on stderr.
  static void ToStderr(const std::string& text) { std::cerr << text << '\n'; }

 private:
  const Show show_;
  std::atomic<bool> given_{false};
};

}  // namespace torva
