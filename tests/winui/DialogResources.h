#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva::wintest {

// One control of a compiled dialog template (DLGITEMTEMPLATEEX). A class or text given as an
// ordinal reads "#<number>": Button (#128), Edit (#129) and Static (#130), by name or by ordinal
// in the template, and an icon's resource id.
struct ControlResource {
  std::string className;
  int id = 0;
  std::string text;
  RECT rect{};  // left, top, width, height in dialog units
  DWORD style = 0;
  DWORD exStyle = 0;
};

// A compiled dialog template (DLGTEMPLATEEX) as the dialog manager reads it.
struct DialogResource {
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};
  std::string caption;
  int fontPoints = 0;
  std::string fontFace;
  std::vector<ControlResource> controls;
};

// Reads dialog `id` of a module; nullopt when it is missing or not a DLGTEMPLATEEX.
std::optional<DialogResource> ReadDialog(HMODULE module, int id);

}  // namespace torva::wintest
