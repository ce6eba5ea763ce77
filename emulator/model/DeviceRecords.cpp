/*
 * Gives each kind of violation a fixed hyphenated name. The switch has no default, so compilers
 * that warn about unhandled enumerators can point out a kind added without a name; values outside
 * the list end at "unknown". The names are string literals, so callers never free them.
 */
#include "emulator/DeviceRecords.h"

namespace torva::emu {

const char* ViolationName(ViolationKind kind) {
  switch (kind) {
    case ViolationKind::kMalformedReport:
      return "malformed-report";
    case ViolationKind::kUnexpectedFrame:
      return "unexpected-frame";
    case ViolationKind::kWrongAddress:
      return "wrong-address";
    case ViolationKind::kWrongChunkCount:
      return "wrong-chunk-count";
    case ViolationKind::kMissingCommit:
      return "missing-commit";
    case ViolationKind::kPageOrder:
      return "page-order";
    case ViolationKind::kBadCrc:
      return "bad-crc";
    case ViolationKind::kBadSequence:
      return "bad-sequence";
    case ViolationKind::kMissingAnswer:
      return "missing-answer";
    case ViolationKind::kShortAnswer:
      return "short-answer";
    case ViolationKind::kAnsweredBadRequest:
      return "answered-bad-request";
    case ViolationKind::kNonZeroPadding:
      return "non-zero-padding";
  }
  return "unknown";
}

}  // namespace torva::emu
