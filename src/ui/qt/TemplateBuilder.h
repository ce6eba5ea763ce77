#pragma once

#include <span>

#include "ui/qt/DialogTemplate.h"

class QFont;
class QIcon;
class QWidget;

namespace torva::ui {

// The dialog's font at the template's point size.
QFont DialogFont(int pointSize);

// Gives `dialog` the template's font, caption and fixed size and creates its controls in
// template order, each placed at its template position converted with that font's
// metrics. Controls carry their id in the "controlId" property and their object name; a
// control that names another (ControlTemplate::names) gives it its accessible name.
void BuildFromTemplate(QWidget& dialog, const DialogTemplate& dialogTemplate,
                       std::span<const ControlTemplate> controls, const QIcon& icon);

// The control of `dialog` with that id, or null.
QWidget* FindControl(const QWidget& dialog, int id);

}  // namespace torva::ui
