/*
 * Relays Unix-socket connections to a server path and can imitate that server restarting. An
 * acceptor thread pairs each client with its own server connection and gives the pair a pump
 * thread, which copies bytes both ways and notes a subscription from the client's first message.
 * Links, pumps and the subscription count are shared under the mutex. Ending a link means shutting
 * its sockets down, which wakes its pump; the descriptors stay open until the destructor has
 * joined the pumps.
 */
#include "NoticeRelay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "emuwire/Wire.h"

namespace torva::backendtest {
namespace {

// A message's length (u32) then its type: the type of a client's first message.
constexpr std::size_t kTypeOffset = 4;
constexpr auto kSubscribe = static_cast<std::uint8_t>(emuwire::Type::kSubscribe);

int ListenOn(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves what `from` has to `to`; `seen` is shown the bytes on their way.
bool Forward(int from, int to, const std::function<void(const std::uint8_t*, std::size_t)>& seen) {
  std::uint8_t buffer[4096];
  const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  // Shown before the bytes are sent on, so a subscription is counted before the server can answer
  // it.
  if (seen) seen(buffer, static_cast<std::size_t>(got));
  for (ssize_t sent = 0; sent < got;) {
    // One send may take just part of the buffer, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error here instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

NoticeRelay::NoticeRelay(std::string listenPath, std::string serverPath)
    : listenPath_(std::move(listenPath)), serverPath_(std::move(serverPath)) {
  Listen();
}

NoticeRelay::~NoticeRelay() {
  // The acceptor goes first: once joined, it can add no links or pumps while these are being ended
  // and joined.
  StopListening();
  EndLinks(false);
  for (std::thread& pump : pumps_) pump.join();
  for (const auto& link : links_) {
    ::close(link->client);
    ::close(link->server);
  }
}

void NoticeRelay::Listen() {
  listenFd_ = ListenOn(listenPath_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listenFd_ >= 0) acceptor_ = std::thread([this] { AcceptLoop(listenFd_, wakeFd_); });
}

// The acceptor is woken through the eventfd and joined before its descriptors are closed, so it
// cannot poll a reused number. The socket file is removed because a later bind to the same path
// would fail while it exists.
void NoticeRelay::StopListening() {
  if (acceptor_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    acceptor_.join();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  ::unlink(listenPath_.c_str());
}

void NoticeRelay::Restart(std::chrono::milliseconds away) {
  // Listening stops before the subscriptions end, so a client that is cut off cannot reconnect
  // until the pause is over.
  StopListening();
  EndLinks(true);
  std::this_thread::sleep_for(away);
  Listen();
}

int NoticeRelay::Subscriptions() const {
  std::lock_guard lock(mutex_);
  return subscriptions_;
}

void NoticeRelay::AcceptLoop(int listenFd, int wakeFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = static_cast<int>(emuwire::ConnectTo(serverPath_));
    if (server < 0) {
      ::close(client);
      continue;
    }
    auto link = std::make_shared<Link>(Link{client, server});
    std::lock_guard lock(mutex_);
    links_.push_back(link);
    pumps_.emplace_back([this, link] { Pump(link); });
  }
}

// Passes bytes both ways until either side ends; the client's first message tells whether
// the connection subscribed.
void NoticeRelay::Pump(const std::shared_ptr<Link>& link) {
  std::vector<std::uint8_t> head;
  const auto firstMessage = [&](const std::uint8_t* bytes, std::size_t count) {
    // The type may arrive in pieces: after 3 bytes the head is too short, and 2 more make head[4]
    // readable. Later bytes are ignored, so a connection is counted at most once.
    if (head.size() > kTypeOffset) return;
    head.insert(head.end(), bytes, bytes + count);
    if (head.size() > kTypeOffset && head[kTypeOffset] == kSubscribe) {
      std::lock_guard lock(mutex_);
      link->subscribed = true;
      ++subscriptions_;
    }
  };
  for (;;) {
    pollfd fds[2] = {{link->client, POLLIN, 0}, {link->server, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) break;
    if (fds[0].revents != 0 && !Forward(link->client, link->server, firstMessage)) break;
    if (fds[1].revents != 0 && !Forward(link->server, link->client, nullptr)) break;
  }
  ::shutdown(link->client, SHUT_RDWR);
  ::shutdown(link->server, SHUT_RDWR);
}

void NoticeRelay::EndLinks(bool subscriptionsOnly) {
  std::lock_guard lock(mutex_);
  for (const auto& link : links_) {
    if (subscriptionsOnly && !link->subscribed) continue;
    ::shutdown(link->client, SHUT_RDWR);
    ::shutdown(link->server, SHUT_RDWR);
  }
}

}  // namespace torva::backendtest
