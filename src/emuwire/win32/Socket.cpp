// The Windows side of the transports: TCP over Winsock. Wine has no Unix sockets, so a
// socket path names nothing here.
#include "emuwire/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

namespace torva::emuwire {
namespace {

constexpr int kListenBacklog = 16;
constexpr const char* kCannotResolve = "cannot resolve ";
constexpr const char* kCannotListen = "cannot listen on ";
constexpr const char* kNoWinsock = "Winsock did not start";

// Winsock is started once for the life of the program; it is never stopped, since sockets
// may be in use until the very end.
bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Native(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

SocketHandle Handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket);
}

bool Resolve(const TcpAddress& address, sockaddr_in& out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  std::memcpy(&out, found->ai_addr, sizeof out);
  ::freeaddrinfo(found);
  out.sin_port = htons(address.port);
  return true;
}

// A socket that a child process does not inherit.
SOCKET NewTcpSocket() {
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// Requests and replies are small and strictly alternate: send each at once.
void NoDelay(SOCKET socket) {
  const BOOL on = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Back to blocking calls once the wait no longer watches the socket.
void EndEventSelect(SOCKET socket) {
  ::WSAEventSelect(socket, nullptr, 0);
  u_long blocking = 0;
  ::ioctlsocket(socket, FIONBIO, &blocking);
}

// A wait on the socket alone, the one every request makes: a single call.
Readiness WaitReadableAlone(SocketHandle socket, int timeoutMs) {
  WSAPOLLFD entry{Native(socket), POLLRDNORM, 0};
  const int ready = ::WSAPoll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0) return Readiness::kFailed;
  return ready == 0 ? Readiness::kTimedOut : Readiness::kReadable;
}

}  // namespace

SocketHandle ConnectTo(const std::string& address) {
  const auto tcp = ParseTcpAddress(address);
  sockaddr_in target{};
  if (!tcp || !WinsockStarted() || !Resolve(*tcp, target)) return kNoSocket;
  const SOCKET socket = NewTcpSocket();
  if (socket == INVALID_SOCKET) return kNoSocket;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    ::closesocket(socket);
    return kNoSocket;
  }
  NoDelay(socket);
  return Handle(socket);
}

void CloseSocket(SocketHandle socket) {
  if (socket != kNoSocket) ::closesocket(Native(socket));
}

bool SendAll(SocketHandle socket, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const int chunk = static_cast<int>(std::min<std::size_t>(count - done, 1 << 30));
    const int sent = ::send(Native(socket), reinterpret_cast<const char*>(bytes + done), chunk, 0);
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

std::ptrdiff_t ReceiveSome(SocketHandle socket, std::uint8_t* bytes, std::size_t count) {
  const int chunk = static_cast<int>(std::min<std::size_t>(count, 1 << 30));
  const int got = ::recv(Native(socket), reinterpret_cast<char*>(bytes), chunk, 0);
  return got < 0 ? -1 : got;
}

// Winsock cannot wait on a socket and an event together except through an event of the
// socket's own, so the wait ties the socket to one for its duration.
Readiness WaitReadable(SocketHandle socket, WaitHandle stop, int timeoutMs) {
  if (stop == kNoWaitHandle) return WaitReadableAlone(socket, timeoutMs);
  const HANDLE readable = ::WSACreateEvent();
  if (readable == WSA_INVALID_EVENT) return Readiness::kFailed;
  Readiness result = Readiness::kFailed;
  if (::WSAEventSelect(Native(socket), readable, FD_READ | FD_CLOSE) == 0) {
    const HANDLE events[2] = {readable, reinterpret_cast<HANDLE>(stop)};
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, wait);
    if (which == WAIT_OBJECT_0) result = Readiness::kReadable;
    if (which == WAIT_OBJECT_0 + 1) result = Readiness::kStopped;
    if (which == WAIT_TIMEOUT) result = Readiness::kTimedOut;
    EndEventSelect(Native(socket));
  }
  ::WSACloseEvent(readable);
  return result;
}

SocketHandle ListenTcp(const TcpAddress& address, TcpAddress& bound, std::string& error) {
  sockaddr_in local{};
  if (!WinsockStarted()) {
    error = kNoWinsock;
    return kNoSocket;
  }
  if (!Resolve(address, local)) {
    error = kCannotResolve + address.host;
    return kNoSocket;
  }
  const SOCKET socket = NewTcpSocket();
  int length = sizeof local;
  const bool listening =
      socket != INVALID_SOCKET &&
      ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      ::listen(socket, kListenBacklog) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  if (!listening) {
    error = kCannotListen + FormatTcpAddress(address) + ": error " +
            std::to_string(::WSAGetLastError());
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    return kNoSocket;
  }
  bound = TcpAddress{address.host, ntohs(local.sin_port)};
  return Handle(socket);
}

}  // namespace torva::emuwire
