/*
 * Turns the text of TCP addresses into host and port and back, without looking up the host. Both
 * parsers share the same splitting and port check, and differ in whether the scheme is required
 * and port 0 allowed.
 */
#include <charconv>

#include "Socket.h"

namespace torva::emuwire {
namespace {

// The whole text must be digits: "80x" stops early and "70000" exceeds 65535, so both give
// nullopt, while "0" passes and is left to the callers.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// HOST:PORT with a host that holds no colon of its own (IPv4 addresses and names).
std::optional<TcpAddress> SplitHostPort(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      text.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto port = ParsePort(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return TcpAddress{std::string(text.substr(0, colon)), *port};
}

}  // namespace

std::optional<TcpAddress> ParseTcpAddress(std::string_view address) {
  if (address.substr(0, kTcpScheme.size()) != kTcpScheme) return std::nullopt;
  auto parsed = SplitHostPort(address.substr(kTcpScheme.size()));
  if (!parsed || parsed->port == 0) return std::nullopt;
  return parsed;
}

// A bare port such as "9000" listens on the loopback host only. Port 0 is accepted here, as
// binding to it lets the system pick a free port.
std::optional<TcpAddress> ParseListenAddress(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return SplitHostPort(text);
  const auto port = ParsePort(text);
  if (!port) return std::nullopt;
  return TcpAddress{kLoopbackHost, *port};
}

std::string FormatTcpAddress(const TcpAddress& address) {
  return std::string(kTcpScheme) + address.host + ':' + std::to_string(address.port);
}

}  // namespace torva::emuwire
