#pragma once

#include "ui/win32/Win32.h"

namespace torva::winui {

// Icon 128 at the size the system uses for big (SM_CXICON) or small (SM_CXSMICON) icons,
// from its own image of that size rather than one scaled from another. Shared: the system
// keeps it for the life of the program.
HICON LoadAppIcon(HINSTANCE instance, int widthMetric, int heightMetric);

}  // namespace torva::winui
