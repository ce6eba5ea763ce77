// The floor of a whole update on a real USB stack: the transfers of an update made by the
// plainest libusb client there can be, with none of the updater's loops, threads, polls or
// backends, so that what the updater takes above it is its own. It sends what the updater
// sends, frame for frame (the same encoders, image and package, one report buffer kept from
// frame to frame as the updater keeps it), in the same order and with the same waits where
// the device needs them: the application-mode identification, stage one on the interrupt
// pipes with its 1 ms pauses, the hand-over, the OTA-mode device's settling time and its
// identification, and stage two on the control pipe. Prints the seconds from its start to
// the device's verdict; exits 0 when the device took the package.
//
//   torva-libusb-floor
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ClaimedDevice.h"
#include "base/Crc32.h"
#include "device/Frames.h"
#include "device/IdentifyLimits.h"
#include "payload/McuImage.h"
#include "payload/OtaPackage.h"
#include "update/OtaRequest.h"

namespace torva::floor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kApplicationProduct = 1;
constexpr std::uint16_t kOtaProduct = 2;
constexpr std::uint16_t kFlashId = 0x011F;
constexpr std::uint8_t kPageCount = 64;
constexpr std::uint8_t kConfigPage = 16;
constexpr std::uint32_t kPageSize = 512;
constexpr std::uint32_t kChunks = 8;
constexpr unsigned kAnswerTimeoutMs = 2000;
// Before its first command the updater reads away what a cut run may have left queued (65
// answers at most), each read waiting this long; against a fresh gadget the first finds
// nothing.
constexpr unsigned kQueuedAnswerWaitMs = 10;
constexpr int kMostQueuedAnswers = 65;
constexpr auto kChunkPause = std::chrono::milliseconds(1);
constexpr auto kIdleWait = std::chrono::milliseconds(5);
constexpr auto kAttemptWait = std::chrono::milliseconds(identify::kAttemptWaitMs);
constexpr auto kOtaSettle = std::chrono::milliseconds(identify::kOtaSettleMs);
// How often the client looks for the device, and for how long in all.
constexpr auto kLookEvery = std::chrono::milliseconds(10);
constexpr auto kLookFor = std::chrono::seconds(120);
constexpr int kIdleLimit = 1000;

bool Fail(const char* what) {
  std::fprintf(stderr, "torva-libusb-floor: %s\n", what);
  return false;
}

std::unique_ptr<ClaimedDevice> WaitFor(libusb_context* context, std::uint16_t productId) {
  for (const auto end = Clock::now() + kLookFor; Clock::now() < end;) {
    if (auto device = ClaimedDevice::Open(context, productId)) return device;
    std::this_thread::sleep_for(kLookEvery);
  }
  return nullptr;
}

// One update's transfers on one report buffer, as the updater keeps it.
class Update {
 public:
  explicit Update(libusb_context* context) : context_(context) {}

  bool Run() {
    device_ = WaitFor(context_, kApplicationProduct);
    if (!device_) return Fail("no application-mode device");
    if (!RequestInformation()) return Fail("application-mode identification failed");
    if (!StageOne()) return Fail("stage one failed");
    device_.reset();
    device_ = WaitFor(context_, kOtaProduct);
    if (!device_) return Fail("no OTA-mode device");
    std::this_thread::sleep_for(kOtaSettle);
    if (!OfferVersion() || !RequestInformation()) return Fail("OTA-mode identification failed");
    return StageTwo() || Fail("stage two failed");
  }

 private:
  // A control exchange with identification's wait between the report and the answer.
  bool Exchange() {
    if (!device_->SetReport(out_)) return false;
    std::this_thread::sleep_for(kAttemptWait);
    return device_->GetReport(in_);
  }

  bool OfferVersion() {
    for (std::uint32_t attempt = 0; attempt < identify::kOfferAttempts; ++attempt) {
      PutVersionOffer(out_, CarriedOtaPackage().version);
      if (!Exchange()) return false;
      if (IsOfferAccepted(in_)) return true;
    }
    return false;
  }

  bool RequestInformation() {
    PutCommandWord(out_, CMD_GET_INFO);
    return Exchange() && FlashIdOf(in_) == kFlashId;
  }

  bool Stream() { return device_->WriteInterrupt(out_); }
  bool StreamCommand(std::uint8_t opcode) {
    PutCommandWord(out_, opcode);
    return Stream() && device_->ReadInterrupt(in_, kAnswerTimeoutMs);
  }
  bool PageCommand(std::uint8_t opcode, std::uint8_t page, std::uint8_t pageByte) {
    PutPageCommand(out_, opcode, std::uint32_t{page} * kPageSize, pageByte);
    return Stream() && device_->ReadInterrupt(in_, kAnswerTimeoutMs);
  }

  bool Chunks(std::uint8_t page, bool pause) {
    const McuImage& image = CarriedMcuImage();
    for (std::uint32_t chunk = 0; chunk < kChunks; ++chunk) {
      PutDataFrame(out_, image.bytes.subspan(page * kPageSize + chunk * kDataFrameSize)
                             .first<kDataFrameSize>());
      if (!Stream()) return false;
      if (pause) std::this_thread::sleep_for(kChunkPause);
    }
    return true;
  }

  bool CommitAndVerify(std::uint8_t page) {
    return StreamCommand(CMD_WRITE_DATA) && PageCommand(CMD_WRITE_FLASH, page, 1) &&
           PageChecksumOf(in_) == CarriedMcuImage().PageChecksum(page);
  }

  bool Page(std::uint8_t page) {
    return PageCommand(CMD_ERASE, page, page) && Chunks(page, true) && CommitAndVerify(page);
  }

  // The configuration page is erased first and written last; its chunks take no pause.
  bool StageOne() {
    for (int read = 0;
         read < kMostQueuedAnswers && device_->ReadInterrupt(in_, kQueuedAnswerWaitMs); ++read) {
    }
    if (!StreamCommand(CMD_GET_INFO)) return false;
    if (!PageCommand(CMD_ERASE, kConfigPage, kConfigPage) || !Chunks(kConfigPage, false)) {
      return false;
    }
    for (std::uint8_t page = 0; page < kPageCount; ++page) {
      if (page != kConfigPage && !Page(page)) return false;
    }
    if (!PageCommand(CMD_ERASE, kConfigPage, kConfigPage) || !Chunks(kConfigPage, false) ||
        !CommitAndVerify(kConfigPage) || !StreamCommand(CMD_GET_INFO)) {
      return false;
    }
    PutCommandWord(out_, CMD_ENTER_OTA);
    return Stream();
  }

  bool Serve(const DataRequest& request) {
    const OtaPackage& package = CarriedOtaPackage();
    const std::uint32_t crc =
        Crc32(std::span(package.bytes).subspan(request.offset, request.length));
    for (std::uint32_t index = 0; index < AnswerFrameCount(request.length); ++index) {
      BuildAnswerFrame(out_, package.bytes, request, crc, index);
      if (!device_->SetReport(out_)) return false;
    }
    return true;
  }

  bool StageTwo() {
    const OtaPackage& package = CarriedOtaPackage();
    for (int idle = 0; idle < kIdleLimit;) {
      out_.fill(0);
      PutCommandWord(out_, CMD_OTA_POLL);
      in_.fill(0);
      if (!device_->SetReport(out_) || !device_->GetReport(in_)) return false;
      if (HasResponseHeader(in_, CMD_ENTER_OTA)) return IsCompletionAccepted(in_);
      const DataRequest request = ParseDataRequest(in_);
      if (HasResponseHeader(in_, CMD_OTA_POLL) && IsServableRequest(request, package.length)) {
        idle = 0;
        if (!Serve(request)) return false;
      } else {
        ++idle;
        std::this_thread::sleep_for(kIdleWait);
      }
    }
    return false;
  }

  libusb_context* context_;
  std::unique_ptr<ClaimedDevice> device_;
  Report out_{};
  Report in_{};
};

}  // namespace
}  // namespace torva::floor

int main() {
  const auto start = torva::floor::Clock::now();
  libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) {
    torva::floor::Fail("libusb_init failed");
    return 1;
  }
  const bool updated = torva::floor::Update(context).Run();
  libusb_exit(context);
  const std::chrono::duration<double> took = torva::floor::Clock::now() - start;
  std::printf("floor %.3f s\n", took.count());
  return updated ? 0 : 1;
}
