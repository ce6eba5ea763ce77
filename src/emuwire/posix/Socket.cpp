// The Linux side of the transports: Unix stream sockets and TCP over BSD sockets.
#include "emuwire/Socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torva::emuwire {
namespace {

constexpr int kListenBacklog = 16;
constexpr const char* kCannotResolve = "cannot resolve ";
constexpr const char* kCannotListen = "cannot listen on ";

int Fd(SocketHandle socket) {
  return static_cast<int>(socket);
}

// The zeroed address supplies the terminator after the copied path, which is why a path that fills
// sun_path completely is refused: with Linux's 108 bytes, 107 is the longest.
SocketHandle ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return kNoSocket;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Close-on-exec keeps the descriptor out of programs this process starts.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

// The IPv4 address of `address`, looked up the way the system looks up any host name.
bool Resolve(const TcpAddress& address, sockaddr_in& out) {
  addrinfo hints{};
  // Asking for IPv4 only is what lets the result be copied as a sockaddr_in below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Takes the first address found, and copies it because the list is freed next.
  std::memcpy(&out, found->ai_addr, sizeof out);
  ::freeaddrinfo(found);
  // The lookup was given no service name, so the port is filled in here, in network byte order.
  out.sin_port = htons(address.port);
  return true;
}

// Requests and replies are small and strictly alternate: send each at once.
void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SocketHandle ConnectTcp(const TcpAddress& target) {
  sockaddr_in address{};
  if (!Resolve(target, address)) return kNoSocket;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  NoDelay(fd);
  return fd;
}

}  // namespace

SocketHandle ConnectTo(const std::string& address) {
  // Text that does not parse as a TCP address is taken as a socket path.
  if (const auto tcp = ParseTcpAddress(address)) return ConnectTcp(*tcp);
  return ConnectUnix(address);
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::close(Fd(socket));
}

bool SendAll(SocketHandle socket, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // MSG_NOSIGNAL makes a departed peer an error return; without it SIGPIPE would by default end
    // the process.
    const ssize_t sent = ::send(Fd(socket), bytes + done, count - done, MSG_NOSIGNAL);
    // Interrupted before anything was sent: done is unchanged, so the same bytes are tried again.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

std::ptrdiff_t ReceiveSome(SocketHandle socket, std::uint8_t* bytes, std::size_t count) {
  for (;;) {
    const ssize_t got = ::recv(Fd(socket), bytes, count, 0);
    // errno means something only after a negative result, so got is tested first. A 0 from a peer
    // that left passes through.
    if (got >= 0 || errno != EINTR) return got < 0 ? -1 : got;
  }
}

Readiness WaitReadable(SocketHandle socket, WaitHandle stop, int timeoutMs) {
  pollfd fds[2] = {{Fd(socket), POLLIN, 0}, {static_cast<int>(stop), POLLIN, 0}};
  // With no stop handle, poll is given the first entry only.
  const nfds_t count = stop == kNoWaitHandle ? 1 : 2;
  const int ready = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
  // An interrupted wait reports a timeout early, so a caller with a limit must look at its own
  // clock and wait again, as ReadableBefore does.
  if (ready < 0) return errno == EINTR ? Readiness::kTimedOut : Readiness::kFailed;
  // Looked at before the socket, so a stop wins when both are ready.
  if (count == 2 && fds[1].revents != 0) return Readiness::kStopped;
  return ready == 0 ? Readiness::kTimedOut : Readiness::kReadable;
}

SocketHandle ListenTcp(const TcpAddress& address, TcpAddress& bound, std::string& error) {
  sockaddr_in local{};
  if (!Resolve(address, local)) {
    error = kCannotResolve + address.host;
    return kNoSocket;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  socklen_t length = sizeof local;
  // The steps stop at the first failure. SO_REUSEADDR has to precede bind to affect it, and
  // getsockname comes last to overwrite local with the port the system chose.
  const bool listening = fd >= 0 &&
                         ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                         ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                         ::listen(fd, kListenBacklog) == 0 &&
                         ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  if (!listening) {
    // Composed before the close, which may change errno.
    error = kCannotListen + FormatTcpAddress(address) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  // The host stays as the caller wrote it; only the port is read back, so port 0 becomes the real
  // one.
  bound = TcpAddress{address.host, ntohs(local.sin_port)};
  return fd;
}

}  // namespace torva::emuwire
