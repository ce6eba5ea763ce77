#pragma once

// The system headers of the Win32 front end, in one place. The engine names its window
// constants as the system does (MB_OK, VK_LSHIFT, ... in face/WindowOps.h), and the system's
// macros would rewrite those declarations; so the macros give way here to the engine's
// constants, which have the same values. Front-end files include this, never windows.h.
#include <windows.h>
// windows.h first: the common controls take their types from it.
#include <commctrl.h>

#undef MB_OK
#undef MB_ICONERROR
#undef MB_ICONINFORMATION
#undef VK_SPACE
#undef VK_LSHIFT
#undef VK_RSHIFT
#undef VK_LCONTROL
