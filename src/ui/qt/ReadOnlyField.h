#pragma once

#include <QLineEdit>

class QEvent;

namespace torva::ui {

// A read-only edit control as Windows draws one: on the dialog's own face colour rather than
// the white of a field to type in, so that it does not invite typing. The text keeps its
// colour. The face follows the palette when the desktop's colours change.
class ReadOnlyField : public QLineEdit {
 public:
  explicit ReadOnlyField(QWidget* parent);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void DrawOnDialogFace();
};

}  // namespace torva::ui
