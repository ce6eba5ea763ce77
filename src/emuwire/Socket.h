#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The transports of the emulated bus protocol: a Unix stream socket named by its path, or TCP
// named "tcp:HOST:PORT" (Wine has no Unix sockets, so Windows programs use TCP). Each
// system's side lives in a file of its own; this header is the same for both.
namespace torva::emuwire {

// A socket of the system: a file descriptor, or a Winsock SOCKET, which both fit here.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Something else a wait can end on: an eventfd on Linux, an event HANDLE on Windows.
using WaitHandle = std::intptr_t;
inline constexpr WaitHandle kNoWaitHandle = -1;

inline constexpr std::string_view kTcpScheme = "tcp:";
inline constexpr char kLoopbackHost[] = "127.0.0.1";

struct TcpAddress {
  std::string host;
  std::uint16_t port = 0;
};

// "tcp:HOST:PORT" (the client's form); nullopt for anything else, which is a socket path.
std::optional<TcpAddress> ParseTcpAddress(std::string_view address);
// "[HOST:]PORT" (torva-device-emu --tcp); the host is the loopback address unless given.
std::optional<TcpAddress> ParseListenAddress(std::string_view text);
// The client's form of `address`: "tcp:HOST:PORT".
std::string FormatTcpAddress(const TcpAddress& address);

// A connected stream socket to `address` (a socket path or "tcp:HOST:PORT"), or kNoSocket.
SocketHandle ConnectTo(const std::string& address);
void CloseSocket(SocketHandle socket);

// Blocking transfer of exactly `count` bytes; false when the peer left or the call failed.
bool SendAll(SocketHandle socket, const std::uint8_t* bytes, std::size_t count);
// One blocking receive of at most `count` bytes: how many came, 0 when the peer left, -1 when
// the call failed.
std::ptrdiff_t ReceiveSome(SocketHandle socket, std::uint8_t* bytes, std::size_t count);

enum class Readiness : std::uint8_t { kReadable, kStopped, kTimedOut, kFailed };
// Waits until `socket` can be read (a peer that left counts) or `stop` is signalled, at most
// `timeoutMs` (negative: no limit). `stop` may be kNoWaitHandle.
Readiness WaitReadable(SocketHandle socket, WaitHandle stop, int timeoutMs);

// A TCP socket listening on `address` (port 0: any free port), or kNoSocket with the
// reason in `error`. `bound` receives the address actually taken.
SocketHandle ListenTcp(const TcpAddress& address, TcpAddress& bound, std::string& error);

}  // namespace torva::emuwire
