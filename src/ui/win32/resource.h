// Resource ids of torva-updater.exe, for the resource script and the C++ code alike. The
// control ids of the main dialog are the engine's (face/WindowOps.h), which the C++ code
// takes from there; the resource compiler gets them here.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_UPDATEFIRMWARE_DIALOG 102
#define IDR_MAINFRAME 128
// The About command of the system menu. The system keeps the low four bits of a system
// command for itself, so 16 to 31 all mean About.
#define IDM_ABOUTBOX 0x0010

#ifdef RC_INVOKED
#define IDC_UPDATE 1000
#define IDC_FILE_VERSION 1008
#define IDC_DEVICE 1010
#define IDC_DEVICE_VERSION 1014
#define IDC_PROGRESS 1017
#define IDC_STATIC (-1)
#endif
