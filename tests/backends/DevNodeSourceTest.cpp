// The /dev watch that hears removals where no udev daemon runs, against a directory of the
// test's own standing in for /dev.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "EmulatorProcess.h"
#include "device/backends/linux/DevNodeSource.h"
#include "device/backends/StopSignal.h"
#include "device/backends/linux/UdevSource.h"

namespace torva::backendtest {
namespace {

namespace fs = std::filesystem;
using Next = RemovalWatcher::Next;

const std::vector<std::string> kHidrawNodes = {"hidraw*"};
const std::vector<std::string> kUsbNodes = {"bus", "usb", "*", "*"};

class FakeDev {
 public:
  static constexpr const char* kMoved = "-moved";
  FakeDev() : root_(EmulatorProcess::TemporaryDirectory()) {}
  ~FakeDev() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(root_ + kMoved, ignored);
  }
  const std::string& Root() const { return root_; }
  void Node(const std::string& path) const { std::ofstream(root_ + "/" + path) << ""; }
  void Directory(const std::string& path) const { fs::create_directories(root_ + "/" + path); }
  void Remove(const std::string& path) const { fs::remove_all(root_ + "/" + path); }
  void Rename(const std::string& from, const std::string& to) const {
    fs::rename(root_ + "/" + from, root_ + "/" + to);
  }
  void MoveRoot() const { fs::rename(root_, root_ + kMoved); }

 private:
  std::string root_;
};

// A step on the stand-in for /dev, and what the source makes of it. The source is read
// after each step, which must therefore make an event it watches; inotify queues an event
// as the call that caused it returns.
struct Step {
  std::function<void(const FakeDev&)> act;
  Next expected;
};

struct Case {
  std::string name;
  std::vector<std::string> pattern;
  std::function<void(const FakeDev&)> before;  // the tree when the source opens
  std::vector<Step> steps;
};

class DevNodeSourceTest : public ::testing::TestWithParam<Case> {};

TEST_P(DevNodeSourceTest, HearsTheNodesOfItsPatternLeave) {
  const Case& c = GetParam();
  FakeDev dev;
  if (c.before) c.before(dev);
  DevNodeSource source(dev.Root(), c.pattern);
  ASSERT_TRUE(source.Open());
  StopSignal stop;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    c.steps[i].act(dev);
    EXPECT_EQ(source.WaitNext(stop.Handle()), c.steps[i].expected) << "step " << i;
  }
  stop.Raise();
  EXPECT_EQ(source.WaitNext(stop.Handle()), Next::kEnd);
  source.Close();
}

// A node that comes and goes within one step: arrivals are not watched at the nodes' level.
std::function<void(const FakeDev&)> Flash(const std::string& node) {
  return [node](const FakeDev& d) {
    d.Node(node);
    d.Remove(node);
  };
}

std::function<void(const FakeDev&)> Make(const std::string& directory) {
  return [directory](const FakeDev& d) { d.Directory(directory); };
}

std::function<void(const FakeDev&)> Delete(const std::string& path) {
  return [path](const FakeDev& d) { d.Remove(path); };
}

const Case kCases[] = {
    {"HidrawNodeDeleted",
     kHidrawNodes,
     [](const FakeDev& d) { d.Node("hidraw0"); },
     {{Delete("hidraw0"), Next::kRemoval}}},
    {"OtherNodesAndDirectoriesAreNoRemoval",
     kHidrawNodes,
     [](const FakeDev& d) {
       d.Node("sda");
       d.Directory("hidraw-dir");
     },
     {{Delete("sda"), Next::kOther},
      {Delete("hidraw-dir"), Next::kOther},
      {Flash("hidraw1"), Next::kRemoval}}},
    {"HidrawNodeMovedAway",
     kHidrawNodes,
     [](const FakeDev& d) { d.Node("hidraw2"); },
     {{[](const FakeDev& d) { d.Rename("hidraw2", "old"); }, Next::kRemoval}}},
    {"UsbNodeDeleted",
     kUsbNodes,
     Make("bus/usb/001"),
     {{Flash("bus/usb/001/005"), Next::kRemoval}}},
    {"UsbNodeOfALaterBus",
     kUsbNodes,
     Make("bus/usb"),
     {{Make("bus/usb/002"), Next::kOther}, {Flash("bus/usb/002/001"), Next::kRemoval}}},
    {"UsbTreeMadeStepByStepWhileWatching",
     kUsbNodes,
     nullptr,
     {{Make("bus"), Next::kOther},
      {Make("bus/usb"), Next::kOther},
      {Make("bus/usb/003"), Next::kOther},
      {Flash("bus/usb/003/004"), Next::kRemoval}}},
    // The directories below the first one come before it is watched, and are found by listing.
    {"UsbTreeMadeAtOnceWhileWatching",
     kUsbNodes,
     nullptr,
     {{Make("bus/usb/004"), Next::kOther}, {Flash("bus/usb/004/002"), Next::kRemoval}}},
    {"NodesOutsideThePatternAreNoRemoval",
     kUsbNodes,
     [](const FakeDev& d) {
       d.Directory("bus/usb/001");
       d.Node("bus/usb/001/002");
     },
     {{[](const FakeDev& d) { d.Node("bus/usb/stray"); }, Next::kOther},
      {[](const FakeDev& d) { d.Node("hidraw0"); }, Next::kOther},
      // A bus that goes takes its devices' nodes with it.
      {Delete("bus/usb/001"), Next::kRemoval}}},
    {"RootDeletedEndsTheSource", kHidrawNodes, nullptr, {{Delete(""), Next::kLost}}},
    {"RootMovedEndsTheSource",
     kHidrawNodes,
     nullptr,
     {{[](const FakeDev& d) { d.MoveRoot(); }, Next::kLost}}},
};

INSTANTIATE_TEST_SUITE_P(Patterns, DevNodeSourceTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return test.param.name; });

TEST(DevNodeSourceTest, ARootThatDoesNotExistDoesNotOpen) {
  DevNodeSource source("/nonexistent/dev", kHidrawNodes);
  EXPECT_FALSE(source.Open());
}

// A Unix socket bound at `path` and listening, as a udev daemon's control socket; closing it
// leaves the file behind, as a daemon that has ended can.
int ListenAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd >= 0 && (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                  ::listen(fd, 4) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(UdevSourceTest, OpensOnlyWhileADaemonListensOnItsControlSocket) {
  FakeDev dev;
  const std::string control = dev.Root() + "/control";
  UdevSource source("hidraw", nullptr, control);
  EXPECT_FALSE(source.Open());
  const int daemon = ListenAt(control);
  ASSERT_GE(daemon, 0);
  EXPECT_TRUE(source.Open());
  source.Close();
  ::close(daemon);
  ASSERT_TRUE(fs::exists(control));
  EXPECT_FALSE(source.Open());
}

// Without a udev daemon the udev source stands aside and the /dev watch is taken, whether no
// daemon ever ran or one has ended and left its control socket behind.
TEST(DevNodeSourceTest, WatcherTakesTheDevWatchWhenNoUdevDaemonRuns) {
  for (const bool leftSocket : {false, true}) {
    SCOPED_TRACE(leftSocket ? "a control socket left behind" : "no control socket");
    FakeDev dev;
    dev.Node("hidraw0");
    const std::string control = dev.Root() + "/control";
    if (leftSocket) {
      const int ended = ListenAt(control);
      ASSERT_GE(ended, 0);
      ::close(ended);
    }
    std::vector<std::unique_ptr<NoticeSource>> sources;
    sources.push_back(std::make_unique<UdevSource>("hidraw", nullptr, control));
    sources.push_back(std::make_unique<DevNodeSource>(dev.Root(), kHidrawNodes));
    FirstSourceWatcher watcher(std::move(sources));
    std::mutex mutex;
    std::condition_variable heard;
    int removals = 0;
    ASSERT_TRUE(watcher.Watch([&] {
      std::lock_guard lock(mutex);
      ++removals;
      heard.notify_all();
    }));
    dev.Remove("hidraw0");
    std::unique_lock lock(mutex);
    EXPECT_TRUE(heard.wait_for(lock, std::chrono::seconds(20), [&] { return removals == 1; }));
    lock.unlock();
    EXPECT_TRUE(watcher.Watch({}));
  }
}

}  // namespace
}  // namespace torva::backendtest
