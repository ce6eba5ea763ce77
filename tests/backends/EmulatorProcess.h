#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torva::backendtest {

enum class Transport { kUnixSocket, kTcp };

// torva-device-emu run by a test on a socket in a fresh temporary directory, or on a free
// loopback TCP port that it names on its first line.
class EmulatorProcess {
 public:
  explicit EmulatorProcess(const std::vector<std::string>& options = {},
                           Transport transport = Transport::kUnixSocket);
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // Where clients connect: the socket path, or "tcp:127.0.0.1:PORT".
  const std::string& SocketPath() const { return socketPath_; }
  // True once the server accepts connections; false when it exited or never came up.
  bool WaitReady();

  // Runs the program to its end with `arguments`; its exit status and what it printed.
  struct Result {
    int status;
    std::string output;
  };
  static Result RunToEnd(const std::vector<std::string>& arguments);
  static std::string TemporaryDirectory();

 private:
  std::string directory_;
  std::string socketPath_;
  pid_t pid_ = -1;
};

// One raw connection speaking the wire format, for tests that must send what a well-behaved
// client never would.
class RawConnection {
 public:
  explicit RawConnection(const std::string& socketPath);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool SendBytes(const std::vector<std::uint8_t>& bytes);
  // The reply's body after checking its type; nullopt when none came.
  std::optional<std::vector<std::uint8_t>> Request(std::uint8_t type,
                                                   const std::vector<std::uint8_t>& message);
  // True when the server closed the connection (without sending anything first).
  bool ClosedByServer();
  // A CONTROL command: its status and text answer.
  std::pair<std::uint8_t, std::string> Control(const std::string& command);
  int Fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace torva::backendtest
