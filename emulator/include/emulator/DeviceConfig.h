#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torva::emu {

inline constexpr std::uint16_t kTorvaVendorId = 0x4E96;
inline constexpr std::uint16_t kApplicationProductId = 1;
inline constexpr std::uint16_t kOtaProductId = 2;
inline constexpr std::uint16_t kTorvaFlashId = 0x011F;
inline constexpr std::uint32_t kDefaultPieceSize = 1536;
// A control transfer that takes longer has timed out on any host: the most a device may be
// told to take.
inline constexpr std::uint32_t kLongestControlTransferMs = 5000;

enum class DeviceMode : std::uint8_t { kApplication, kOta };

// What a unit does when it is plugged in again in application mode after a programming run
// erased its configuration page (page 16) and never wrote it back.
enum class ErasedConfig : std::uint8_t {
  kApplication,  // answers in application mode with its old versions, as if nothing happened
  kOta,          // its boot code finds no configuration and stays in OTA mode
  kNoVersion,    // answers in application mode, but its information request fails until a
                 // whole image has been programmed
};

// An answer that a run cut after sending its command (the program killed before it read)
// leaves queued on the interrupt IN pipe for whoever reads next.
enum class LeftAnswer : std::uint8_t {
  kInformation,  // to CMD_GET_INFO: the flash id and the versions
  kErase,        // to CMD_ERASE
  kCommit,       // to CMD_WRITE_DATA
  kChecksum,     // to CMD_WRITE_FLASH: the checksum of a page as its flash holds it now
};

// The data requests that a broken device may make instead of a sound one.
enum class BadRequest : std::uint8_t {
  kNone,
  kTooLong,   // longer than any host serves in one piece
  kPastEnd,   // reaches beyond the end of the package
  kWrapping,  // offset plus length passes 2^32
};

// Fault switches. Call numbers are 1-based and count the calls made since the faults were
// set (sends and reads of both exchanges on the device); 0 switches a numbered fault off.
struct Faults {
  std::uint64_t failSendAt = 0;          // that output report is refused
  std::uint64_t failReadAt = 0;          // that read fails at once
  std::uint64_t unplugAtCall = 0;        // the device leaves the bus instead of serving that call
  std::uint64_t silentReadAt = 0;        // that read never answers: it ends only by its time limit
  // That call is served, but the host hears nothing of it until the faults are set again or
  // the device leaves the bus: a cut (a kill, a stop, an unplug) then lands after exactly
  // that many calls.
  std::uint64_t holdAt = 0;
  std::optional<std::uint16_t> flashId;  // answered in place of 0x011F
  bool neverAcceptOffer = false;         // every version offer is refused
  std::optional<std::uint32_t> checksumMismatchPage;  // page whose checksum answer is wrong
  std::uint32_t idleAnswersBeforeRequest = 0;         // idle answers before each data request
  BadRequest badRequest = BadRequest::kNone;          // made once, after the header arrived
  bool failCompletion = false;                        // completion carries status 1
  // A whole image programmed leaves the M version as it was: the microcontroller has not
  // committed the new one.
  bool keepMVersion = false;
  // Every report and read takes this many 1 ms frames of the bus (FrameClock.h); 1 is a
  // full-speed device polled every frame, 0 answers at once.
  std::uint32_t latencyMs = 0;
};

// What a device is when it is plugged in.
struct DeviceConfig {
  DeviceMode mode = DeviceMode::kApplication;
  // The USB port it is plugged into ("1-3"), which it keeps through every re-attach; empty
  // for the first port no device on the bus has taken.
  std::string place;
  // The USB serial number string its device descriptor names; none when empty (a device
  // whose descriptor names no serial number string).
  std::string serialNumber;
  std::uint16_t mVersion = 0x0114;
  std::uint32_t sVersion = 0x12200;
  // The M version the microcontroller reports once a whole image has been programmed.
  std::uint16_t programmedMVersion = 0x0115;
  // Version offers refused before one is accepted.
  std::uint32_t offersBeforeAccept = 0;
  // Largest piece the device asks for in one data request.
  std::uint32_t pieceSize = kDefaultPieceSize;
  // A control read that never answers fails after this long, as a USB control transfer
  // times out in the kernel.
  std::uint32_t controlReadStallMs = 5000;
  // A firmware that treats every output report the same: the answer to one that came on the
  // interrupt OUT pipe also becomes the current input report, which GET_REPORT fetches, as
  // well as going out on the interrupt IN pipe. A host layer that sends the control exchange
  // on the interrupt pipe (hidraw) then gets answers to it; off, such a device is not
  // identified there at all.
  bool answerOnAnyPipe = false;
  ErasedConfig erasedConfig = ErasedConfig::kApplication;
  // How long each control transfer (SET_REPORT, GET_REPORT) takes before the device has
  // answered it; 0 answers at once. A full-speed device takes one to a few milliseconds.
  std::uint32_t controlTransferMs = 0;
  Faults faults;
};

}  // namespace torva::emu
