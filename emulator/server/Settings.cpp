#include "Settings.h"

#include <charconv>
#include <functional>
#include <limits>
#include <map>

namespace torva::emu {
namespace {

// The refused text is appended: "abc" gives "not a number: abc". kBadRequestKinds below is a whole
// message and has to name the same words as the map in SetBadRequest.
constexpr const char* kBadNumber = "not a number: ";
constexpr const char* kUnknownFault = "no such fault: ";
constexpr const char* kBadRequestKinds = "bad-request takes none, too-long, past-end or wrap";

using Setter = std::function<std::string(Faults&, std::string_view)>;

// Field is deduced from the member pointer, so one template serves members of different types. The
// setter holds only that pointer; the Faults to change comes with each call.
template <typename Field>
Setter Number(Field Faults::*field) {
  return [field](Faults& faults, std::string_view value) -> std::string {
    const auto number = ParseNumber(value);
    if (!number) return kBadNumber + std::string(value);
    faults.*field = static_cast<Field>(*number);
    return {};
  };
}

// Like Number, for switches that can also be unset: "none" empties the optional, which is
// different from setting it to 0.
template <typename Field>
Setter Optional(std::optional<Field> Faults::*field) {
  return [field](Faults& faults, std::string_view value) -> std::string {
    if (value == "none") {
      (faults.*field).reset();
      return {};
    }
    const auto number = ParseNumber(value);
    // The bound is Field's own maximum. With a 16-bit Field, 0xFFFF is stored and 0x10000 is
    // refused, since the cast would turn it into 0.
    if (!number || *number > std::numeric_limits<Field>::max())
      return kBadNumber + std::string(value);
    faults.*field = static_cast<Field>(*number);
    return {};
  };
}

std::string SetBadRequest(Faults& faults, std::string_view value) {
  static const std::map<std::string_view, BadRequest> kinds = {{"none", BadRequest::kNone},
                                                               {"too-long", BadRequest::kTooLong},
                                                               {"past-end", BadRequest::kPastEnd},
                                                               {"wrap", BadRequest::kWrapping}};
  const auto it = kinds.find(value);
  if (it == kinds.end()) return kBadRequestKinds;
  faults.badRequest = it->second;
  return {};
}

const std::map<std::string_view, Setter>& Setters() {
  static const std::map<std::string_view, Setter> setters = {
      {"fail-send", Number(&Faults::failSendAt)},
      {"fail-read", Number(&Faults::failReadAt)},
      {"unplug-at", Number(&Faults::unplugAtCall)},
      {"silent-read", Number(&Faults::silentReadAt)},
      {"hold-at", Number(&Faults::holdAt)},
      {"flash-id", Optional(&Faults::flashId)},
      {"never-accept", Number(&Faults::neverAcceptOffer)},
      {"checksum-page", Optional(&Faults::checksumMismatchPage)},
      {"idle", Number(&Faults::idleAnswersBeforeRequest)},
      {"bad-request", SetBadRequest},
      {"fail-completion", Number(&Faults::failCompletion)},
      {"latency", Number(&Faults::latencyMs)},
      {"keep-version", Number(&Faults::keepMVersion)},
  };
  return setters;
}

std::string Hex(std::uint32_t value) {
  // A 32-bit value needs eight hexadecimal digits at most, so the buffer can't run out. to_chars
  // writes no terminator, hence the string built from both ends; 287 comes out as "0x11f".
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return "0x" + std::string(text, end);
}

// The reverse of the map in SetBadRequest; the words have to agree for a printed value to be
// accepted again.
const char* BadRequestName(BadRequest kind) {
  switch (kind) {
    case BadRequest::kTooLong:
      return "too-long";
    case BadRequest::kPastEnd:
      return "past-end";
    case BadRequest::kWrapping:
      return "wrap";
    case BadRequest::kNone:
      break;
  }
  return "none";
}

}  // namespace

const char* const kFaultHelp =
    "  fail-send N        the Nth output report is refused (0 = off)\n"
    "  fail-read N        the Nth read fails at once (0 = off)\n"
    "  unplug-at N        the device leaves the bus at its Nth send or read (0 = off)\n"
    "  silent-read N      the Nth read never answers; its time limit ends it (0 = off)\n"
    "  hold-at N          the Nth send or read is served, but its caller hears nothing until\n"
    "                     the faults are set again or the device leaves the bus (0 = off)\n"
    "  flash-id X|none    answer flash id X instead of 0x011F\n"
    "  never-accept 0|1   refuse every version offer\n"
    "  checksum-page P|none  answer a wrong checksum for page P\n"
    "  idle K             K idle answers before each data request\n"
    "  bad-request none|too-long|past-end|wrap  one bad data request after the header\n"
    "  fail-completion 0|1  report completion with status 1\n"
    "  latency MS         every report and read takes the next MS 1 ms bus frames\n"
    "  keep-version 0|1   a whole image programmed leaves the M version as it was\n"
    "  Call numbers count from the moment the faults are set.\n";

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  // "0x" alone is too short to count as a prefix; it is read as decimal and refused at the x. A
  // leading zero doesn't mean octal: "010" is 10.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint32_t value = 0;
  // from_chars accepts no plus sign or leading space, nor a minus for an unsigned type, and it
  // reports overflow: 4294967295 passes, 4294967296 doesn't.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Reading has to reach the end of the text, so "12ms" is refused rather than taken as 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string ApplyFault(Faults& faults, std::string_view name, std::string_view value) {
  const auto it = Setters().find(name);
  if (it == Setters().end()) return kUnknownFault + std::string(name);
  return it->second(faults, value);
}

std::string DescribeFaults(const Faults& faults) {
  const auto optional = [](const auto& value) { return value ? Hex(*value) : std::string("none"); };
  return "fail-send " + std::to_string(faults.failSendAt) + "\nfail-read " +
         std::to_string(faults.failReadAt) + "\nunplug-at " + std::to_string(faults.unplugAtCall) +
         "\nsilent-read " + std::to_string(faults.silentReadAt) + "\nhold-at " +
         std::to_string(faults.holdAt) + "\nflash-id " + optional(faults.flashId) +
         "\nnever-accept " + std::to_string(faults.neverAcceptOffer) + "\nchecksum-page " +
         (faults.checksumMismatchPage ? std::to_string(*faults.checksumMismatchPage) : "none") +
         "\nidle " + std::to_string(faults.idleAnswersBeforeRequest) + "\nbad-request " +
         BadRequestName(faults.badRequest) + "\nfail-completion " +
         std::to_string(faults.failCompletion) + "\nlatency " + std::to_string(faults.latencyMs) +
         "\nkeep-version " + std::to_string(faults.keepMVersion) + "\n";
}

}  // namespace torva::emu
