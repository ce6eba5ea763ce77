#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/UpdateFirmwareDlg.h"
#include "fakes/RecordingWindow.h"
#include "fakes/ScriptedHidPort.h"
#include "fakes/VirtualClock.h"
#include "log/UpdateLog.h"

namespace torva::testing {

inline constexpr std::uint16_t kVendor = 0x4E96;

// The update log in a directory of its own, with logging on; restores both on destruction.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  bool Exists() const;
  // Puts `lines` in the log as if an earlier run had left them.
  void Seed(const std::vector<std::string>& lines) const;

 private:
  std::filesystem::path m_directory;
};

// Resets the program-wide values the engine writes, before and after each test.
class GlobalsGuard {
 public:
  GlobalsGuard() { Reset(); }
  ~GlobalsGuard() { Reset(); }
  GlobalsGuard(const GlobalsGuard&) = delete;
  GlobalsGuard& operator=(const GlobalsGuard&) = delete;

 private:
  static void Reset() {
    g_mVersion.store(0);
    g_sVersion.store(0);
    g_bLogEnabled.store(0);
  }
};

// A dialog over a scripted port, a recording window and a virtual clock; no loop runs
// unless a test runs one.
class ScriptedDialogTest : public ::testing::Test {
 protected:
  GlobalsGuard globals;
  RecordingWindow window;
  ScriptedHidPort port;
  VirtualClock clock;
  CUpdateFirmwareDlg dialog{window, port, clock};
};

std::string DevicePath(const CUpdateFirmwareDlg& dialog);

// Names a parameterised case after the `name` member of its parameter.
struct CaseName {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};

}  // namespace torva::testing
