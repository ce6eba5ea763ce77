// The emulator server's connection handling: the fuzz input is the byte stream one client
// sends over a socket, and every reply the server sends back is held against the protocol
// by WireModel, written apart from the server's own parser.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "Connection.h"
#include "ControlCommands.h"
#include "FuzzInput.h"
#include "WireModel.h"
#include "emulator/EmulatedBus.h"

namespace torva::fuzz {
namespace {

constexpr std::uint16_t kForeignVendor = 0x046d;
constexpr std::uint16_t kForeignProduct = 0xc52b;

// One thread serves every input's connection, and the client's side runs on the fuzzer's own
// thread. AddressSanitizer keeps a record of every thread a process ever started, so a
// thread or two per input made a long run's memory grow without bound (some 190 bytes a
// thread, hundreds of MB over a ten-minute run) though nothing leaked. The bus's own thread
// is the one still started for each input: a fresh bus keeps the inputs apart.
class ServingThread {
 public:
  ServingThread() : thread_([this] { Loop(); }) {}
  ~ServingThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;

  void Start(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    job_ = std::move(job);
    wake_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !job_; });
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || job_; });
      if (stopping_) return;
      const std::function<void()> job = job_;
      lock.unlock();
      job();
      lock.lock();
      job_ = nullptr;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool stopping_ = false;
  std::thread thread_;
};

// Sends what is left of `bytes` as far as the socket takes it; true while there is more to
// send. A server that has closed the connection takes nothing more.
bool SendSome(int fd, std::span<const std::uint8_t>& bytes) {
  const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent > 0) bytes = bytes.subspan(static_cast<std::size_t>(sent));
  if (sent < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return sent > 0 && !bytes.empty();
}

// Reads what the socket holds; false once the server has closed its end.
bool ReceiveSome(int fd, std::vector<std::uint8_t>& received) {
  std::uint8_t buffer[4096];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got > 0) received.insert(received.end(), buffer, buffer + got);
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

// The client's bytes go out, and the replies come in, in turn as the socket allows, so that
// neither side waits for the other with a full buffer; then the client's writing end is shut.
std::vector<std::uint8_t> Talk(int fd, std::span<const std::uint8_t> clientBytes) {
  std::vector<std::uint8_t> received;
  bool sending = !clientBytes.empty();
  if (!sending) ::shutdown(fd, SHUT_WR);
  for (bool open = true; open;) {
    pollfd ready{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) break;
    if (sending && (ready.revents & (POLLOUT | POLLERR | POLLHUP)) != 0 &&
        !SendSome(fd, clientBytes)) {
      sending = false;
      ::shutdown(fd, SHUT_WR);
    }
    if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) open = ReceiveSome(fd, received);
  }
  return received;
}

// One connection to a server on a bus with a TORVA-LX2 and a foreign device; the replies are
// read until the server has closed its end.
std::vector<std::uint8_t> Converse(std::span<const std::uint8_t> clientBytes) {
  static ServingThread server;
  emu::EmulatedBus bus;
  bus.Plug(emu::DeviceConfig{});
  bus.PlugForeign(kForeignVendor, kForeignProduct);
  emu::ControlCommands control(bus);
  int fds[2];
  FuzzCheck(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
  server.Start([&] {
    emu::Connection(fds[1], bus, &control).Serve();
    ::close(fds[1]);
  });
  std::vector<std::uint8_t> received = Talk(fds[0], clientBytes);
  server.Wait();
  ::close(fds[0]);
  return received;
}

}  // namespace
}  // namespace torva::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto stream = torva::fuzz::ReadClientStream({data, size});
  torva::fuzz::CheckReplies(stream, torva::fuzz::Converse(stream.bytes));
  return 0;
}
