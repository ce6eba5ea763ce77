/*
 * Wraps the device model in the behaviour of a HID connection: attachments, transfer times,
 * injected faults, an input queue and call counters. Send, ControlRead and StreamRead first sleep
 * without the lock, then take mutex_, let StartCall check and count the call, and do their work.
 * Methods ending in Locked expect mutex_ to be held. The condition changed_ wakes waiting calls on
 * a removal, a queued answer or new faults. A foreign device has no model: it accepts reports and
 * gives zeros to control reads.
 */
#include "emulator/EmulatedDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "DeviceModel.h"

namespace torva::emu {
namespace {

// As many input reports as a hidraw node buffers; older ones are lost when nobody reads.
constexpr std::size_t kQueueDepth = 64;

// Shorter input is padded with zeros and longer input is cut, so the model gets a full report
// whatever the caller passed.
Report ToReport(std::span<const std::uint8_t> bytes) {
  Report report{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
  return report;
}

void CopyOut(const Report& report, std::span<std::uint8_t> out) {
  const std::size_t count = std::min(out.size(), report.size());
  std::copy_n(report.begin(), count, out.begin());
  // Clears the rest of a buffer larger than a report, so the caller finds no old bytes there.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), 0);
}

}  // namespace

EmulatedDevice::EmulatedDevice(DeviceId id, const DeviceConfig& config, Link& link)
    : id_(id),
      place_(config.place),
      serialNumber_(config.serialNumber),
      foreign_(false),
      controlReadStallMs_(config.controlReadStallMs),
      answerOnAnyPipe_(config.answerOnAnyPipe),
      controlTransferMs_(config.controlTransferMs),
      link_(link),
      model_(std::make_unique<DeviceModel>(config)),
      records_(&model_->GetRecords()),
      faults_(config.faults) {}

EmulatedDevice::EmulatedDevice(DeviceId id, Identity foreign, std::string place, Link& link)
    : id_(id),
      place_(std::move(place)),
      foreign_(true),
      foreignIdentity_(foreign),
      controlReadStallMs_(0),
      controlTransferMs_(0),
      link_(link),
      foreignRecords_(std::make_unique<Records>()),
      records_(foreignRecords_.get()) {}

// Defined here, where DeviceModel is a complete type, as the unique_ptr needs to delete it.
EmulatedDevice::~EmulatedDevice() = default;

bool EmulatedDevice::Attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

std::string EmulatedDevice::Path() const {
  std::lock_guard lock(mutex_);
  return attached_ ? path_ : std::string();
}

// A unit on its way back in OTA mode still holds its port, so no other device can be plugged in
// there meanwhile.
bool EmulatedDevice::HoldsPlace() const {
  std::lock_guard lock(mutex_);
  return attached_ || returning_;
}

DeviceMode EmulatedDevice::Mode() const {
  std::lock_guard lock(mutex_);
  return foreign_ ? DeviceMode::kApplication : model_->Mode();
}

std::uint16_t EmulatedDevice::VendorId() const {
  std::lock_guard lock(mutex_);
  return IdentityLocked().vendorId;
}

std::uint16_t EmulatedDevice::ProductId() const {
  std::lock_guard lock(mutex_);
  return IdentityLocked().productId;
}

Counters EmulatedDevice::Counters() const {
  std::lock_guard lock(mutex_);
  return records_->counters;
}

std::vector<Violation> EmulatedDevice::Violations() const {
  std::lock_guard lock(mutex_);
  return records_->violations;
}

// Overwrites the contents in place, so records_ stays valid for the model as well.
void EmulatedDevice::ResetRecords() {
  std::lock_guard lock(mutex_);
  *records_ = Records{};
}

TransferOutcome EmulatedDevice::LastTransfer() const {
  std::lock_guard lock(mutex_);
  return foreign_ ? TransferOutcome{} : model_->LastTransfer();
}

void EmulatedDevice::SetFaults(const emu::Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  // Positions in the faults count from this moment: failReadAt of 2, set after ten reads, fails
  // the second read from now. The counters are raised before they are compared, so 0 matches no
  // call.
  callsSinceFaults_ = sendsSinceFaults_ = readsSinceFaults_ = 0;
  // Releases a call held by the previous faults, which waits for this number to change.
  ++faultsSet_;
  changed_.notify_all();
}

Faults EmulatedDevice::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void EmulatedDevice::SetVersions(std::uint16_t mVersion, std::uint32_t sVersion) {
  std::lock_guard lock(mutex_);
  if (model_) model_->SetVersions(mVersion, sVersion);
}

std::uint16_t EmulatedDevice::MVersion() const {
  std::lock_guard lock(mutex_);
  return model_ ? model_->MVersion() : 0;
}

std::uint32_t EmulatedDevice::SVersion() const {
  std::lock_guard lock(mutex_);
  return model_ ? model_->SVersion() : 0;
}

void EmulatedDevice::SetOffersBeforeAccept(std::uint32_t offers) {
  std::lock_guard lock(mutex_);
  if (model_) model_->SetOffersBeforeAccept(offers);
}

void EmulatedDevice::SetPieceSize(std::uint32_t pieceSize) {
  std::lock_guard lock(mutex_);
  if (model_) model_->SetPieceSize(pieceSize);
}

// Does not take mutex_, so it can be called while another call has the device locked.
void EmulatedDevice::SetControlTransferTime(std::uint32_t ms) {
  controlTransferMs_.store(ms);
}

std::uint32_t EmulatedDevice::ControlTransferTime() const {
  return controlTransferMs_.load();
}

std::optional<std::uint32_t> EmulatedDevice::OfferedVersion() const {
  std::lock_guard lock(mutex_);
  return model_ ? model_->OfferedVersion() : std::nullopt;
}

std::vector<std::uint8_t> EmulatedDevice::Flash() const {
  std::lock_guard lock(mutex_);
  if (!model_) return {};
  const auto& flash = model_->Programming().Flash();
  return {flash.begin(), flash.end()};
}

bool EmulatedDevice::ConfigErased() const {
  std::lock_guard lock(mutex_);
  return model_ && model_->Programming().ConfigErased();
}

void EmulatedDevice::Attach(std::uint64_t serial, const std::string& path, DeviceMode mode) {
  std::lock_guard lock(mutex_);
  AttachLocked(serial, path, mode);
}

// The generation is the one at departure. If the unit left with 4 and Unplug then raised it to 5,
// the task that carries 4 is refused.
bool EmulatedDevice::Reattach(std::uint64_t generation, std::uint64_t serial,
                              const std::string& path) {
  std::lock_guard lock(mutex_);
  if (attached_ || generation != generation_) return false;
  AttachLocked(serial, path, DeviceMode::kOta);
  return true;
}

void EmulatedDevice::AttachLocked(std::uint64_t serial, const std::string& path, DeviceMode mode) {
  attached_ = true;
  returning_ = false;
  serial_ = serial;
  path_ = path;
  // Answers from the earlier attachment must not reach a reader of the new one.
  queue_.clear();
  // The model may come up in another mode than the one asked for if its configuration page is
  // erased.
  if (model_) model_->Attach(mode);
}

bool EmulatedDevice::Unplug() {
  std::lock_guard lock(mutex_);
  if (!attached_) {
    ++generation_;  // a re-attach still on its way is called off
    returning_ = false;
    return false;
  }
  LeaveLocked(std::nullopt);
  return true;
}

std::optional<std::uint64_t> EmulatedDevice::OpenAt(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!attached_ || path_ != path) return std::nullopt;
  ++records_->counters.opens;
  return serial_;
}

bool EmulatedDevice::IsAt(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return attached_ && path_ == path;
}

std::optional<HidInterfaceInfo> EmulatedDevice::Interface() const {
  std::lock_guard lock(mutex_);
  if (!attached_) return std::nullopt;
  const Identity identity = IdentityLocked();
  return HidInterfaceInfo{path_, identity.vendorId, identity.productId};
}

bool EmulatedDevice::AttributesOf(std::uint64_t serial, Identity& identity) const {
  std::lock_guard lock(mutex_);
  if (!LiveLocked(serial)) return false;
  identity = IdentityLocked();
  return true;
}

// Being attached is not enough: after a replug the serial differs, and handles of the earlier
// attachment must keep failing.
bool EmulatedDevice::LiveLocked(std::uint64_t serial) const {
  return attached_ && serial_ == serial;
}

EmulatedDevice::Identity EmulatedDevice::IdentityLocked() const {
  if (foreign_) return foreignIdentity_;
  // The product ID follows the mode, so the same unit shows up under another ID after it has
  // entered OTA mode.
  const bool ota = model_->Mode() == DeviceMode::kOta;
  return {kTorvaVendorId, ota ? kOtaProductId : kApplicationProductId};
}

// The frames are taken under the lock, so calls on several threads get frames of their own;
// the wait is made without it, so a removal or another call is not held up meanwhile.
void EmulatedDevice::WaitForFrames() {
  FrameSlots::Time due;
  {
    std::lock_guard lock(mutex_);
    if (faults_.latencyMs == 0) return;
    due = frames_.Take(link_.FrameEpoch(), std::chrono::steady_clock::now(), faults_.latencyMs);
  }
  std::this_thread::sleep_until(due);
}

// A plain sleep from now, not frames of the grid: a control transfer's time is mostly the
// host's and the device's handling of the request, and each is to take at least this long.
void EmulatedDevice::TakeControlTransferTime() const {
  const std::uint32_t ms = controlTransferMs_.load();
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Common start of every send and read, with the lock passed in as a sign that the caller holds it.
// False means the call must fail without reaching the model.
bool EmulatedDevice::StartCall(std::uint64_t serial, bool isRead, Lock& lock,
                               std::uint64_t& call) {
  (void)lock;
  if (!LiveLocked(serial)) return false;
  call = ++callsSinceFaults_;
  // Two numberings run side by side: after a send, a read and another send, the last is call 3 but
  // send 2. unplugAtCall and holdAt use the first, failSendAt and failReadAt the second.
  const std::uint64_t nth = isRead ? ++readsSinceFaults_ : ++sendsSinceFaults_;
  ++(isRead ? records_->counters.readCalls : records_->counters.sendCalls);
  if (faults_.unplugAtCall == call) {
    LeaveLocked(std::nullopt);
    return false;
  }
  return (isRead ? faults_.failReadAt : faults_.failSendAt) != nth;
}

void EmulatedDevice::LeaveLocked(std::optional<DeviceMode> reattachAs) {
  // Taken before the state changes, as the removal notice must carry the identity the unit had
  // while attached.
  const Identity identity = IdentityLocked();
  attached_ = false;
  returning_ = reattachAs.has_value();
  queue_.clear();
  // Raised before the link is told, so a scheduled re-attach carries the new value and any later
  // departure makes it stale.
  ++generation_;
  changed_.notify_all();
  link_.DeviceLeft(*this, path_, identity, reattachAs, generation_);
}

bool EmulatedDevice::Send(std::uint64_t serial, std::span<const std::uint8_t> report,
                          Exchange exchange) {
  if (exchange == Exchange::kControl) TakeControlTransferTime();
  // Waits before the lock and before StartCall, so a removal during the wait is noticed and fails
  // the send.
  WaitForFrames();
  Lock lock(mutex_);
  std::uint64_t call = 0;
  if (!StartCall(serial, false, lock, call)) return false;
  emu::Counters& counters = records_->counters;
  ++counters.outputReports;
  ++(exchange == Exchange::kControl ? counters.controlOutputReports : counters.streamOutputReports);
  // A malformed report is only recorded; it still goes on to the model, padded or cut to size.
  if (report.size() != kReportSize || (!report.empty() && report[0] != 0)) {
    records_->Violate(ViolationKind::kMalformedReport,
                      "output report of " + std::to_string(report.size()) + " bytes");
  }
  if (foreign_) return true;
  const DeviceModel::Outcome outcome = model_->TakeOutput(ToReport(report), faults_);
  if (outcome.answer) Answer(*outcome.answer, exchange);
  if (outcome.leaveForOta) LeaveLocked(DeviceMode::kOta);
  // Leaving makes the serial dead, yet the frame was taken, so the send counts as done and the
  // liveness check in HoldIfDue is skipped.
  return outcome.leaveForOta || HoldIfDue(serial, call, lock);
}

bool EmulatedDevice::HoldIfDue(std::uint64_t serial, std::uint64_t call, Lock& lock) {
  if (faults_.holdAt == 0 || faults_.holdAt != call) return LiveLocked(serial);
  // Remembered so that only a later SetFaults or a removal ends the hold; other wake-ups, such as
  // a queued answer, do not.
  const std::uint64_t set = faultsSet_;
  // The wait releases mutex_, so other threads can still reach the device and end the hold.
  changed_.wait(lock, [&] { return !LiveLocked(serial) || faultsSet_ != set; });
  return LiveLocked(serial);
}

// The device answers on the pipe it was asked on: an answer to a control output report
// becomes its current input report, which the control read fetches; one to a stream report
// is queued for the stream reads, as an interrupt report would be, and leaves the current
// report as it was, unless the device answers on any pipe.
void EmulatedDevice::Answer(const Report& answer, Exchange exchange) {
  ++records_->counters.answers;
  if (exchange == Exchange::kControl || answerOnAnyPipe_) model_->SetCurrent(answer);
  if (exchange == Exchange::kControl) return;
  QueueLocked(answer);
}

void EmulatedDevice::QueueLocked(const Report& answer) {
  // When 64 reports are waiting, the oldest goes: after report 65 the queue holds 2 to 65.
  if (queue_.size() == kQueueDepth) {
    queue_.pop_front();
    ++records_->counters.droppedAnswers;
  }
  queue_.push_back(answer);
  changed_.notify_all();
}

// Puts an answer in the stream queue without any frame having been sent. The page must be in range
// for every kind, though only the checksum uses it.
bool EmulatedDevice::LeaveAnswer(LeftAnswer kind, std::size_t page) {
  std::lock_guard lock(mutex_);
  if (foreign_ || !attached_ || model_->Mode() != DeviceMode::kApplication || page >= kPageCount) {
    return false;
  }
  QueueLocked(model_->LeftAnswerOf(kind, page, faults_));
  return true;
}

// Returns false in every case, so a caller can pass it on as a failed read. It ends early on a
// removal, but not on an answer or new faults.
bool EmulatedDevice::WaitSilent(std::uint64_t serial, std::uint32_t timeoutMs, Lock& lock) {
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return !LiveLocked(serial); });
  return false;
}

bool EmulatedDevice::ControlRead(std::uint64_t serial, std::span<std::uint8_t> report) {
  TakeControlTransferTime();
  WaitForFrames();
  Lock lock(mutex_);
  std::uint64_t call = 0;
  if (!StartCall(serial, true, lock, call)) return false;
  // StartCall has just raised the counter under the same lock, so it is the number of this read.
  if (faults_.silentReadAt == readsSinceFaults_)
    return WaitSilent(serial, controlReadStallMs_, lock);
  // A firmware that withholds an answer stalls the control read.
  if (!foreign_ && model_->AnswerWithheld()) return false;
  // The current report is copied, not consumed: a second control read gets the same bytes until a
  // new answer replaces them.
  CopyOut(foreign_ ? Report{} : model_->Current(), report);
  ++records_->counters.reads;
  ++records_->counters.controlReads;
  return HoldIfDue(serial, call, lock);
}

ReadStatus EmulatedDevice::StreamRead(std::uint64_t serial, std::span<std::uint8_t> report,
                                      std::uint32_t timeoutMs) {
  WaitForFrames();
  Lock lock(mutex_);
  std::uint64_t call = 0;
  if (!StartCall(serial, true, lock, call)) return ReadStatus::kFailed;
  if (faults_.silentReadAt == readsSinceFaults_) {
    // The queue is left alone, so an answer that arrives during the silence is still there for the
    // next read.
    WaitSilent(serial, timeoutMs, lock);
    return LiveLocked(serial) ? ReadStatus::kTimedOut : ReadStatus::kFailed;
  }
  // The time limit starts here, after the frame wait, so the whole call can take longer than
  // timeoutMs.
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return !LiveLocked(serial) || !queue_.empty(); });
  // Checked before the queue, because a removal empties it and would otherwise pass for a timeout.
  if (!LiveLocked(serial)) return ReadStatus::kFailed;
  if (queue_.empty()) return ReadStatus::kTimedOut;
  CopyOut(queue_.front(), report);
  queue_.pop_front();
  ++records_->counters.reads;
  ++records_->counters.streamReads;
  // If the unit is removed while the call is held, the read fails although its report has already
  // left the queue.
  return HoldIfDue(serial, call, lock) ? ReadStatus::kOk : ReadStatus::kFailed;
}

bool EmulatedDevice::Live(std::uint64_t serial) const {
  std::lock_guard lock(mutex_);
  return LiveLocked(serial);
}

}  // namespace torva::emu
