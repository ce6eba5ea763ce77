#pragma once

class QIcon;
class QImage;

namespace torva::ui {

inline constexpr int kAppIconSide = 48;

// The application icon (resource 128): a chip with an upward arrow on a blue tile, drawn
// at 48 x 48. It is the window's, the task bar's and the About box's picture.
QImage DrawAppIcon();
QIcon AppIcon();

}  // namespace torva::ui
