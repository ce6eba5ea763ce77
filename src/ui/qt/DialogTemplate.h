#pragma once

#include <array>

#include "face/WindowOps.h"
#include "ui/qt/DialogUnits.h"

namespace torva::ui {

// Resource ids of the program: the About box, the About command's text, the main dialog
// and the application icon.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_UPDATEFIRMWARE_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
// The About command; the low four bits of a system command are the system's own, so ids
// 16 to 31 all mean About.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
inline constexpr int IDOK = 1;
inline constexpr int IDC_STATIC = -1;

// The text of the About command in the dialog's menu.
inline constexpr char kAboutCommandText[] = "&About.";

enum class ControlKind { Edit, PushButton, GroupBox, Label, ProgressBar, Icon };

// One control of a dialog template. The order of a template's controls is their tab order.
// `names` is the id of the control whose accessible name this one's text is (a field's label,
// the group box around the progress bar), 0 for none: screen readers read a field by it.
struct ControlTemplate {
  ControlKind kind;
  int id;
  const char* objectName;
  const char* text;
  DialogRect rect;
  int names = 0;
};

struct DialogTemplate {
  int id;
  const char* caption;
  int fontPointSize;
  DialogRect size;
};

// The dialog font; where the system lacks it the nearest sans-serif face stands in, and the
// layout follows whatever face that is.
inline constexpr char kDialogFontFamily[] = "MS Sans Serif";

inline constexpr DialogTemplate kMainDialog{IDD_UPDATEFIRMWARE_DIALOG, "TORVA-LX Updater", 8,
                                            DialogRect{0, 0, 215, 180}};

inline constexpr std::array kMainDialogControls{
    ControlTemplate{
        ControlKind::Edit, IDC_DEVICE_VERSION, "IDC_DEVICE_VERSION", "", {93, 43, 104, 14}},
    ControlTemplate{ControlKind::Edit, IDC_FILE_VERSION, "IDC_FILE_VERSION", "", {93, 83, 104, 14}},
    ControlTemplate{ControlKind::Edit, IDC_DEVICE, "IDC_DEVICE", "", {58, 21, 139, 14}},
    ControlTemplate{ControlKind::PushButton, IDC_UPDATE, "IDC_UPDATE", "Update", {77, 149, 60, 16}},
    ControlTemplate{ControlKind::GroupBox,
                    IDC_STATIC,
                    "groupDeviceInformation",
                    "Device Information:",
                    {4, 7, 207, 61}},
    ControlTemplate{ControlKind::GroupBox,
                    IDC_STATIC,
                    "groupFileInformation",
                    "File Information:",
                    {4, 70, 207, 36}},
    ControlTemplate{ControlKind::Label,
                    IDC_STATIC,
                    "labelFileVersion",
                    "File Version:",
                    {18, 85, 64, 8},
                    IDC_FILE_VERSION},
    ControlTemplate{
        ControlKind::Label, IDC_STATIC, "labelDevice", "Device:", {18, 23, 37, 8}, IDC_DEVICE},
    ControlTemplate{ControlKind::Label,
                    IDC_STATIC,
                    "labelDeviceVersion",
                    "Device Version:",
                    {18, 45, 64, 8},
                    IDC_DEVICE_VERSION},
    ControlTemplate{ControlKind::ProgressBar, IDC_PROGRESS, "IDC_PROGRESS", "", {8, 125, 197, 15}},
    ControlTemplate{ControlKind::GroupBox,
                    IDC_STATIC,
                    "groupUpdateProgress",
                    "Update progress:",
                    {4, 108, 207, 67},
                    IDC_PROGRESS},
};

inline constexpr DialogTemplate kAboutBox{IDD_ABOUTBOX, "About", 8, DialogRect{0, 0, 205, 60}};

inline constexpr std::array kAboutBoxControls{
    ControlTemplate{ControlKind::Icon, IDC_STATIC, "iconApplication", "", {11, 17, 20, 20}},
    ControlTemplate{
        ControlKind::Label, IDC_STATIC, "labelProduct", "ZORVIK  Updater", {37, 16, 159, 26}},
    ControlTemplate{ControlKind::PushButton, IDOK, "IDOK", "OK", {141, 37, 50, 14}},
};

}  // namespace torva::ui
