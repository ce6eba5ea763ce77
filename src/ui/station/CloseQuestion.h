#pragma once

#include "ui/station/ClosePolicy.h"

class QWidget;

namespace torva::ui::station {

// Asks whether to let the runs in flight finish, cut them now or keep working (keep waiting
// once they are finishing). Keeping on is the default and Escape's answer: nothing is cut
// by a key pressed by mistake.
CloseAnswer AskOnClose(QWidget* parent, CloseStep step, int inFlight);

}  // namespace torva::ui::station
