/*
 * Runs the emulator program as a child process and talks to it over raw wire-format connections.
 * The constructor forks the child; over TCP it also blocks until the child has printed its
 * address, while over a Unix socket the path is known beforehand. Callers must therefore see
 * WaitReady succeed before they connect. The destructor stops the child, waits for it and removes
 * its directory, so nothing listens at the address afterwards. RawConnection sends prepared bytes
 * and bounds its wait for an answer with poll.
 */
#include "EmulatorProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "emuwire/Wire.h"

namespace torva::backendtest {
namespace {

constexpr auto kStartGuard = std::chrono::seconds(30);
constexpr int kReplyGuardMs = 30000;

// Starts the program with its output sent to `outputFd`, or inherited when that is negative.
// Returns the child's id, or -1 when the fork failed. The argument array is complete before the
// fork, leaving the child only dup2, execv and _exit, which are allowed even if the parent has
// other threads.
pid_t Spawn(const std::vector<std::string>& arguments, int outputFd) {
  std::vector<char*> argv;
  std::string program = TORVA_DEVICE_EMU;
  argv.push_back(program.data());
  // execv takes pointers to writable text, so the arguments are copied; the copies must outlive
  // the call.
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The duplicates do not inherit close-on-exec, so they survive execv while `outputFd` itself
    // is closed by it.
    if (outputFd >= 0) {
      ::dup2(outputFd, STDOUT_FILENO);
      ::dup2(outputFd, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The address on the emulator's first line ("torva-device-emu: listening on ADDRESS").
std::string ListeningAddress(int outputFd) {
  // Reads byte by byte up to the first line break, or to the end of the stream if the child exits.
  // The text after the prefix is the address; a line without the prefix gives an empty string.
  constexpr std::string_view kPrefix = "listening on ";
  std::string line;
  char c = 0;
  while (::read(outputFd, &c, 1) == 1 && c != '\n') line.push_back(c);
  const auto at = line.find(kPrefix);
  return at == std::string::npos ? std::string() : line.substr(at + kPrefix.size());
}

}  // namespace

std::string EmulatorProcess::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torva-emu-XXXXXX").string();
  // mkdtemp writes the unique name into `pattern` itself. The caller owns the directory; an empty
  // string means that none was made.
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

EmulatorProcess::EmulatorProcess(const std::vector<std::string>& options, Transport transport)
    : directory_(TemporaryDirectory()), socketPath_(directory_ + "/bus.sock") {
  std::vector<std::string> arguments = {"--socket", socketPath_};
  // Replaces the socket arguments entirely; the caller's options follow in either case.
  if (transport == Transport::kTcp) arguments = {"--tcp", "0"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (transport == Transport::kUnixSocket) {
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = Spawn(arguments, devNull);
    if (devNull >= 0) ::close(devNull);
    return;
  }
  // Port 0: the emulator takes a free port and names it, so parallel runs never collide.
  int pipeFds[2];
  // On failure pid_ stays -1 and no child exists. Close-on-exec keeps other children from holding
  // the write end, which would delay the end of the stream.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = Spawn(arguments, pipeFds[1]);
  ::close(pipeFds[1]);
  // The parent's write end has to be closed by now, or a child that dies silently would leave this
  // read waiting for ever.
  socketPath_ = ListeningAddress(pipeFds[0]);
  ::close(pipeFds[0]);
}

EmulatorProcess::~EmulatorProcess() {
  // The guard matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The error code keeps remove_all from throwing inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

bool EmulatorProcess::WaitReady() {
  const auto deadline = std::chrono::steady_clock::now() + kStartGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    // A connection that opens is the proof of readiness; it is closed again without sending
    // anything.
    const auto fd = emuwire::ConnectTo(socketPath_);
    if (fd != emuwire::kNoSocket) {
      emuwire::CloseSocket(fd);
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped and its id may be reused, so the destructor must not signal it.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

EmulatorProcess::Result EmulatorProcess::RunToEnd(const std::vector<std::string>& arguments) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {-1, {}};
  const pid_t pid = Spawn(arguments, pipeFds[1]);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[4096];
  // The output is drained before the wait: a child blocked on a full pipe would never exit.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and reports -1; a failed execv reports 127.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

RawConnection::RawConnection(const std::string& socketPath)
    : fd_(static_cast<int>(emuwire::ConnectTo(socketPath))) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::SendBytes(const std::vector<std::uint8_t>& bytes) {
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
  // program. A partial send counts as failure.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

std::optional<std::vector<std::uint8_t>> RawConnection::Request(
    std::uint8_t type, const std::vector<std::uint8_t>& message) {
  if (!emuwire::SendMessage(fd_, message)) return std::nullopt;
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, kReplyGuardMs) != 1) return std::nullopt;
  std::uint8_t replyType = 0;
  std::vector<std::uint8_t> body;
  if (emuwire::ReceiveMessage(fd_, replyType, body) != emuwire::Received::kMessage)
    return std::nullopt;
  // The reply must carry the type asked for with the reply bit set, so `type` has to match the one
  // inside `message`.
  if (replyType != (type | emuwire::kReplyBit)) return std::nullopt;
  return body;
}

bool RawConnection::ClosedByServer() {
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, kReplyGuardMs) != 1) return false;
  std::uint8_t byte = 0;
  // recv gives 0 only at an orderly end of stream; waiting data gives 1 and a reset gives -1, both
  // false here.
  return ::recv(fd_, &byte, 1, 0) == 0;
}

std::pair<std::uint8_t, std::string> RawConnection::Control(const std::string& command) {
  const auto type = static_cast<std::uint8_t>(emuwire::Type::kControl);
  const auto body = Request(type, emuwire::MessageWriter(type).Text(command).Finish());
  // 0xFF and 0xFE take the place of a status, so that a comparison in a test shows which step
  // failed. Bytes left over after the text also make a bad reply.
  if (!body) return {0xFF, "no reply"};
  emuwire::MessageReader reader(*body);
  std::uint8_t status = 0;
  std::string text;
  if (!reader.U8(status) || !reader.Text(text) || !reader.AtEnd()) return {0xFE, "bad reply"};
  return {status, text};
}

}  // namespace torva::backendtest
