#include "ConfigfsGadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "emulator/DeviceConfig.h"

namespace torva::emu {
namespace {

constexpr const char* kManufacturer = "ZORVIK";
constexpr const char* kProduct = "TORVA-LX2";
constexpr const char* kConfiguration = "c.1";

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// Written as echo writes it: configfs takes the line without its newline, and writing ""
// to UDC would not reach the kernel at all.
bool WriteLine(int fd, const std::string& value) {
  const std::string line = value + "\n";
  return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

}  // namespace

ConfigfsGadget::ConfigfsGadget(std::string configfsRoot, std::string name, std::string udc,
                               std::string serialNumber)
    : gadgetDir_(configfsRoot + "/usb_gadget/" + name),
      name_(std::move(name)),
      udc_(std::move(udc)),
      serialNumber_(std::move(serialNumber)) {}

ConfigfsGadget::~ConfigfsGadget() {
  Remove();
}

// A gadget of the same name that is there already is someone else's: it is not taken over.
std::string ConfigfsGadget::Make(std::uint16_t productId) {
  if (::mkdir(gadgetDir_.c_str(), 0755) != 0)
    return "cannot make the gadget " + gadgetDir_ + ": " + std::strerror(errno);
  made_.emplace_back(Made::kDirectory, gadgetDir_);
  const std::string function = "ffs." + name_;
  const std::string config = std::string("configs/") + kConfiguration;
  const bool made =
      WriteAttribute("idVendor", Hex4(kTorvaVendorId)) &&
      WriteAttribute("idProduct", Hex4(productId)) && WriteAttribute("bcdDevice", "0x0100") &&
      WriteAttribute("bcdUSB", "0x0200") && MakeDirectory("strings") &&
      MakeDirectory("strings/0x409") &&
      WriteAttribute("strings/0x409/manufacturer", kManufacturer) &&
      WriteAttribute("strings/0x409/product", kProduct) &&
      // A gadget without one leaves the string out: its descriptor's iSerialNumber is 0.
      (serialNumber_.empty() || WriteAttribute("strings/0x409/serialnumber", serialNumber_)) &&
      MakeDirectory("configs") && MakeDirectory(config) &&
      WriteAttribute(config + "/MaxPower", "100") && MakeDirectory(config + "/strings") &&
      MakeDirectory(config + "/strings/0x409") &&
      WriteAttribute(config + "/strings/0x409/configuration", kProduct) &&
      MakeDirectory("functions") && MakeDirectory("functions/" + function) &&
      Link(Path("functions/" + function), config + "/" + function);
  return made ? std::string()
              : "cannot set up the gadget " + gadgetDir_ + ": " + std::strerror(errno);
}

// Newest first, as configfs wants: the function's link before the function, a directory's
// strings before the directory. Reverse iterators rather than std::views::reverse: clang 14,
// which builds the fuzz targets, cannot compile that view over libstdc++ 12's ranges.
void ConfigfsGadget::Remove() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    const auto& [kind, path] = *it;
    if (kind == Made::kDirectory) {
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
  made_.clear();
}

bool ConfigfsGadget::Bind() {
  return WriteAttribute("UDC", udc_);
}

// Unbinding a gadget that is not bound is no failure.
bool ConfigfsGadget::Unbind() {
  return WriteAttribute("UDC", "") || errno == ENODEV;
}

bool ConfigfsGadget::SetProduct(std::uint16_t productId) {
  return WriteAttribute("idProduct", Hex4(productId));
}

// configfs makes most directories of a gadget itself; they count as made only when made here.
bool ConfigfsGadget::MakeDirectory(const std::string& relative) {
  const std::string path = Path(relative);
  if (::mkdir(path.c_str(), 0755) == 0) {
    made_.emplace_back(Made::kDirectory, path);
    return true;
  }
  return errno == EEXIST;
}

// configfs attributes are there from the start; a file that is not is made here and
// recorded, as on a plain directory standing in for configfs.
bool ConfigfsGadget::WriteAttribute(const std::string& relative, const std::string& value) {
  const std::string path = Path(relative);
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) made_.emplace_back(Made::kFile, path);
  }
  if (fd < 0) return false;
  const bool written = WriteLine(fd, value);
  const int error = errno;
  ::close(fd);
  errno = error;
  return written;
}

// configfs resolves a link's target from the working directory, so the target is absolute.
bool ConfigfsGadget::Link(const std::string& target, const std::string& relative) {
  const std::string path = Path(relative);
  if (::symlink(target.c_str(), path.c_str()) != 0) return false;
  made_.emplace_back(Made::kLink, path);
  return true;
}

std::string ConfigfsGadget::Path(const std::string& relative) const {
  return gadgetDir_ + "/" + relative;
}

std::optional<std::string> FirstController(const std::string& udcClassDir) {
  DIR* dir = ::opendir(udcClassDir.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> first;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (!first || name < *first) first = name;
  }
  ::closedir(dir);
  return first;
}

}  // namespace torva::emu
