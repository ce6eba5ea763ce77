#include "ui/station/CloseQuestion.h"

#include <QMessageBox>
#include <QPushButton>

#include "ui/station/StationTexts.h"

namespace torva::ui::station {

CloseAnswer AskOnClose(QWidget* parent, CloseStep step, int inFlight) {
  const bool finishing = step == CloseStep::kAskCutOrWait;
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kQuestionTitle),
                  QString::fromUtf8(finishing ? kFinishingText : kInFlightText).arg(inFlight),
                  QMessageBox::NoButton, parent);
  box.setInformativeText(QString::fromUtf8(kCutWarning));
  QPushButton* finish =
      finishing ? nullptr
                : box.addButton(QString::fromUtf8(kFinishButton), QMessageBox::AcceptRole);
  QPushButton* cut = box.addButton(QString::fromUtf8(kCutButton), QMessageBox::DestructiveRole);
  QPushButton* keep =
      box.addButton(QString::fromUtf8(finishing ? kKeepWaitingButton : kKeepWorkingButton),
                    QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  if (box.clickedButton() == cut) return CloseAnswer::kCut;
  if (finish != nullptr && box.clickedButton() == finish) return CloseAnswer::kFinish;
  return CloseAnswer::kKeepWorking;
}

}  // namespace torva::ui::station
