/*
 * Accepts clients on a Unix or TCP socket and gives each one a detached thread that runs a
 * Connection. Listen() or ListenTcp() must succeed before Run(), which accepts from the listening
 * socket they leave behind. The count of live connections is shared by the accepting thread and
 * the client threads under one mutex: Accept() raises it, Release() lowers it, and Run() waits
 * while it is at the limit.
 */
#include "BusServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "emuwire/Wire.h"

namespace torva::emu {
namespace {

constexpr const char* kPathTooLong = "socket path too long";
constexpr const char* kInUse = "another server is listening on ";
constexpr const char* kNotASocket = "not a socket, left alone: ";
constexpr const char* kCannot = "cannot listen on ";
constexpr const char* kBadAddress = "not [HOST:]PORT: ";

std::string Reason(const char* what, const std::string& path) {
  return std::string(what) + path + ": " + std::strerror(errno);
}

}  // namespace

std::string BusServer::Listen(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address must keep a zero after the path, so a path that fills sun_path exactly is
  // refused: with Linux's 108 bytes the longest is 107.
  if (path.empty() || path.size() >= sizeof address.sun_path) return kPathTooLong;
  std::memcpy(address.sun_path, path.data(), path.size());

  struct stat existing {};
  // lstat, not stat: a symbolic link is judged as itself and refused, even one that leads to a
  // socket.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return kNotASocket + path;
    const int probe = emuwire::ConnectTo(path);
    if (probe >= 0) {
      ::close(probe);
      return kInUse + path;
    }
    ::unlink(path.c_str());
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return Reason(kCannot, path);
  // Mask 0177 leaves at most mode 0600 on the socket file that bind creates. The mask belongs to
  // the whole process, so it is put back at once.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(previous);
  if (bound != 0 || ::listen(listenFd_, 16) != 0) return Reason(kCannot, path);
  return {};
}

std::string BusServer::ListenTcp(const std::string& listenAddress, std::string& address) {
  const auto wanted = emuwire::ParseListenAddress(listenAddress);
  if (!wanted) return kBadAddress + listenAddress;
  emuwire::TcpAddress bound;
  std::string error;
  const emuwire::SocketHandle socket = emuwire::ListenTcp(*wanted, bound, error);
  if (socket == emuwire::kNoSocket) return error;
  listenFd_ = static_cast<int>(socket);
  // The bound address, not the wanted one: for port 0 only it holds the port taken.
  address = emuwire::FormatTcpAddress(bound);
  return {};
}

void BusServer::Run() {
  for (;;) {
    WaitForFreeSlot();
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or similar: give the system a moment instead of spinning.
      if (errno != EINTR && errno != ECONNABORTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    Accept(fd);
  }
}

void BusServer::WaitForFreeSlot() {
  std::unique_lock lock(slotsMutex_);
  slotFreed_.wait(lock, [this] { return connections_ < kMaxConnections; });
}

void BusServer::Accept(int fd) {
  {
    std::lock_guard lock(slotsMutex_);
    ++connections_;
  }
  try {
    std::thread([this, fd] {
      // The temporary Connection dies at the end of this statement, so its handles are closed
      // before the socket is and before the slot is freed.
      Connection(fd, bus_, control_.get(), limits_).Serve();
      ::close(fd);
      Release();
    }).detach();
  } catch (const std::system_error&) {  // no thread to be had: this client is not served
    ::close(fd);
    Release();
  }
}

void BusServer::Release() {
  std::lock_guard lock(slotsMutex_);
  --connections_;
  slotFreed_.notify_one();
}

}  // namespace torva::emu
