/*
 * Plays the host's side of FunctionFS in memory. Tests fill one queue for ep0 and one for the OUT
 * endpoint, Read takes entries from them, and Write records what comes back. One mutex guards all
 * the state, and a single condition variable serves both the waiting reads and the tests that wait
 * for recorded calls. Wake is final, since nothing clears its flag.
 */
#include "FakeFunctionFs.h"

#include <algorithm>
#include <cerrno>

namespace torva::gadgettest {

using emu::FfsFile;

namespace {
constexpr auto kHangGuard = std::chrono::seconds(10);
}

std::deque<FakeFunctionFs::Queued>& FakeFunctionFs::QueueOf(FfsFile file) {
  return file == FfsFile::kEp0 ? ep0_ : out_;
}

long FakeFunctionFs::Read(FfsFile file, std::span<std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  // Handled before the queue is looked at, so a stall or status stage cannot use up a queued
  // event, and it still returns 0 after Wake.
  if (file == FfsFile::kEp0 && bytes.empty()) {
    ep0Calls_.push_back({false, {}, 0});
    changed_.notify_all();
    return 0;
  }
  auto& queue = QueueOf(file);
  changed_.wait(lock, [&] { return woken_ || !queue.empty(); });
  // Checked before the queue, so entries still queued at Wake are not handed out.
  if (woken_) return -EINTR;
  // One read takes one whole entry. If 64 bytes are queued and 32 asked for, 32 are returned and
  // the rest is dropped.
  const Queued next = std::move(queue.front());
  queue.pop_front();
  const std::size_t count = std::min(next.bytes.size(), bytes.size());
  std::copy_n(next.bytes.begin(), count, bytes.begin());
  // Records the size asked for, not the count copied. Events are left out, as they are the host's
  // doing and not an answer.
  if (next.dataStage) ep0Calls_.push_back({false, {}, bytes.size()});
  changed_.notify_all();
  return static_cast<long>(count);
}

long FakeFunctionFs::Write(FfsFile file, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  if (file == FfsFile::kEp0) {
    ep0Calls_.push_back({true, Bytes(bytes.begin(), bytes.end()), bytes.size()});
  } else {
    in_.emplace_back(bytes.begin(), bytes.end());
  }
  changed_.notify_all();
  return static_cast<long>(bytes.size());
}

bool FakeFunctionFs::OpenEndpoints() {
  std::lock_guard lock(mutex_);
  endpointsOpen_ = true;
  return true;
}

// Once woken, every waiting read returns EINTR: the fake is woken only to stop.
void FakeFunctionFs::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  changed_.notify_all();
}

void FakeFunctionFs::Queue(FfsFile file, Queued queued) {
  std::lock_guard lock(mutex_);
  QueueOf(file).push_back(std::move(queued));
  changed_.notify_all();
}

void FakeFunctionFs::QueueEvent(Bytes event) {
  Queue(FfsFile::kEp0, {std::move(event), false});
}

void FakeFunctionFs::QueueDataStage(Bytes data) {
  Queue(FfsFile::kEp0, {std::move(data), true});
}

void FakeFunctionFs::QueueOut(Bytes report) {
  Queue(FfsFile::kOut, {std::move(report), false});
}

bool FakeFunctionFs::WaitForEp0Calls(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The count runs from the fake's construction, not from the last wait, so callers pass running
  // totals.
  return changed_.wait_for(lock, kHangGuard, [&] { return ep0Calls_.size() >= count; });
}

bool FakeFunctionFs::WaitForInReports(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kHangGuard, [&] { return in_.size() >= count; });
}

std::vector<FakeFunctionFs::Ep0Call> FakeFunctionFs::Ep0Calls() {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, which the caller can go through while another thread
  // records more.
  return ep0Calls_;
}

std::vector<Bytes> FakeFunctionFs::InReports() {
  std::lock_guard lock(mutex_);
  return in_;
}

bool FakeFunctionFs::EndpointsOpen() {
  std::lock_guard lock(mutex_);
  return endpointsOpen_;
}

Bytes Event(std::uint8_t type, const Bytes& setup) {
  Bytes event = setup;
  // A FunctionFS event is 12 bytes: the 8 setup bytes, the type at offset 8 and three bytes of
  // padding.
  event.resize(12, 0);
  event[8] = type;
  return event;
}

Bytes SetupBytes(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                 std::uint16_t length) {
  // USB sends 16-bit fields low byte first, so a value of 0x2200 becomes 0x00, 0x22. The two zeros
  // in the middle are the index, here interface 0.
  return {requestType,
          request,
          static_cast<std::uint8_t>(value & 0xFF),
          static_cast<std::uint8_t>(value >> 8),
          0,
          0,
          static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8)};
}

}  // namespace torva::gadgettest
