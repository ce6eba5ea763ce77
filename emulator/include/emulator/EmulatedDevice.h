#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/Framing.h"
#include "device/HidPort.h"
#include "emulator/DeviceConfig.h"
#include "emulator/DeviceRecords.h"
#include "emulator/FrameClock.h"

namespace torva::emu {

using DeviceId = std::uint32_t;
class DeviceModel;
struct Records;
class EmulatedBus;

enum class Exchange : std::uint8_t { kControl, kStream };
enum class ReadStatus : std::uint8_t { kOk, kFailed, kTimedOut };

// One device on the emulated bus: a TORVA-LX2 (the device model behind its fault switches
// and counters) or a foreign HID device that takes reports and never answers. Every
// member is safe to call from any thread.
class EmulatedDevice {
 public:
  ~EmulatedDevice();
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  DeviceId Id() const { return id_; }
  bool IsForeign() const { return foreign_; }
  bool Attached() const;
  // The path of the current attachment; empty while off the bus.
  std::string Path() const;
  // The USB port it is plugged into, the same in every attachment.
  const std::string& Place() const { return place_; }
  // Its USB serial number, the same in every attachment; empty when it has none.
  const std::string& SerialNumber() const { return serialNumber_; }
  // On the bus, or on its way back to it in OTA mode: its port is not free.
  bool HoldsPlace() const;
  DeviceMode Mode() const;
  std::uint16_t VendorId() const;
  std::uint16_t ProductId() const;

  emu::Counters Counters() const;
  std::vector<Violation> Violations() const;
  // Forgets the counters and violations gathered so far.
  void ResetRecords();
  // What the device made of its last OTA transfer (the one under way, if any).
  TransferOutcome LastTransfer() const;

  // Numbered faults count from this call on.
  void SetFaults(const Faults& faults);
  emu::Faults Faults() const;
  void SetVersions(std::uint16_t mVersion, std::uint32_t sVersion);
  std::uint16_t MVersion() const;
  std::uint32_t SVersion() const;
  void SetOffersBeforeAccept(std::uint32_t offers);
  // How long each control transfer takes from now on (DeviceConfig::controlTransferMs).
  void SetControlTransferTime(std::uint32_t ms);
  std::uint32_t ControlTransferTime() const;
  // Takes effect at the next attachment in OTA mode.
  void SetPieceSize(std::uint32_t pieceSize);
  // The package version of the last version offer in this attachment.
  std::optional<std::uint32_t> OfferedVersion() const;
  // A copy of the microcontroller's flash (64 pages of 512 bytes).
  std::vector<std::uint8_t> Flash() const;
  // A programming run erased the configuration page and has not written it back.
  bool ConfigErased() const;
  // Queues on the stream pipe, after any answers queued already, the answer that a run cut
  // after sending `kind`'s command would have left unread (a checksum of `page`, 0..63), as
  // if a host had sent it: the next stream read of any host takes it. False when the device
  // is off the bus, in OTA mode or foreign, or the page does not exist.
  bool LeaveAnswer(LeftAnswer kind, std::size_t page = 0);

 private:
  friend class EmulatedBus;
  struct Identity {
    std::uint16_t vendorId;
    std::uint16_t productId;
  };
  // What the bus hears from its devices.
  class Link {
   public:
    virtual ~Link() = default;
    virtual void DeviceLeft(EmulatedDevice& device, const std::string& path, Identity identity,
                            std::optional<DeviceMode> reattachAs, std::uint64_t generation) = 0;
    // The start of the bus's frame grid.
    virtual FrameSlots::Time FrameEpoch() const = 0;
  };

  EmulatedDevice(DeviceId id, const DeviceConfig& config, Link& link);
  EmulatedDevice(DeviceId id, Identity foreign, std::string place, Link& link);

  // Attachment, driven by the bus. `generation` guards a delayed re-attach against an
  // unplug that came first.
  void Attach(std::uint64_t serial, const std::string& path, DeviceMode mode);
  bool Reattach(std::uint64_t generation, std::uint64_t serial, const std::string& path);
  bool Unplug();
  // The attachment at `path`, counted as opened by the host.
  std::optional<std::uint64_t> OpenAt(const std::string& path);
  bool IsAt(const std::string& path) const;
  std::optional<HidInterfaceInfo> Interface() const;
  bool AttributesOf(std::uint64_t serial, Identity& identity) const;

  // HID calls on the attachment `serial`.
  bool Send(std::uint64_t serial, std::span<const std::uint8_t> report, Exchange exchange);
  bool ControlRead(std::uint64_t serial, std::span<std::uint8_t> report);
  ReadStatus StreamRead(std::uint64_t serial, std::span<std::uint8_t> report,
                        std::uint32_t timeoutMs);
  bool Live(std::uint64_t serial) const;

  using Lock = std::unique_lock<std::mutex>;
  bool LiveLocked(std::uint64_t serial) const;
  Identity IdentityLocked() const;
  // With the latency fault on, waits until the frames this call takes on the bus are over.
  void WaitForFrames();
  // Takes the time a control transfer takes; called without the lock held.
  void TakeControlTransferTime() const;
  // Counts a call, numbered in `call`; false when a fault ends it (the device may have left
  // the bus).
  bool StartCall(std::uint64_t serial, bool isRead, Lock& lock, std::uint64_t& call);
  void AttachLocked(std::uint64_t serial, const std::string& path, DeviceMode mode);
  void LeaveLocked(std::optional<DeviceMode> reattachAs);
  bool WaitSilent(std::uint64_t serial, std::uint32_t timeoutMs, Lock& lock);
  // After call number `call` is served: holds its caller while the hold-at fault names it
  // (a read may wait for its answer while later calls start, as the gadget's does); false
  // when the device left the bus meanwhile.
  bool HoldIfDue(std::uint64_t serial, std::uint64_t call, Lock& lock);
  void Answer(const Report& answer, Exchange exchange);
  // Queues an answer for the stream reads, dropping the oldest when the queue is full.
  void QueueLocked(const Report& answer);

  const DeviceId id_;
  const std::string place_;
  const std::string serialNumber_;
  const bool foreign_;
  const Identity foreignIdentity_{};
  const std::uint32_t controlReadStallMs_;
  const bool answerOnAnyPipe_ = false;
  std::atomic<std::uint32_t> controlTransferMs_;
  Link& link_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<DeviceModel> model_;
  std::unique_ptr<Records> foreignRecords_;
  Records* records_;
  emu::Faults faults_;
  std::uint64_t callsSinceFaults_ = 0;
  std::uint64_t sendsSinceFaults_ = 0;
  std::uint64_t readsSinceFaults_ = 0;
  std::uint64_t faultsSet_ = 0;  // how many times the faults were set: ends a hold
  bool attached_ = false;
  bool returning_ = false;  // left for OTA mode and due back
  std::uint64_t serial_ = 0;
  std::uint64_t generation_ = 0;
  std::string path_;
  std::deque<Report> queue_;
  FrameSlots frames_;
};

}  // namespace torva::emu
