#pragma once

class QIcon;

namespace torva::ui {

// The application icon (resource 128): a chip with an upward arrow on a blue tile, in every
// size the build made from its drawing. It is the window's, the task bar's and the About
// box's picture.
QIcon AppIcon();

}  // namespace torva::ui
