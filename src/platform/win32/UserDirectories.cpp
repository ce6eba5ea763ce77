// The log's place on Windows: the user's local application data; a folder's owner, and a
// trial file for access.
#include "log/UserDirectories.h"

#include <windows.h>
// windows.h first: the security headers take their types from it.
#include <aclapi.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace torva {
namespace {

constexpr char kLocalAppDataVariable[] = "LOCALAPPDATA";
constexpr char kUpdaterDirectory[] = "\\TORVA-LX2 Updater";
constexpr char kTrialFilePrefix[] = "\\.torva-write-test-";

// The user the process runs as, from its token; empty when it cannot be had.
std::vector<std::uint8_t> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
  CloseHandle(token);
  return user;
}

// A folder an elevated administrator made (Program Files and what an installer puts there)
// belongs to the Administrators group or to TrustedInstaller, never to the user.
bool OwnedByThisUser(const std::string& path) {
  const std::vector<std::uint8_t> user = ProcessUser();
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (user.empty() ||
      GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool same = owner != nullptr &&
                    EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
  LocalFree(descriptor);
  return same;
}

// Access rights on Windows live in ACLs that no attribute shows, so the test is to create a
// file. The name carries the process id and the file deletes itself when closed.
bool MayCreateFilesIn(const std::string& path) {
  const std::string trial = path + kTrialFilePrefix + std::to_string(GetCurrentProcessId());
  const HANDLE file = CreateFileA(trial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

bool IsUsersOwnDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         OwnedByThisUser(path) && MayCreateFilesIn(path);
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
