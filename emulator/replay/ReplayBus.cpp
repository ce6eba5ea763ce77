/*
 * Plays a captured conversation back to the host, which has to make the same transfers in the same
 * order. Sent and Answered go to Next, which compares the transfer with the step due; Advance then
 * moves on. When an attachment's steps run out and another follows, Advance removes the device and
 * sets attachAt_, and the Attacher thread brings in the next one after the captured gap. At the
 * first difference, or at the capture's end, done_ is set and later transfers fail. mutex_ guards
 * this progress; listeners have a mutex of their own.
 */
#include "ReplayBus.h"

#include <algorithm>
#include <cstdio>

namespace torva::emu {
namespace {

constexpr std::uint16_t kVendorId = 0x4E96;
constexpr char kPlace[] = "1-1";
constexpr char kPathPrefix[] = "replay:";
constexpr char kDiffers[] = "replay: the host differs from the capture at frame ";
constexpr char kPastTheEnd[] = "replay: the host went on past the capture's end";
constexpr char kCaptureHas[] = ": the capture has ";
constexpr char kHostDid[] = "; the host ";
constexpr char kSent[] = "sent ";
constexpr char kAsked[] = "asked for ";
constexpr char kDidAsCaptured[] =
    "replay: the host did as captured, to the capture's end at frame ";

std::string NameOf(bool fromHost, Exchange exchange) {
  if (exchange == Exchange::kControl) return fromHost ? "SET_REPORT" : "GET_REPORT";
  return fromHost ? "interrupt OUT" : "interrupt IN";
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// The bytes of a report on the wire: report id 0 is not sent.
std::span<const std::uint8_t> WireBytes(std::span<const std::uint8_t> report) {
  return !report.empty() && report[0] == 0 ? report.subspan(1) : report;
}

}  // namespace

// The thread starts while members are still being initialised, so attacher_ must be declared after
// every member that Attacher uses.
ReplayBus::ReplayBus(CaptureScript script, std::function<void(const std::string&)> say)
    : script_(std::move(script)), say_(std::move(say)), attacher_([this] { Attacher(); }) {}

ReplayBus::~ReplayBus() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so that the attacher cannot test stopping_, miss the change and then
    // sleep through the notification.
    stopping_ = true;
  }
  changed_.notify_all();
  attacher_.join();
}

std::string ReplayBus::PathOf(std::size_t attachment) const {
  // Counts from 1, so attachment 0 has the path replay:1, and a path kept from an earlier
  // attachment opens nothing.
  return kPathPrefix + std::to_string(attachment + 1);
}

std::uint64_t ReplayBus::Subscribe(EventListener listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_[nextListener_] = std::move(listener);
  return nextListener_++;
}

// Post holds listenersMutex_ while it calls the listeners, so from another thread this returns
// only after a running round is over.
void ReplayBus::Unsubscribe(std::uint64_t listener) {
  std::lock_guard lock(listenersMutex_);
  listeners_.erase(listener);
}

// Listeners run without the bus's lock, so that one may call back into the bus.
void ReplayBus::Post(BusEvent::Kind kind, std::size_t attachment, Lock& lock) {
  const BusEvent event{kind, 1, kVendorId, script_.attachments[attachment].productId,
                       PathOf(attachment)};
  lock.unlock();
  {
    std::lock_guard listeners(listenersMutex_);
    for (const auto& [id, listener] : listeners_) listener(event);
  }
  lock.lock();
}

// A handle belongs to the attachment it was opened on and does not come back to life when the next
// one arrives. It stays in handles_ until closed, which is how StateOf tells a gone handle from an
// unknown one.
bool ReplayBus::Live(HidHandle handle) const {
  const auto open = handles_.find(handle);
  return open != handles_.end() && open->second == current_ && present_;
}

ServedBus::HandleState ReplayBus::StateOf(HidHandle handle) {
  std::lock_guard lock(mutex_);
  if (!handles_.contains(handle)) return HandleState::kUnknown;
  return Live(handle) ? HandleState::kLive : HandleState::kGone;
}

std::optional<std::vector<HidInterfaceInfo>> ReplayBus::Enumerate() {
  std::lock_guard lock(mutex_);
  std::vector<HidInterfaceInfo> interfaces;
  if (present_) {
    interfaces.push_back({PathOf(current_), kVendorId, script_.attachments[current_].productId});
  }
  return interfaces;
}

HidHandle ReplayBus::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!present_ || path != PathOf(current_)) return kInvalidHandle;
  handles_[nextHandle_] = current_;
  return nextHandle_++;
}

bool ReplayBus::GetAttributes(HidHandle handle, HidAttributes& attributes) {
  std::lock_guard lock(mutex_);
  if (!Live(handle)) return false;
  attributes = {kVendorId, script_.attachments[current_].productId};
  return true;
}

void ReplayBus::Close(HidHandle handle) {
  std::lock_guard lock(mutex_);
  handles_.erase(handle);
}

std::optional<std::string> ReplayBus::PlaceOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!present_ || path != PathOf(current_)) return std::nullopt;
  return kPlace;
}

bool ReplayBus::WatchRemovals(std::function<void()> onRemoval) {
  std::lock_guard lock(watchMutex_);
  // There is one watcher at a time: the old one goes first, and an empty function only ends the
  // watch.
  if (removalListener_ != 0) Unsubscribe(removalListener_);
  removalListener_ = 0;
  if (onRemoval) {
    removalListener_ = Subscribe([onRemoval = std::move(onRemoval)](const BusEvent& event) {
      if (event.kind == BusEvent::Kind::kRemoval) onRemoval();
    });
  }
  return true;
}

bool ReplayBus::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return Sent(handle, report, Exchange::kControl);
}

bool ReplayBus::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return Sent(handle, report, Exchange::kStream);
}

bool ReplayBus::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return Answered(handle, report, Exchange::kControl).value_or(false);
}

ReadStatus ReplayBus::ReadReport(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t) {
  const auto answered = Answered(handle, report, Exchange::kStream);
  // No value means the replay has no such read to give, which is a failure; false is a captured
  // read that brought nothing, reported as a timeout without waiting.
  if (!answered) return ReadStatus::kFailed;
  return *answered ? ReadStatus::kOk : ReadStatus::kTimedOut;
}

bool ReplayBus::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return ReadReport(handle, report, timeoutMs) == ReadStatus::kOk;
}

bool ReplayBus::Sent(HidHandle handle, std::span<const std::uint8_t> report, Exchange exchange) {
  Lock lock(mutex_);
  const auto wire = WireBytes(report);
  const ScriptStep* step = Next(handle, true, exchange, wire);
  if (!step) return false;
  const bool ok = step->ok;
  Advance(lock);
  return ok;
}

// A captured read that failed (a stream read's wait ran out) fails again, at once.
std::optional<bool> ReplayBus::Answered(HidHandle handle, std::span<std::uint8_t> report,
                                        Exchange exchange) {
  Lock lock(mutex_);
  const ScriptStep* step = Next(handle, false, exchange, {});
  if (!step || report.empty()) return std::nullopt;
  const bool ok = step->ok && !step->bytes.empty();
  if (ok) {
    std::fill(report.begin(), report.end(), std::uint8_t{0});
    // Byte 0 of the buffer stays 0 as the report id, so 64 captured bytes fill positions 1 to 64
    // of a 65-byte buffer. Longer answers are cut to fit.
    const std::size_t count = std::min(step->bytes.size(), report.size() - 1);
    std::copy_n(step->bytes.begin(), count, report.begin() + 1);
  }
  Advance(lock);
  return ok;
}

// Both exchanges share one sequence of steps, so interleaving them differently from the capture is
// a difference too. A host's report must match in length and bytes; for a read only its kind is
// compared. A handle that is not live fails without ending the replay.
const ScriptStep* ReplayBus::Next(HidHandle handle, bool fromHost, Exchange exchange,
                                  std::span<const std::uint8_t> seen) {
  if (done_ || !Live(handle)) return nullptr;
  const auto& steps = script_.attachments[current_].steps;
  const ScriptStep* step = step_ < steps.size() ? &steps[step_] : nullptr;
  const bool same =
      step && step->fromHost == fromHost && step->exchange == exchange &&
      (!fromHost || std::equal(seen.begin(), seen.end(), step->bytes.begin(), step->bytes.end()));
  if (same) return step;
  Differ(step, fromHost, exchange, seen);
  return nullptr;
}

// Sets done_, so only the first difference is told, for example: the capture has SET_REPORT 0510;
// the host asked for GET_REPORT. say_ runs under mutex_ and so must not call back into the bus.
void ReplayBus::Differ(const ScriptStep* expected, bool fromHost, Exchange exchange,
                       std::span<const std::uint8_t> seen) {
  done_ = true;
  std::string text = expected ? kDiffers + std::to_string(expected->frame) + kCaptureHas +
                                    NameOf(expected->fromHost, expected->exchange) +
                                    (expected->fromHost ? " " + Hex(expected->bytes) : "")
                              : std::string(kPastTheEnd);
  text += kHostDid + std::string(fromHost ? kSent : kAsked) + NameOf(fromHost, exchange) +
          (fromHost ? " " + Hex(seen) : "");
  if (say_) say_(text);
}

void ReplayBus::Advance(Lock& lock) {
  const auto& attachments = script_.attachments;
  if (++step_ < attachments[current_].steps.size()) return;
  if (current_ + 1 == attachments.size()) {
    done_ = true;
    const ScriptStep& last = attachments[current_].steps.back();
    if (say_) say_(kDidAsCaptured + std::to_string(last.frame));
    // A capture that ends in a failed transfer ends with the device gone.
    if (!last.ok) {
      present_ = false;
      Post(BusEvent::Kind::kRemoval, current_, lock);
    }
    return;
  }
  // present_ and attachAt_ are set before Post gives up the lock, so a listener that looks at once
  // finds the device gone.
  present_ = false;
  // A last time of 5,000,000 and a next first time of 7,500,000 give 2.5 seconds; attachments that
  // overlap in the capture give 0.
  const auto gap = std::max<std::int64_t>(
      attachments[current_ + 1].firstMicroseconds - attachments[current_].lastMicroseconds, 0);
  attachAt_ = std::chrono::steady_clock::now() + std::chrono::microseconds(gap);
  Post(BusEvent::Kind::kRemoval, current_, lock);
  changed_.notify_all();
}

void ReplayBus::Attacher() {
  Lock lock(mutex_);
  while (!stopping_) {
    if (!attachAt_) {
      changed_.wait(lock);
      continue;
    }
    // A wake-up before the time is up, from a notification or by itself, goes back to test
    // stopping_ and the time again.
    if (changed_.wait_until(lock, *attachAt_) != std::cv_status::timeout) continue;
    attachAt_.reset();
    // The new attachment is fully in place before its arrival is posted, so a listener can open
    // the new path at once.
    ++current_;
    step_ = 0;
    present_ = true;
    Post(BusEvent::Kind::kArrival, current_, lock);
  }
}

}  // namespace torva::emu
