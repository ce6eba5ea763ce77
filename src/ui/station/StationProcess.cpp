#include "ui/station/StationProcess.h"

#include <signal.h>
#include <sys/prctl.h>

#include <optional>

namespace torva::ui::station {
namespace {

// How long the program waits at its end for a station still running, once asked to stop.
constexpr int kLastWaitMs = 3000;

}  // namespace

StationProcess::StationProcess(StationModel& model, QObject* parent)
    : QObject(parent), model_(model) {
  connect(&process_, &QProcess::readyReadStandardOutput, this, &StationProcess::ReadOutput);
  connect(&process_, &QProcess::readyReadStandardError, this, &StationProcess::ReadErrors);
  connect(&process_, &QProcess::finished, this, &StationProcess::OnFinished);
  connect(&process_, &QProcess::errorOccurred, this, &StationProcess::OnError);
}

// The window closes only once the station has ended, so this is for a program that ends
// otherwise (the session's end): the station is asked to stop first, as its terminal's
// Ctrl+C would, before QProcess kills what is left of it.
StationProcess::~StationProcess() {
  if (!Running()) return;
  disconnect(&process_, nullptr, this, nullptr);
  if (stops_ == 0) ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
  process_.waitForFinished(kLastWaitMs);
}

void StationProcess::Start(const QString& program, const QStringList& arguments) {
  // A window that dies leaves no station behind to update units no one watches: the station
  // is then stopped as the first stop request stops it, and the runs in flight finish.
  process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGINT); });
  process_.setProgram(program);
  process_.setArguments(arguments);
  process_.start(QIODevice::ReadOnly);
}

void StationProcess::StopTo(int stops) {
  while (Running() && stops_ < stops) {
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    ++stops_;
  }
  model_.Stopping(stops_);
  emit Changed();
}

void StationProcess::ReadOutput() {
  output_.Feed(process_.readAllStandardOutput().toStdString(),
               [this](std::string_view line) { model_.TakeLine(line); });
  emit Changed();
}

void StationProcess::ReadErrors() {
  errors_.Feed(process_.readAllStandardError().toStdString(),
               [this](std::string_view line) { model_.TakeErrorLine(line); });
  emit Changed();
}

void StationProcess::OnFinished(int exitCode, QProcess::ExitStatus exitStatus) {
  ReadOutput();
  ReadErrors();
  output_.Finish([this](std::string_view line) { model_.TakeLine(line); });
  errors_.Finish([this](std::string_view line) { model_.TakeErrorLine(line); });
  model_.Ended(exitStatus == QProcess::NormalExit ? std::optional<int>(exitCode) : std::nullopt);
  emit Changed();
  emit Ended();
}

void StationProcess::OnError(QProcess::ProcessError error) {
  if (error != QProcess::FailedToStart) return;
  model_.NotStarted(process_.errorString().toStdString());
  emit Changed();
  emit Ended();
}

}  // namespace torva::ui::station
