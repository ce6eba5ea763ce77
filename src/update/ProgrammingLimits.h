#pragma once

#include <cstddef>
#include <cstdint>

#include "device/Frames.h"
#include "update/TimeBound.h"

namespace torva::programming {

// The image goes out in pages of eight 64-byte chunks.
inline constexpr std::uint32_t kPageSize = 512;
inline constexpr std::uint32_t kChunksPerPage = 8;
inline constexpr std::uint32_t kChunkSize = kDataFrameSize;
// The device needs time to take each chunk of an ordinary page into its page buffer.
inline constexpr std::uint32_t kChunkPauseMs = 1;

// A run cut short after a command went out (the program killed, the machine put to sleep)
// leaves that command's answer queued on the interrupt IN pipe: the device has put it in its
// endpoint, where it waits for the next host that reads. Taken as the answer to this run's
// first command, it would put every answer of the run one late, and a page checksum read as
// the M version can skip the programming of a half-programmed unit and end "Update OK". So
// every report already queued is read and thrown away before the first command. A queued
// report goes out at the endpoint's next poll, every 1 ms at full speed; 10 ms, the wait the
// protocol gives a device between a report and its answer, also covers a slow or loaded host
// taking a few polls, and a run pays it once.
inline constexpr std::uint32_t kQueuedAnswerWaitMs = 10;
// hidraw and the device's own queue hold 64 reports, its endpoint one more (Windows' HID
// driver holds 32 unless told otherwise): a device that sends more than that without end is
// not waited for beyond them.
inline constexpr std::size_t kMostQueuedAnswers = 65;

// How long a device that answers may take over the whole of stage one. Stage one retries
// nothing, but each send is bounded only by the backend's write timeout (5 s on libusb) and
// each read by the 2 s answer wait, so a device that answers every transfer just before
// either gives up would keep a full run going for some 66 minutes. Stage one therefore ends
// once it has gone on longer than a device that answers ever takes, reckoned from the image:
// - every transfer at the stages' slow pace (TimeBound.h): per page its erase, its eight
//   chunks, its commit and its flash, each command with its answer (14), the configuration
//   page's first visit (erase and chunks, 10), both version reads (4), the hand-over (1) and
//   the reads that throw queued answers away, each at most as long as their wait (66);
// - on top, each erase, commit and flash answer at 500 ms of flash work: a page erase or
//   write on a microcontroller's flash takes some 20 to 40 ms at the most by common data
//   sheets, and under 100 ms on slow parts, so a worn or cold flash has five times that;
// - each pause after a chunk at 16 ms, a whole default tick of Windows' timer, should the
//   system refuse the finer timer the program asks for.
// For the carried image, 977 × 10 ms + 193 × 500 ms + 504 × 16 ms = 114,334 ms, about two
// minutes, where a device taking 1 ms a transfer and 30 ms for each flash operation takes
// some 7 s, and the emulator under a second.
inline constexpr std::uint64_t kFlashWorkMs = 500;
inline constexpr std::uint64_t kPauseAllowanceMs = 16;
inline constexpr std::uint64_t kCommandTransfers = 2;  // the frame and its answer
inline constexpr std::uint64_t kVisitTransfers = kCommandTransfers + kChunksPerPage;
inline constexpr std::uint64_t kPageTransfers = kVisitTransfers + 2 * kCommandTransfers;
inline constexpr std::uint64_t kRunTransfers =
    2 * kCommandTransfers + 1 + (kMostQueuedAnswers + 1);

constexpr std::uint64_t LongestProgrammingMs(std::size_t imageBytes) {
  const std::uint64_t pages = imageBytes / kPageSize;
  // Every page once in full, and the configuration page's first visit before them.
  const std::uint64_t transfers = kRunTransfers + pages * kPageTransfers + kVisitTransfers;
  const std::uint64_t flashOperations = (pages + 1) + 2 * pages;
  const std::uint64_t pauses = (pages - 1) * kChunksPerPage;
  return SlowTransfersMs(transfers) + flashOperations * kFlashWorkMs +
         pauses * kPauseAllowanceMs;
}

static_assert(kRunTransfers + 64 * kPageTransfers + kVisitTransfers == 977);
static_assert(LongestProgrammingMs(32'768) == 114'334);

}  // namespace torva::programming
