/*
 * Redirects the engine's update log to a fresh directory for the life of a LogCapture, so tests
 * can read, seed or look for it there. Directory and switch are program-wide, so two captures must
 * not overlap.
 */
#include "engine/DeviceTestSupport.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace torva::testing {

namespace {

std::filesystem::path MakeTempDirectory() {
  // The process id keeps parallel test programs apart, the counter the captures within one:
  // "-4711-0", then "-4711-1".
  static std::atomic<int> serial{0};
  const auto path =
      std::filesystem::temp_directory_path() /
      ("torva-device-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)));
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

LogCapture::LogCapture() : m_directory(MakeTempDirectory()) {
  // The directory is set before logging goes on, and logging goes off before it is reset, so no
  // line lands elsewhere.
  SetLogDirectoryForTesting(m_directory.string());
  g_bLogEnabled.store(1);
}

LogCapture::~LogCapture() {
  g_bLogEnabled.store(0);
  SetLogDirectoryForTesting("");
  std::error_code ignored;
  std::filesystem::remove_all(m_directory, ignored);
}

std::vector<std::string> LogCapture::Lines() const {
  std::ifstream file(LogPath(kUpdateLogName));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool LogCapture::Exists() const {
  return std::filesystem::exists(LogPath(kUpdateLogName));
}

void LogCapture::Seed(const std::vector<std::string>& lines) const {
  std::ofstream file(LogPath(kUpdateLogName), std::ios::trunc);
  for (const std::string& line : lines) file << line << '\n';
}

std::string DevicePath(const CUpdateFirmwareDlg& dialog) {
  return std::string(dialog.m_szDevicePath);
}

}  // namespace torva::testing
