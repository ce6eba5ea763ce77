#include "cli/tray/ChildProgram.h"

#include <windows.h>

#include <mutex>

#include "cli/run/WindowsCommandLine.h"

namespace torva::cli {
namespace {

// Long enough for any path Windows allows.
constexpr DWORD kLongestPath = 32768;

std::wstring Widen(const std::string& text, UINT codePage) {
  const int length =
      ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::string LastErrorText() {
  return "Windows error " + std::to_string(::GetLastError());
}

// An anonymous pipe whose read end stays with this program and whose write end is handed
// to the child.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool Make() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreatePipe(&read, &write, &inherit, 0) &&
           ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  }
  void Close() {
    for (HANDLE* end : {&read, &write}) {
      if (*end != nullptr) ::CloseHandle(*end);
      *end = nullptr;
    }
  }
};

class WinChild final : public ChildProgram {
 public:
  WinChild(PROCESS_INFORMATION process, HANDLE output, HANDLE errors)
      : process_(process.hProcess), id_(process.dwProcessId), output_(output), errors_(errors) {}

  ~WinChild() override {
    if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, INFINITE);
    }
    for (HANDLE handle : {process_, output_, errors_}) ::CloseHandle(handle);
  }

  // A write of no bytes reads as no bytes; only a broken pipe is the end.
  std::size_t Read(ChildStream stream, std::span<char> into) override {
    const HANDLE pipe = stream == ChildStream::kOutput ? output_ : errors_;
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(pipe, into.data(), static_cast<DWORD>(into.size()), &got, nullptr)) {
        return 0;
      }
      if (got > 0) return got;
    }
  }

  std::optional<int> Wait() override {
    ::WaitForSingleObject(process_, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process_, &status);
    return static_cast<int>(status);
  }

  // The child has a process group of its own, whose id is its process id; the handle held
  // here keeps that id from passing to another process.
  void RequestStop() override {
    if (Running()) ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_);
  }

  void Kill() override {
    if (Running()) ::TerminateProcess(process_, 1);
  }

 private:
  bool Running() const { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  const HANDLE process_;
  const DWORD id_;
  const HANDLE output_;
  const HANDLE errors_;
};

// The job every child is put in, which ends its processes once its last handle closes: the
// one held here, closed by the system when this program ends, however it ends. Not
// inherited, or a child would hold its own job open. Null when the system refuses a job; the
// children then run as they did before jobs.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made != nullptr && !::SetInformationJobObject(made, JobObjectExtendedLimitInformation,
                                                      &limits, sizeof limits)) {
      ::CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

// Children are started one at a time from one thread, and each one's write ends are closed
// as soon as it has them, so no child inherits another's pipes.
std::mutex g_startMutex;

}  // namespace

std::unique_ptr<ChildProgram> StartChildProgram(const std::string& program,
                                                const std::vector<std::string>& arguments,
                                                std::string& error) {
  std::lock_guard lock(g_startMutex);
  Pipe output, errors;
  if (!output.Make() || !errors.Make()) {
    error = LastErrorText();
    output.Close();
    errors.Close();
    return nullptr;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.write;
  startup.hStdError = errors.write;
  std::wstring commandLine = Widen(WindowsCommandLine(arguments), CP_ACP);
  PROCESS_INFORMATION process{};
  // Its own process group, so that a stop can be sent to it alone (CTRL_BREAK_EVENT); held
  // suspended until it is in the job, so that it never runs outside it.
  const BOOL started = ::CreateProcessW(Widen(program, CP_UTF8).c_str(), commandLine.data(),
                                        nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr,
                                        nullptr, &startup, &process);
  if (!started) error = LastErrorText();
  ::CloseHandle(output.write);
  ::CloseHandle(errors.write);
  if (!started) {
    ::CloseHandle(output.read);
    ::CloseHandle(errors.read);
    return nullptr;
  }
  if (ChildrenJob() != nullptr) ::AssignProcessToJobObject(ChildrenJob(), process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  return std::make_unique<WinChild>(process, output.read, errors.read);
}

// In UTF-8, which StartChildProgram takes the program's path in.
std::optional<std::string> OwnProgramPath() {
  std::wstring path(kLongestPath, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kLongestPath);
  if (length == 0 || length >= kLongestPath) return std::nullopt;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), nullptr,
                                         0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

}  // namespace torva::cli
