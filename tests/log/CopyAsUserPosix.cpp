#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "CopyAsUser.h"

extern char** environ;

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;
constexpr int kNotStarted = 127;

// In the child between fork and exec only async-signal-safe calls: the arguments and the
// environment are made before the fork.
[[noreturn]] void BecomeUserAndRun(const std::string& program, char* const arguments[],
                                   char* const environment[]) {
  if (setgroups(0, nullptr) == 0 && setresgid(kUser, kUser, kUser) == 0 &&
      setresuid(kUser, kUser, kUser) == 0) {
    execve(program.c_str(), arguments, environment);
  }
  _exit(kNotStarted);
}

// The emulator the tests run under in a cross build (qemu-user), which the kernel does not
// start by itself; empty where the program runs as it is.
constexpr std::string_view kEmulator = TORVA_TEST_EMULATOR;

// The emulator's path on PATH, found before the fork since execve does not search it.
std::string EmulatorPath() {
  const char* path = std::getenv("PATH");
  for (std::string_view dirs = path != nullptr ? path : ""; !dirs.empty();) {
    const auto end = dirs.find(':');
    const fs::path candidate = fs::path(dirs.substr(0, end)) / kEmulator;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    dirs = end == std::string_view::npos ? std::string_view() : dirs.substr(end + 1);
  }
  return std::string(kEmulator);
}

int RunAndWait(const std::string& program, const std::string& testName, const fs::path& directory) {
  std::string filter = "--gtest_filter=" + testName;
  std::vector<char*> arguments{const_cast<char*>(program.c_str()), filter.data(), nullptr};
  std::string launcher = program;
  if (!kEmulator.empty()) {
    launcher = EmulatorPath();
    arguments.insert(arguments.begin(), launcher.data());
  }
  const std::string prefix = std::string(kCopyDirectoryVariable) + "=";
  std::string variable = prefix + directory.string();
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).rfind(prefix, 0) != 0) environment.push_back(*entry);
  }
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) BecomeUserAndRun(launcher, arguments.data(), environment.data());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return kNotStarted;
  return WEXITSTATUS(status);
}

}  // namespace

std::optional<int> RunCopyAsUser(const std::string& testName) {
  if (geteuid() != 0) return std::nullopt;
  char pattern[] = "/tmp/torva-copy-as-user-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return kNotStarted;
  const fs::path directory = pattern;
  const fs::path program = directory / "test-program";
  std::error_code error;
  fs::copy_file("/proc/self/exe", program, error);
  const bool ready = !error && chown(directory.c_str(), kUser, kUser) == 0 &&
                     chmod(directory.c_str(), 0755) == 0 && chmod(program.c_str(), 0755) == 0;
  const int status = ready ? RunAndWait(program.string(), testName, directory) : kNotStarted;
  fs::remove_all(directory, error);
  return status;
}

}  // namespace torva::testing
