#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

#include "ui/station/LineBuffer.h"
#include "ui/station/StationModel.h"

namespace torva::ui::station {

// Runs torva-update --station --json as a child program (an argument vector, no shell) and
// hands its lines to the model. Stop requests are SIGINTs, as a Ctrl+C at its terminal: the
// first lets the runs in flight finish, the second interrupts them.
class StationProcess final : public QObject {
  Q_OBJECT

 public:
  StationProcess(StationModel& model, QObject* parent = nullptr);
  ~StationProcess() override;

  void Start(const QString& program, const QStringList& arguments);
  // Sends stop requests until `stops` have been sent in all.
  void StopTo(int stops);
  int StopsSent() const { return stops_; }
  bool Running() const { return process_.state() != QProcess::NotRunning; }

 signals:
  // The model has changed.
  void Changed();
  // The station has ended, or could not start.
  void Ended();

 private:
  void ReadOutput();
  void ReadErrors();
  void OnFinished(int exitCode, QProcess::ExitStatus exitStatus);
  void OnError(QProcess::ProcessError error);

  StationModel& model_;
  QProcess process_;
  LineBuffer output_;
  LineBuffer errors_;
  int stops_ = 0;
};

}  // namespace torva::ui::station
