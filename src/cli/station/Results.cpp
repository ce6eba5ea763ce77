/*
 * Keeps a record of each unit's run in up to two append-only files, one of JSON lines and one of
 * CSV. The constructor opens the files asked for; Recorder and UnitStarted then put a UnitRecorder
 * in front of a run's own reporter, and at the outcome that recorder hands its record to Write.
 * The recorders call back through a plain `this`, so this object must outlive the runs that report
 * to them.
 */
#include "cli/station/Results.h"

namespace torva::cli {
namespace {

constexpr char kCannotOpen[] =
    "the results file cannot be opened (it must be a regular file, not a link, with no other "
    "name): ";
constexpr char kCannotWrite[] = "a record did not go into the results file: ";

std::unique_ptr<ResultsFile> Opened(const std::string& path, std::string heading,
                                    std::ostream& errors) {
  // Null stands for a file not asked for, which Ready and Write pass over. A file that failed to
  // open is still returned, so that Ready turns false.
  if (path.empty()) return nullptr;
  auto file = std::make_unique<ResultsFile>(path, std::move(heading));
  if (!file->IsOpen()) errors << kCannotOpen << path << '\n' << std::flush;
  return file;
}

}  // namespace

Results::Results(ResultsOptions options, std::ostream& errors)
    : options_(std::move(options)), errors_(errors) {
  json_ = Opened(options_.jsonPath, {}, errors_);
  csv_ = Opened(options_.csvPath, RecordCsvHeading(), errors_);
}

Results::~Results() = default;

bool Results::Ready() const {
  return (!json_ || json_->IsOpen()) && (!csv_ || csv_->IsOpen());
}

RunReporter& Results::Recorder(RunReporter& next, std::optional<std::string> place,
                               std::function<std::optional<std::string>()> serial) {
  single_ =
      std::make_unique<UnitRecorder>(next, options_.station, std::move(place), std::move(serial),
                                     [this](const UnitRecord& record) { Write(record); });
  return *single_;
}

RunReporter& Results::UnitStarted(std::size_t unit, const std::string& place,
                                  const std::optional<std::string>& serial, RunReporter& lane) {
  // A unit number used again destroys its earlier recorder; the reference returned holds until
  // UnitEnded erases the entry.
  auto& recorder = recorders_[unit];
  recorder = std::make_unique<UnitRecorder>(
      lane, options_.station, place, [serial] { return serial; },
      [this](const UnitRecord& record) { Write(record); });
  return *recorder;
}

void Results::Write(const UnitRecord& record) {
  if (json_ && !json_->Append(RecordJsonLine(record))) {
    errors_ << kCannotWrite << options_.jsonPath << '\n' << std::flush;
  }
  if (csv_ && !csv_->Append(RecordCsvLine(record))) {
    errors_ << kCannotWrite << options_.csvPath << '\n' << std::flush;
  }
}

}  // namespace torva::cli
