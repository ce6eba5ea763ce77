/*
 * Runs the configfs gadget against a temporary directory tree, so whatever the gadget writes can
 * be read back as ordinary files. The fixture makes a fresh tree for each test and deletes it
 * afterwards; the first tests call the gadget directly and compare attributes, links and
 * directories. The last test puts a recorder between the bus presence and the gadget, so that a
 * device leaving or returning shows up both as an ordered list of calls and as changed files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "BusFixture.h"
#include "BusPresence.h"
#include "ConfigfsGadget.h"
#include "HostScript.h"

namespace torva::gadgettest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kController = "dummy_udc.0";

// A file that can't be opened reads as an empty string, the same as an empty file, so only an
// expectation of non-empty text also proves that the file exists.
std::string Contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory standing in for /sys/kernel/config, with usb_gadget in it as libcomposite
// makes it.
class ConfigfsDir : public ::testing::Test {
 protected:
  ConfigfsDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/torva-configfs-XXXXXX";
    root_ = ::mkdtemp(dir);
    fs::create_directory(root_ / "usb_gadget");
  }
  ~ConfigfsDir() override { fs::remove_all(root_); }
  fs::path Gadget() const { return root_ / "usb_gadget" / "torva0"; }

  fs::path root_;
};

TEST_F(ConfigfsDir, MakesTheGadgetAndRemovesWhatItMade) {
  emu::ConfigfsGadget gadget(root_, "torva0", kController, "torva0");
  // Make returns an error text, empty on success. Its argument is the product id: 1 reads back
  // below as 0x0001.
  ASSERT_EQ(gadget.Make(1), "");
  const std::pair<const char*, const char*> attributes[] = {
      {"idVendor", "0x4e96\n"},
      {"idProduct", "0x0001\n"},
      {"bcdUSB", "0x0200\n"},
      {"strings/0x409/manufacturer", "ZORVIK\n"},
      {"strings/0x409/product", "TORVA-LX2\n"},
      {"strings/0x409/serialnumber", "torva0\n"},
      {"configs/c.1/MaxPower", "100\n"},
      {"configs/c.1/strings/0x409/configuration", "TORVA-LX2\n"},
  };
  for (const auto& [file, value] : attributes) EXPECT_EQ(Contents(Gadget() / file), value) << file;
  EXPECT_TRUE(fs::is_directory(Gadget() / "functions/ffs.torva0"));
  // read_symlink gives the stored target without resolving it, so the link must hold this exact
  // absolute path.
  EXPECT_EQ(fs::read_symlink(Gadget() / "configs/c.1/ffs.torva0"),
            Gadget() / "functions/ffs.torva0");

  ASSERT_TRUE(gadget.Bind());
  EXPECT_EQ(Contents(Gadget() / "UDC"), "dummy_udc.0\n");
  ASSERT_TRUE(gadget.Unbind());
  // An unbound gadget holds a lone newline here, which differs from the empty string that a UDC
  // file never written would give.
  EXPECT_EQ(Contents(Gadget() / "UDC"), "\n");

  gadget.Remove();
  // usb_gadget itself has to survive Remove, because is_empty throws on a path that doesn't exist.
  EXPECT_TRUE(fs::is_empty(root_ / "usb_gadget"));
}

// A gadget given --serial none has no serial number string at all.
TEST_F(ConfigfsDir, AGadgetWithoutASerialNumberLeavesTheStringOut) {
  emu::ConfigfsGadget gadget(root_, "torva0", kController, "");
  ASSERT_EQ(gadget.Make(1), "");
  EXPECT_FALSE(fs::exists(Gadget() / "strings/0x409/serialnumber"));
  EXPECT_EQ(Contents(Gadget() / "strings/0x409/product"), "TORVA-LX2\n");
}

TEST_F(ConfigfsDir, LeavesAGadgetOfTheSameNameAlone) {
  fs::create_directory(Gadget());
  std::ofstream(Gadget() / "idProduct") << "0x1234\n";
  {
    emu::ConfigfsGadget gadget(root_, "torva0", kController, "torva0");
    EXPECT_NE(gadget.Make(1), "");
  }
  EXPECT_EQ(Contents(Gadget() / "idProduct"), "0x1234\n");
}

TEST_F(ConfigfsDir, FirstControllerByName) {
  EXPECT_EQ(emu::FirstController(root_ / "udc"), std::nullopt);
  // Made in reverse order, so an answer that followed creation order would be dummy_udc.1 and
  // fail.
  fs::create_directories(root_ / "udc/dummy_udc.1");
  fs::create_directories(root_ / "udc/dummy_udc.0");
  EXPECT_EQ(emu::FirstController(root_ / "udc"), "dummy_udc.0");
}

// The configfs gadget, with every call it is given recorded for the test to wait on.
class RecordingController final : public emu::GadgetController {
 public:
  explicit RecordingController(emu::ConfigfsGadget& gadget) : gadget_(gadget) {}
  // The gadget's own call runs as an argument, before Record takes the lock. Once Take sees an
  // entry, that call's files are already written.
  bool Bind() override { return Record("bind", gadget_.Bind()); }
  bool Unbind() override { return Record("unbind", gadget_.Unbind()); }
  bool SetProduct(std::uint16_t productId) override {
    return Record("product " + std::to_string(productId), gadget_.SetProduct(productId));
  }
  // The calls made, once there are `count` of them (fewer after a hang guard), then forgotten.
  std::vector<std::string> Take(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, emutest::kHangGuard, [&] { return calls_.size() >= count; });
    // Emptying the list makes the next Take count from zero. Calls beyond `count` that have
    // already come are returned too, so an unexpected extra one breaks the comparison.
    return std::exchange(calls_, {});
  }

 private:
  bool Record(std::string call, bool result) {
    std::lock_guard lock(mutex_);
    calls_.push_back(result ? call : call + " failed");
    changed_.notify_all();
    return result;
  }

  emu::ConfigfsGadget& gadget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

TEST_F(ConfigfsDir, GadgetLeavesAndComesBackWithTheDevice) {
  emu::EmulatedBus bus;
  bus.SetReattachDelay(std::chrono::milliseconds(1));
  const emu::DeviceId device = bus.PlugApplicationDevice();
  const emu::DeviceId other = bus.PlugApplicationDevice();
  emu::ConfigfsGadget gadget(root_, "torva0", kController, "torva0");
  ASSERT_EQ(gadget.Make(1), "");
  ASSERT_TRUE(gadget.Bind());
  RecordingController controller(gadget);
  // Declared last and so destroyed first, while the controller, gadget and bus it was given still
  // exist.
  emu::BusPresence presence(bus, device, controller);

  // The hand-over: away, and back as product 2.
  const HidHandle handle = bus.Open(bus.Device(device).Path());
  ASSERT_TRUE(bus.Write(handle, emutest::Command(0xE6)));
  // The order matters: a host reads the product id when it enumerates the gadget, so the new id
  // must be in place before the bind.
  EXPECT_EQ(controller.Take(3), (Calls{"unbind", "product 2", "bind"}));
  EXPECT_EQ(Contents(Gadget() / "idProduct"), "0x0002\n");
  EXPECT_EQ(Contents(Gadget() / "UDC"), "dummy_udc.0\n");

  // Another device's comings and goings are not this gadget's.
  bus.Unplug(other);
  // An unplug, and a replug in application mode.
  bus.Unplug(device);
  // The other device's unplug left nothing to wait for; a call wrongly made for it would turn up
  // in this list or a later one.
  EXPECT_EQ(controller.Take(1), (Calls{"unbind"}));
  EXPECT_EQ(Contents(Gadget() / "UDC"), "\n");
  ASSERT_TRUE(bus.Replug(device, emu::DeviceMode::kApplication));
  // No second unbind is expected, since the gadget has been off its controller since the unplug.
  EXPECT_EQ(controller.Take(2), (Calls{"product 1", "bind"}));
  EXPECT_EQ(Contents(Gadget() / "idProduct"), "0x0001\n");

  // A fault switch that takes the device off the bus at its next call.
  emu::Faults faults;
  faults.unplugAtCall = 1;
  bus.Device(device).SetFaults(faults);
  const HidHandle again = bus.Open(bus.Device(device).Path());
  EXPECT_FALSE(bus.SetOutputReport(again, emutest::Command(0xE1)));
  EXPECT_EQ(controller.Take(1), (Calls{"unbind"}));
}

}  // namespace
}  // namespace torva::gadgettest
