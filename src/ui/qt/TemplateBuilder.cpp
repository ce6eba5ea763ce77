#include "ui/qt/TemplateBuilder.h"

#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstddef>
#include <vector>

#include "ui/qt/ReadOnlyField.h"

namespace torva::ui {
namespace {

constexpr char kControlIdProperty[] = "controlId";

QWidget* MakeEdit(QWidget* parent) {
  auto* edit = new ReadOnlyField(parent);
  edit->setAlignment(Qt::AlignCenter);
  return edit;
}

QWidget* MakeButton(QWidget* parent, const QString& text) {
  auto* button = new QPushButton(text, parent);
  // The dialog decides what Enter does; a button answers it only while it has the focus.
  button->setAutoDefault(false);
  return button;
}

// The frame is a sibling of the controls it surrounds, not their parent, and one created after
// them is stacked above them, as the last group of the main dialog is over the Update button.
QWidget* MakeGroupBox(QWidget* parent, const QString& text) {
  auto* group = new QGroupBox(text, parent);
  // A group box only frames the controls inside it: clicks on them must reach them, and
  // clicks on the frame reach the dialog (its menu).
  group->setAttribute(Qt::WA_TransparentForMouseEvents);
  return group;
}

QWidget* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

QWidget* MakeProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A fresh bar runs from 0 to 100 and stands at 0 until someone sets it.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

QWidget* MakeIcon(QWidget* parent, const QIcon& icon, const QRect& rect) {
  auto* label = new QLabel(parent);
  // The picture is square, so the shorter side limits it: 20 by 20 units at base 6 by 13 become 30
  // by 33 pixels, giving side 30.
  const int side = std::min(rect.width(), rect.height());
  label->setPixmap(icon.pixmap(side, side));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// Only the icon needs the rectangle here, since its pixmap is rendered at a fixed size; the caller
// places every widget afterwards.
QWidget* MakeControl(QWidget* parent, const ControlTemplate& control, const QIcon& icon,
                     const QRect& rect) {
  const QString text = QString::fromUtf8(control.text);
  switch (control.kind) {
    case ControlKind::Edit:
      return MakeEdit(parent);
    case ControlKind::PushButton:
      return MakeButton(parent, text);
    case ControlKind::GroupBox:
      return MakeGroupBox(parent, text);
    case ControlKind::Label:
      return MakeLabel(parent, text);
    case ControlKind::ProgressBar:
      return MakeProgressBar(parent);
    case ControlKind::Icon:
      return MakeIcon(parent, icon, rect);
  }
  // A new ControlKind needs a case above, because BuildFromTemplate uses the result without a null
  // test.
  return nullptr;
}

// Gives the control that `control` names its accessible name: a label becomes the field's
// buddy (the name, and the labelled-by relation screen readers follow); any other control's
// text becomes the name outright (a group box is no label to Qt).
void NameControl(const QWidget& dialog, const ControlTemplate& control, QWidget& namer) {
  QWidget* named = FindControl(dialog, control.names);
  if (named == nullptr) return;
  if (auto* label = qobject_cast<QLabel*>(&namer)) {
    label->setBuddy(named);
  } else {
    named->setAccessibleName(QString::fromUtf8(control.text));
  }
}

}  // namespace

QFont DialogFont(int pointSize) {
  QFont font(QString::fromLatin1(kDialogFontFamily));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize);
  return font;
}

void BuildFromTemplate(QWidget& dialog, const DialogTemplate& dialogTemplate,
                       std::span<const ControlTemplate> controls, const QIcon& icon) {
  const QFont font = DialogFont(dialogTemplate.fontPointSize);
  dialog.setFont(font);
  dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  const DialogBaseUnits base = BaseUnitsOf(font);
  dialog.setFixedSize(ToQRect(MapDialogRect(dialogTemplate.size, base)).size());

  std::vector<QWidget*> widgets;
  widgets.reserve(controls.size());
  for (const ControlTemplate& control : controls) {
    const QRect rect = ToQRect(MapDialogRect(control.rect, base));
    QWidget* widget = MakeControl(&dialog, control, icon, rect);
    widgets.push_back(widget);
    widget->setObjectName(QString::fromLatin1(control.objectName));
    widget->setProperty(kControlIdProperty, control.id);
    widget->setGeometry(rect);
  }
  // Once every control is there: a label may come before or after the field it names.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].names != 0) NameControl(dialog, controls[i], *widgets[i]);
  }
}

QWidget* FindControl(const QWidget& dialog, int id) {
  // Labels, frames and the icon share this id, so it cannot single out one control.
  if (id == IDC_STATIC) return nullptr;
  const auto children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    const QVariant value = child->property(kControlIdProperty);
    // A child without the property yields an invalid value whose toInt is 0, which would otherwise
    // match id 0.
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

}  // namespace torva::ui
