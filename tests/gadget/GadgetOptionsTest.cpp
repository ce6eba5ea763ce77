/*
 * Checks which gadget names and option combinations ParseOptions accepts, taking an empty returned
 * text as acceptance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Options.h"

namespace torva::gadgettest {
namespace {

// The gadget's names become configfs and sysfs path components, so nothing else gets in.
TEST(GadgetOptionsTest, NamesArePlainPathComponentsAndGoWithOneDevice) {
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
  };
  // The names are refused for a slash, for being "..", for a space or for a length of 65. The last
  // three cases have plain values but a wrong combination: --udc or --ffs-dir without --gadget,
  // and a gadget with two devices.
  const Case cases[] = {
      {{"--gadget", "torva0", "--udc", "dummy_udc.1"}, true},
      {{"--gadget", "board", "--ffs-dir", "/run/ffs-torva"}, true},
      {{"--gadget", "../../usb_gadget/x"}, false},
      {{"--gadget", ".."}, false},
      {{"--gadget", "a b"}, false},
      {{"--gadget", std::string(65, 'g')}, false},
      {{"--gadget", "torva0", "--udc", "dummy_udc.0/../x"}, false},
      {{"--udc", "dummy_udc.0"}, false},
      {{"--ffs-dir", "/run/ffs-torva"}, false},
      {{"--gadget", "torva0", "--devices", "2"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"--socket", "/tmp/torva.sock"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    emu::Options options;
    // The message shows the first option's value, so each case needs at least two arguments.
    EXPECT_EQ(emu::ParseOptions(arguments, options).empty(), c.accepted) << c.arguments[1];
  }
}

}  // namespace
}  // namespace torva::gadgettest
