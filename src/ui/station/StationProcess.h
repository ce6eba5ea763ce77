#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "ui/station/LineBuffer.h"
#include "ui/station/StationModel.h"

namespace torva::ui::station {

// Runs torva-update --station --json as a child program (an argument vector, no shell) and
// hands its lines to the model. Stop requests are SIGINTs, as a Ctrl+C at its terminal: the
// first lets the runs in flight finish, the second interrupts them. Two signals sent at once
// may arrive as one, so the second goes only once the station has said it took the first
// (or after a wait, should it not say so).
class StationProcess final : public QObject {
  Q_OBJECT

 public:
  StationProcess(StationModel& model, QObject* parent = nullptr);
  ~StationProcess() override;

  void Start(const QString& program, const QStringList& arguments);
  // Sends stop requests until `stops` have been sent in all.
  void StopTo(int stops);
  // The stop requests asked for so far, sent or about to be.
  int StopsAsked() const { return wanted_; }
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
  void SendStops();
  void SendOne();

  StationModel& model_;
  QProcess process_;
  LineBuffer output_;
  LineBuffer errors_;
  QTimer unheard_;
  int wanted_ = 0;
  int sent_ = 0;
};

}  // namespace torva::ui::station
