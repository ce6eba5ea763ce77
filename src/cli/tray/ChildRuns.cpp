#include "cli/tray/ChildRuns.h"

#include <array>

namespace torva::cli {
namespace {

constexpr std::size_t kReadSize = 4096;
// A line longer than this is passed on in pieces rather than held without bound.
constexpr std::size_t kLongestLine = 64 * 1024;

ChildEvent::Kind KindOf(ChildStream stream) {
  return stream == ChildStream::kOutput ? ChildEvent::Kind::kOutputLine
                                        : ChildEvent::Kind::kErrorLine;
}

// Windows programs end their lines with CR LF.
std::string WithoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

ChildRuns::~ChildRuns() {
  for (auto& [index, child] : children_) child.program->Kill();
  for (auto& [index, child] : children_) child.reader.join();
}

bool ChildRuns::Start(std::size_t index, const std::string& program,
                      const std::vector<std::string>& arguments, std::string& error) {
  auto child = StartChildProgram(program, arguments, error);
  if (!child) return false;
  ChildProgram* started = child.get();
  Child& entry = children_[index];
  entry.program = std::move(child);
  entry.started = Clock::now();
  // Its end is told once both streams have ended, so that it comes after its last line.
  entry.reader = std::thread([this, index, started] {
    std::thread errors([&] { ReadLines(index, *started, ChildStream::kErrors); });
    ReadLines(index, *started, ChildStream::kOutput);
    errors.join();
    Post({index, ChildEvent::Kind::kEnded, {}, started->Wait()});
  });
  return true;
}

// A line may arrive over several reads: "ab\ncd" posts "ab" and holds "cd", and a following "e\n"
// completes "cde".
void ChildRuns::ReadLines(std::size_t index, ChildProgram& child, ChildStream stream) {
  std::array<char, kReadSize> buffer{};
  std::string pending;
  for (std::size_t got; (got = child.Read(stream, buffer)) > 0;) {
    pending.append(buffer.data(), got);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      Post({index, KindOf(stream), WithoutLineEnd(pending.substr(start, end - start)), {}});
    }
    pending.erase(0, start);
    if (pending.size() > kLongestLine) {
      Post({index, KindOf(stream), pending, {}});
      pending.clear();
    }
  }
  // Text after the last line end is still told when the stream closes.
  if (!pending.empty()) Post({index, KindOf(stream), WithoutLineEnd(pending), {}});
}

void ChildRuns::Post(ChildEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  posted_.notify_one();
}

std::optional<ChildEvent> ChildRuns::Next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  posted_.wait_for(lock, wait, [this] { return !events_.empty() || interrupted_; });
  // The caller looks at the stop requests after every call, with an event or without.
  interrupted_ = false;
  if (events_.empty()) return std::nullopt;
  ChildEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void ChildRuns::Interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  posted_.notify_all();
}

void ChildRuns::Supervise(bool stopAll) {
  const auto now = Clock::now();
  for (auto& [index, child] : children_) {
    if (!child.stopAsked && (stopAll || now - child.started >= limits_.deadline)) {
      child.program->RequestStop();
      child.stopAsked = now;
    }
    if (child.stopAsked && !child.killed && now - *child.stopAsked >= limits_.grace) {
      child.program->Kill();
      child.killed = true;
    }
  }
}

void ChildRuns::Forget(std::size_t index) {
  const auto found = children_.find(index);
  if (found == children_.end()) return;
  found->second.reader.join();
  children_.erase(found);
}

}  // namespace torva::cli
