#include "ui/station/StationProcess.h"

#include <signal.h>
#include <sys/prctl.h>

#include <optional>

namespace torva::ui::station {
namespace {

// How long the program waits at its end for a station still running, once asked to stop.
constexpr int kLastWaitMs = 3000;
// How long a stop request may go unanswered before the next is sent all the same: the
// station answers a stop as soon as it comes, within milliseconds even on a loaded machine.
constexpr int kUnheardStopMs = 1000;

}  // namespace

StationProcess::StationProcess(StationModel& model, QObject* parent)
    : QObject(parent), model_(model) {
  connect(&process_, &QProcess::readyReadStandardOutput, this, &StationProcess::ReadOutput);
  connect(&process_, &QProcess::readyReadStandardError, this, &StationProcess::ReadErrors);
  connect(&process_, &QProcess::finished, this, &StationProcess::OnFinished);
  connect(&process_, &QProcess::errorOccurred, this, &StationProcess::OnError);
  unheard_.setSingleShot(true);
  unheard_.setInterval(kUnheardStopMs);
  connect(&unheard_, &QTimer::timeout, this, [this] {
    if (Running() && sent_ < wanted_) SendOne();
  });
}

// The window closes only once the station has ended, so this is for a program that ends
// otherwise (the session's end): the station is asked to stop first, as its terminal's
// Ctrl+C would, before QProcess kills what is left of it.
StationProcess::~StationProcess() {
  if (!Running()) return;
  disconnect(&process_, nullptr, this, nullptr);
  if (sent_ == 0) ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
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
  if (stops <= wanted_ || !Running()) return;
  wanted_ = stops;
  model_.Stopping(wanted_);
  SendStops();
  emit Changed();
}

// The next stop request goes once the station has taken every one sent before it.
void StationProcess::SendStops() {
  if (Running() && sent_ < wanted_ && model_.StopsTaken() >= sent_) SendOne();
}

void StationProcess::SendOne() {
  ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
  ++sent_;
  unheard_.start();
}

void StationProcess::ReadOutput() {
  output_.Feed(process_.readAllStandardOutput().toStdString(),
               [this](std::string_view line) { model_.TakeLine(line); });
  SendStops();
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
  unheard_.stop();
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
