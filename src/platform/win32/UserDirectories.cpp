// The log's place on Windows: the user's local application data, a trial file for access.
#include "log/UserDirectories.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace torva {
namespace {

constexpr char kLocalAppDataVariable[] = "LOCALAPPDATA";
constexpr char kUpdaterDirectory[] = "\\TORVA-LX2 Updater";
constexpr char kTrialFilePrefix[] = "\\.torva-write-test-";

}  // namespace

// Access rights on Windows live in ACLs that no attribute shows (Program Files is not
// read-only, yet only administrators may write there), so the test is to create a file.
// The name carries the process id and the file deletes itself when closed.
bool IsWritableDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  const std::string trial = path + kTrialFilePrefix + std::to_string(GetCurrentProcessId());
  const HANDLE file = CreateFileA(trial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::optional<std::string> UserStateDirectory() {
  const char* localAppData = std::getenv(kLocalAppDataVariable);
  if (localAppData == nullptr || !std::filesystem::path(localAppData).is_absolute()) {
    return std::nullopt;
  }
  return std::string(localAppData) + kUpdaterDirectory;
}

// The user's local application data is private to the user already; new directories
// inherit its access rights.
bool MakePrivateDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

}  // namespace torva
