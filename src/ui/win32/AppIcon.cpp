/*
 * Loads the program's icon at a size read from two system metrics; being shared, the handle must
 * not be destroyed by callers.
 */
#include "ui/win32/AppIcon.h"

#include "ui/win32/resource.h"

namespace torva::winui {

HICON LoadAppIcon(HINSTANCE instance, int widthMetric, int heightMetric) {
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                         ::GetSystemMetrics(widthMetric),
                                         ::GetSystemMetrics(heightMetric), LR_SHARED));
}

}  // namespace torva::winui
