#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torva::backendtest {

// A Unix socket in front of torva-device-emu that passes every connection through, and can
// restart as a server does: it stops listening, ends every connection that subscribed to
// the bus's events, and listens again after a while. Requests already under way are
// carried on, so a test can take the removal notices away in the middle of an update
// without failing the update itself.
class NoticeRelay {
 public:
  NoticeRelay(std::string listenPath, std::string serverPath);
  ~NoticeRelay();
  NoticeRelay(const NoticeRelay&) = delete;
  NoticeRelay& operator=(const NoticeRelay&) = delete;

  bool Listening() const { return listenFd_ >= 0; }
  // Away for `away`, then listening again; returns once it listens.
  void Restart(std::chrono::milliseconds away);
  // SUBSCRIBE connections passed through so far.
  int Subscriptions() const;

 private:
  struct Link {
    int client;
    int server;
    bool subscribed = false;
  };

  void Listen();
  void StopListening();
  void AcceptLoop(int listenFd, int wakeFd);
  void Pump(const std::shared_ptr<Link>& link);
  void EndLinks(bool subscriptionsOnly);

  const std::string listenPath_;
  const std::string serverPath_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Link>> links_;
  std::vector<std::thread> pumps_;
  int subscriptions_ = 0;
};

}  // namespace torva::backendtest
