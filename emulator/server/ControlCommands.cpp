/*
 * Carries out text commands on an emulated bus: they plug, unplug and steer devices and report
 * what those have recorded. Execute() splits a line into words and gives them to a Session made
 * for that one command, whose table finds the handler and the fewest words it can run with.
 * Handlers that take a device id reach the device through OnDevice(), which answers for an id that
 * names none. The help text at the end is also the source of the usage lines, so its layout is
 * part of the behaviour.
 */
#include "ControlCommands.h"

#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "Settings.h"
#include "base/Crc32.h"
#include "device/PlaceFilterPort.h"

namespace torva::emu {
namespace {

using Status = ControlCommands::Status;
using Answer = ControlCommands::Answer;
using Words = std::vector<std::string>;

// A hostile client must not grow the bus without bound.
constexpr std::size_t kMaxDevices = 64;

constexpr const char* kUnknownCommand = "unknown command; try help";
constexpr const char* kUsage = "usage: ";
constexpr const char* kNoSuchDevice = "no such device";
// The number in this text repeats kMaxDevices and must change with it.
constexpr const char* kBusFull = "the bus holds 64 devices already";
constexpr const char* kNotAttached = "the device is not on the bus";
constexpr const char* kAlreadyAttached = "the device is on the bus";
constexpr const char* kPlaceHeld = "another device holds that place";
constexpr const char* kBadPlace = "a place is 1 to 255 characters without control characters";
constexpr const char* kNoAnswerLeft =
    "only a device on the bus in application mode leaves an answer, of a page 0 to 63";

// The width is set after the prefix because it holds only for the next output: Hex(0x114, 4) gives
// 0x0114. It is a minimum, so longer values are not cut, and width 0 adds no zeros: 0x12200 stays
// 0x12200.
std::string Hex(std::uint32_t value, int width) {
  std::ostringstream text;
  text << "0x" << std::hex;
  text.width(width);
  text.fill('0');
  text << value;
  return text.str();
}

Answer Ok(std::string text) {
  return {Status::kOk, std::move(text)};
}
Answer Refused(std::string text) {
  return {Status::kRefused, std::move(text)};
}

std::optional<LeftAnswer> ParseLeftAnswer(const std::string& word) {
  static const std::map<std::string, LeftAnswer> kinds = {{"info", LeftAnswer::kInformation},
                                                          {"erase", LeftAnswer::kErase},
                                                          {"commit", LeftAnswer::kCommit},
                                                          {"checksum", LeftAnswer::kChecksum}};
  const auto it = kinds.find(word);
  return it == kinds.end() ? std::nullopt : std::optional(it->second);
}

// "foreign" is no mode here: PlugInto() tests for it first, and Replug() refuses it.
std::optional<DeviceMode> ParseMode(const std::string& word) {
  if (word == "app") return DeviceMode::kApplication;
  if (word == "ota") return DeviceMode::kOta;
  return std::nullopt;
}

// A foreign device is named as such without asking its mode. The path appears only while the
// device is attached, the place in either case, since a replug brings the device back there.
std::string DeviceLine(EmulatedDevice& device) {
  const std::string mode = device.IsForeign()                          ? "foreign"
                           : device.Mode() == DeviceMode::kApplication ? "app"
                                                                       : "ota";
  return "device " + std::to_string(device.Id()) + " " + mode + " " +
         (device.Attached() ? "attached " + device.Path() : std::string("detached")) + " vid " +
         Hex(device.VendorId(), 4) + " pid " + Hex(device.ProductId(), 4) + " place " +
         device.Place();
}

std::string CountersText(const Counters& c) {
  const std::pair<const char*, std::uint64_t> values[] = {
      {"opens", c.opens},
      {"send-calls", c.sendCalls},
      {"read-calls", c.readCalls},
      {"output-reports", c.outputReports},
      {"control-output-reports", c.controlOutputReports},
      {"stream-output-reports", c.streamOutputReports},
      {"command-frames", c.commandFrames},
      {"data-frames", c.dataFrames},
      {"reads", c.reads},
      {"control-reads", c.controlReads},
      {"stream-reads", c.streamReads},
      {"answers", c.answers},
      {"dropped-answers", c.droppedAnswers},
      {"offers", c.offers},
      {"offers-accepted", c.offersAccepted},
      {"pages-erased", c.pagesErased},
      {"pages-committed", c.pagesCommitted},
      {"checksums-answered", c.checksumsAnswered},
      {"data-requests", c.dataRequests},
      {"repeated-requests", c.repeatedRequests},
      {"bad-requests", c.badRequests},
      {"idle-answers", c.idleAnswers},
      {"pieces-accepted", c.piecesAccepted},
      {"pieces-rejected", c.piecesRejected},
      {"completions", c.completions},
  };
  std::string text;
  for (const auto& [name, value] : values)
    text += std::string(name) + " " + std::to_string(value) + "\n";
  return text;
}

std::string TransferText(const TransferOutcome& t) {
  return "started " + std::to_string(t.started) + "\nfinished " + std::to_string(t.finished) +
         "\nstatus " + std::to_string(t.status) + "\nintact " + std::to_string(t.Intact()) +
         "\nheader-crc " + (t.headerCrcOk ? "ok" : "bad") + "\nentries " +
         std::to_string(t.entriesOk) + "/" + std::to_string(t.entryCount) + "\nversion " +
         (t.versionFound ? Hex(t.versionCode, 0) : "none") + "\nbytes " +
         std::to_string(t.bytesReceived) + "\n";
}

std::string StateText(EmulatedDevice& device) {
  std::string text = DeviceLine(device) + "\n";
  if (device.IsForeign()) return text;
  const auto offered = device.OfferedVersion();
  const auto flash = device.Flash();
  return text + "m-version " + Hex(device.MVersion(), 4) + "\ns-version " +
         Hex(device.SVersion(), 0) + "\noffered " + (offered ? Hex(*offered, 0) : "none") +
         "\nflash-crc " + Hex(Crc32(flash), 8) + "\nconfig-page " +
         (device.ConfigErased() ? "erased" : "written") + "\nviolations " +
         std::to_string(device.Violations().size()) + "\n";
}

// Lives for one command. Handlers read their arguments by position in words_, with the command's
// own name at 0; the plug commands also take words out, which moves or ends the positions after
// them.
class Session {
 public:
  Session(EmulatedBus& bus, Words words) : bus_(bus), words_(std::move(words)) {}

  Answer Run() {
    using Handler = Answer (Session::*)();
    // Built once and then only read, so sessions on several connection threads can share it. The
    // number is the fewest words, the name included: "versions ID M S" needs 4.
    static const std::map<std::string, std::pair<Handler, std::size_t>> handlers = {
        {"help", {&Session::Help, 1}},
        {"list", {&Session::List, 1}},
        {"plug", {&Session::Plug, 2}},
        {"plug-at", {&Session::PlugAt, 3}},
        {"unplug", {&Session::Unplug, 2}},
        {"replug", {&Session::Replug, 3}},
        {"versions", {&Session::Versions, 4}},
        {"fault", {&Session::Fault, 3}},
        {"faults", {&Session::Faults, 2}},
        {"offers", {&Session::Offers, 3}},
        {"control-time", {&Session::ControlTime, 3}},
        {"piece-size", {&Session::PieceSize, 3}},
        {"reattach-delay", {&Session::ReattachDelay, 2}},
        {"removal-notice", {&Session::RemovalNotice, 3}},
        {"stale-answer", {&Session::StaleAnswer, 3}},
        {"counters", {&Session::CountersOf, 2}},
        {"violations", {&Session::Violations, 2}},
        {"transfer", {&Session::Transfer, 2}},
        {"state", {&Session::State, 2}},
        {"reset", {&Session::Reset, 2}},
    };
    if (words_.empty()) return Refused(kUnknownCommand);
    const auto it = handlers.find(words_[0]);
    if (it == handlers.end()) return Refused(kUnknownCommand);
    // Past this check a handler may index words_ up to its minimum without testing. Words beyond
    // the minimum pass, so a handler that needs an exact count checks that itself.
    if (words_.size() < it->second.second) return Refused(kUsage + UsageOf(words_[0]));
    return (this->*it->second.first)();
  }

 private:
  static std::string UsageOf(const std::string& name) {
    std::istringstream lines(kControlHelp);
    for (std::string line; std::getline(lines, line);) {
      // The space after the name keeps "fault" from finding the "faults" line and "plug" from
      // finding "plug-at". The first match wins, so a bad "plug foreign" is also shown the "plug
      // app" line.
      if (line.rfind("  " + name + " ", 0) == 0 || line == "  " + name) return line.substr(2);
    }
    return name;
  }

  // A word that is missing and one that is not a number both give nothing, so handlers can ask for
  // an argument by index without a size check.
  std::optional<std::uint32_t> Number(std::size_t index) const {
    return index < words_.size() ? ParseNumber(words_[index]) : std::nullopt;
  }

  // The device named by word 1, or the answer that says why there is none.
  EmulatedDevice* Target(Answer& failure) {
    const auto id = Number(1);
    const auto ids = bus_.DeviceIds();
    // Ids are taken to run from 1 to the number of devices without gaps: with 3 devices, 1 to 3
    // are good and 0 and 4 are refused. An unplugged device stays among them, which is how replug
    // finds it.
    if (!id || *id == 0 || *id > ids.size()) {
      failure = {Status::kNoSuchDevice, kNoSuchDevice};
      return nullptr;
    }
    return &bus_.Device(*id);
  }

  // The action runs before this returns, so the handlers' lambdas may capture their locals by
  // reference. For a bad id it does not run at all, and `failure` already holds the answer.
  template <typename Action>
  Answer OnDevice(Action action) {
    Answer failure;
    EmulatedDevice* device = Target(failure);
    return device ? action(*device) : failure;
  }

  Answer Help() { return Ok(kControlHelp); }

  Answer List() {
    std::string text;
    for (DeviceId id : bus_.DeviceIds()) text += DeviceLine(bus_.Device(id)) + "\n";
    return Ok(text);
  }

  Answer Plug() { return PlugInto({}, "plug"); }

  // "plug-at PLACE ..." is "plug ..." at that place.
  Answer PlugAt() {
    // Copied, not referenced, because the erase below shifts the words. Afterwards "plug-at 1-4
    // app" reads "plug-at app", and PlugInto() finds the kind at 1 as it does for plug.
    const std::string place = words_[1];
    if (!IsUsablePlace(place)) return Refused(kBadPlace);
    words_.erase(words_.begin() + 1);
    return PlugInto(place, "plug-at");
  }

  Answer PlugInto(const std::string& place, const std::string& command) {
    // Unplugged devices count too, since they keep their ids; with 64 known, the next plug is
    // refused.
    if (bus_.DeviceIds().size() >= kMaxDevices) return Refused(kBusFull);
    // Taken off first, so that ReadVersions() counts only the version words: "plug app serial=A"
    // is left with 2 words.
    const std::string serialNumber = TakeSerialWord();
    const std::string& kind = words_[1];
    DeviceId id = 0;
    if (kind == "foreign") {
      const auto vid = Number(2), pid = Number(3);
      // Both numbers must fit 16 bits, or the casts below would plug a device with a cut id:
      // 0xFFFF passes, 0x10000 does not.
      if (!vid || !pid || *vid > 0xFFFF || *pid > 0xFFFF) return Refused(kUsage + UsageOf(command));
      id = bus_.PlugForeign(static_cast<std::uint16_t>(*vid), static_cast<std::uint16_t>(*pid),
                            place);
    } else if (const auto mode = ParseMode(kind)) {
      DeviceConfig config;
      config.mode = *mode;
      config.place = place;
      config.serialNumber = serialNumber;
      if (!ReadVersions(*mode, config)) return Refused(kUsage + UsageOf(command));
      id = bus_.Plug(config);
    } else {
      return Refused(kUsage + UsageOf(command));
    }
    // Device ids start at 1, so 0 from either plug call means that no device was made.
    if (id == 0) return Refused(kPlaceHeld);
    return Ok(DeviceLine(bus_.Device(id)) + "\n");
  }

  // A last word "serial=TEXT" gives the device its USB serial number; taken off the words.
  std::string TakeSerialWord() {
    constexpr std::string_view kSerialWord = "serial=";
    // At least three words, so that the kind at 1 can never be taken: "plug serial=A" keeps both
    // words and is refused for its kind.
    if (words_.size() < 3 || words_.back().rfind(kSerialWord, 0) != 0) return {};
    std::string serialNumber = words_.back().substr(kSerialWord.size());
    words_.pop_back();
    return serialNumber;
  }

  // "plug app [M S]" and "plug ota [S]".
  bool ReadVersions(DeviceMode mode, DeviceConfig& config) const {
    // Both versions or neither: "plug app" has 2 words and keeps the defaults of DeviceConfig, 4
    // words set both, and 3 fall through to the last line, which refuses them.
    if (mode == DeviceMode::kApplication && words_.size() == 4) {
      const auto m = Number(2), s = Number(3);
      if (!m || !s || *m > 0xFFFF) return false;
      config.mVersion = static_cast<std::uint16_t>(*m);
      config.sVersion = *s;
      return true;
    }
    if (mode == DeviceMode::kOta && words_.size() == 3) {
      const auto s = Number(2);
      if (!s) return false;
      config.sVersion = *s;
      return true;
    }
    return words_.size() == 2;
  }

  Answer Unplug() {
    return OnDevice(
        [&](EmulatedDevice& d) { return bus_.Unplug(d.Id()) ? Ok("") : Refused(kNotAttached); });
  }

  Answer Replug() {
    // Read before the device is looked up, so a bad mode gets the usage line even when the id
    // names no device.
    const auto mode = ParseMode(words_[2]);
    if (!mode) return Refused(kUsage + UsageOf("replug"));
    return OnDevice([&](EmulatedDevice& d) {
      if (d.Attached()) return Refused(kAlreadyAttached);
      return bus_.Replug(d.Id(), *mode) ? Ok(DeviceLine(d) + "\n") : Refused(kPlaceHeld);
    });
  }

  Answer Versions() {
    const auto m = Number(2), s = Number(3);
    if (!m || !s || *m > 0xFFFF) return Refused(kUsage + UsageOf("versions"));
    return OnDevice([&](EmulatedDevice& d) {
      d.SetVersions(static_cast<std::uint16_t>(*m), *s);
      return Ok("");
    });
  }

  Answer Fault() {
    return OnDevice([&](EmulatedDevice& d) {
      // A copy is changed and set back only when the whole command is good, so a refused fault
      // leaves the device as it was. The type is qualified because the method Faults hides its
      // name.
      emu::Faults faults = d.Faults();
      if (words_[2] == "clear") {
        faults = {};
      } else {
        if (words_.size() != 4) return Refused(kUsage + UsageOf("fault"));
        if (auto error = ApplyFault(faults, words_[2], words_[3]); !error.empty())
          return Refused(error);
      }
      d.SetFaults(faults);
      return Ok(DescribeFaults(faults));
    });
  }

  Answer Faults() {
    return OnDevice([](EmulatedDevice& d) { return Ok(DescribeFaults(d.Faults())); });
  }

  Answer Offers() {
    const auto count = Number(2);
    if (!count) return Refused(kUsage + UsageOf("offers"));
    return OnDevice([&](EmulatedDevice& d) {
      d.SetOffersBeforeAccept(*count);
      return Ok("");
    });
  }

  Answer ControlTime() {
    const auto ms = Number(2);
    if (!ms || *ms > kLongestControlTransferMs) return Refused(kUsage + UsageOf("control-time"));
    return OnDevice([&](EmulatedDevice& d) {
      d.SetControlTransferTime(*ms);
      return Ok("");
    });
  }

  Answer PieceSize() {
    const auto size = Number(2);
    if (!size || *size == 0) return Refused(kUsage + UsageOf("piece-size"));
    return OnDevice([&](EmulatedDevice& d) {
      d.SetPieceSize(*size);
      return Ok("");
    });
  }

  Answer ReattachDelay() {
    // The number is word 1, since this sets the delay for the bus and names no device.
    const auto ms = Number(1);
    if (!ms) return Refused(kUsage + UsageOf("reattach-delay"));
    bus_.SetReattachDelay(std::chrono::milliseconds(*ms));
    return Ok("");
  }

  Answer RemovalNotice() {
    const std::string& kind = words_[2];
    // Any other word is refused before the device is touched, so the comparison below can take
    // everything but "lost" as "sent".
    if (kind != "sent" && kind != "lost") return Refused(kUsage + UsageOf("removal-notice"));
    return OnDevice([&](EmulatedDevice& d) {
      bus_.SetRemovalNoticesLost(d.Id(), kind == "lost");
      return Ok("");
    });
  }

  // "stale-answer ID KIND", and "stale-answer ID checksum PAGE".
  Answer StaleAnswer() {
    const auto kind = ParseLeftAnswer(words_[2]);
    // An unknown kind compares unequal to kChecksum and gets page 0, so it is the test of `kind`
    // below that refuses it. Only checksum takes a page: "stale-answer 1 checksum 5" has 4 words,
    // "stale-answer 1 erase" has 3.
    const bool paged = kind == LeftAnswer::kChecksum;
    const auto page = paged ? Number(3) : std::optional<std::uint32_t>(0);
    if (!kind || !page || words_.size() != (paged ? 4u : 3u))
      return Refused(kUsage + UsageOf("stale-answer"));
    return OnDevice([&](EmulatedDevice& d) {
      // The page has been read but not bounded; a false result covers a bad page and an unfit
      // device alike, which is why the refusal names all the conditions.
      return d.LeaveAnswer(*kind, *page) ? Ok("") : Refused(kNoAnswerLeft);
    });
  }

  Answer CountersOf() {
    return OnDevice([](EmulatedDevice& d) { return Ok(CountersText(d.Counters())); });
  }

  Answer Violations() {
    return OnDevice([](EmulatedDevice& d) {
      std::string text;
      for (const auto& v : d.Violations())
        text += std::string(ViolationName(v.kind)) + ": " + v.detail + "\n";
      return Ok(text.empty() ? "none\n" : text);
    });
  }

  Answer Transfer() {
    return OnDevice([](EmulatedDevice& d) { return Ok(TransferText(d.LastTransfer())); });
  }

  Answer State() {
    return OnDevice([](EmulatedDevice& d) { return Ok(StateText(d)); });
  }

  Answer Reset() {
    return OnDevice([](EmulatedDevice& d) {
      d.ResetRecords();
      return Ok("");
    });
  }

  EmulatedBus& bus_;
  Words words_;
};

}  // namespace

// UsageOf() searches this text: a command's entry must begin with two spaces, its exact name and a
// space, and continuation lines must be indented deeper so that they are not taken for entries.
// Only the first line of an entry is shown as usage.
const char* const kControlHelp =
    "  help               this list\n"
    "  list               every device: id, mode, path, vendor and product id, place\n"
    "  plug app [M S]     plug an application-mode device (M 0x0114, S 0x12200 unless given)\n"
    "                     at the first free place (1-1, 1-2, ...); a last word serial=TEXT\n"
    "                     gives it a USB serial number (plug and plug-at, app and ota)\n"
    "  plug ota [S]       plug an OTA-mode device\n"
    "  plug foreign VID PID  plug a HID device that is not a TORVA-LX2\n"
    "  plug-at PLACE app|ota|foreign ...  plug as plug does, at PLACE (1-4, 2-1.3, ...)\n"
    "  unplug ID          take a device off the bus\n"
    "  replug ID app|ota  plug an unplugged device in again at its place, as after a power\n"
    "                     cycle\n"
    "  versions ID M S    set the M and S versions the device reports\n"
    "  fault ID NAME VALUE  set one fault switch (see below)\n"
    "  fault ID clear     switch every fault off\n"
    "  faults ID          the fault switches and their values\n"
    "  offers ID N        version offers refused before one is accepted\n"
    "  control-time ID MS how long each control transfer of the device takes\n"
    "  piece-size ID N    largest piece of a data request, from the next OTA attachment\n"
    "  reattach-delay MS  how long a device is away after CMD_ENTER_OTA\n"
    "  removal-notice ID sent|lost  whether the device's departures send a removal EVENT\n"
    "                     (sent unless told otherwise)\n"
    "  stale-answer ID info|erase|commit|checksum PAGE  queue on the stream pipe the\n"
    "                     answer that a run cut after sending that command leaves unread\n"
    "                     (checksum: of PAGE, 0..63, as the flash holds it); the next\n"
    "                     stream read takes it (application mode only)\n"
    "  counters ID        opens, reports, frames, reads and answers the device has seen\n"
    "  violations ID      protocol violations the device recorded, or none\n"
    "  transfer ID        the last OTA transfer: finished, status, intact, checks, version\n"
    "  state ID           mode, path, place, versions, offered version, CRC-32 of the flash,\n"
    "                     whether a run left the configuration page erased\n"
    "  reset ID           forget the counters and violations\n";

ControlCommands::Answer ControlCommands::Execute(std::string_view command) {
  // Words are split at white space and there is no quoting, so a place or serial number given here
  // cannot hold a space. An empty line gives no words, which Run() refuses as an unknown command.
  std::istringstream stream{std::string(command)};
  Words words;
  for (std::string word; stream >> word;) words.push_back(word);
  return Session(bus_, std::move(words)).Run();
}

}  // namespace torva::emu
