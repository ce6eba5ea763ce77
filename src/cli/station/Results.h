#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "cli/station/ResultsFile.h"
#include "cli/station/UnitRecorder.h"
#include "cli/tray/UnitRun.h"

namespace torva::cli {

struct ResultsOptions {
  // The JSON lines file and the CSV file; empty: not kept.
  std::string jsonPath;
  std::string csvPath;
  // The name each record gives its station.
  std::string station;
};

// --results and --results-csv: a record for every unit, appended to each file asked for as
// its run ends. Single runs, --all and a station keep them alike: a single run through
// Recorder, --all and a station as the UnitObserver of their runs.
class Results final : public UnitObserver {
 public:
  // Says on `errors` why a file cannot be kept, once, when it is opened and when a record
  // does not go in.
  Results(ResultsOptions options, std::ostream& errors);
  ~Results() override;

  // Whether every file asked for is open.
  bool Ready() const;
  // A recorder for a single run, which reports to `next`; `serial` is asked at its outcome.
  RunReporter& Recorder(RunReporter& next, std::optional<std::string> place,
                        std::function<std::optional<std::string>()> serial);
  RunReporter& UnitStarted(std::size_t unit, const std::string& place,
                           const std::optional<std::string>& serial, RunReporter& lane) override;
  void UnitEnded(std::size_t unit) override { recorders_.erase(unit); }

 private:
  void Write(const UnitRecord& record);

  const ResultsOptions options_;
  std::ostream& errors_;
  std::unique_ptr<ResultsFile> json_;
  std::unique_ptr<ResultsFile> csv_;
  std::map<std::size_t, std::unique_ptr<UnitRecorder>> recorders_;
  std::unique_ptr<UnitRecorder> single_;
};

}  // namespace torva::cli
