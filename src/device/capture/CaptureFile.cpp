/*
 * Builds a capturing port around another port, its capture going to a LogFile behind the sink
 * interface. CaptureFromEnvironment ends in MakeCapturePort, which opens the file before it makes
 * the port. A file that will not open and a later failed write run the same notice.
 */
#include "device/capture/CaptureFile.h"

#include <cstdio>
#include <cstdlib>

#include "device/capture/CapturePort.h"
#include "log/LogFile.h"

namespace torva::capture {
namespace {

constexpr char kCannotCapture[] = "cannot write the capture ";
constexpr char kGoesOnWithout[] = "; the update goes on without it";

class FileSink final : public CaptureSink {
 public:
  explicit FileSink(const std::string& path)
      : file_(path, LogFile::Start::kEmpty, LogFile::Folder::kNamed) {}
  bool IsOpen() const { return file_.IsOpen(); }
  bool Write(std::span<const std::uint8_t> bytes) override { return file_.AppendBytes(bytes); }

 private:
  LogFile file_;
};

}  // namespace

std::unique_ptr<HidPort> MakeCapturePort(HidPort& inner, const std::string& path,
                                         CaptureMessage say) {
  const std::string message = kCannotCapture + path + kGoesOnWithout;
  // The notice owns its text and callback, as it may run long after this function has returned.
  CaptureNotice notice = [say = std::move(say), message] {
    if (say) say(message);
  };
  auto sink = std::make_unique<FileSink>(path);
  if (!sink->IsOpen()) {
    notice();
    // The notice has already been given, so this port gets neither it nor a sink and only
    // forwards.
    return std::make_unique<CapturePort>(inner, nullptr, nullptr);
  }
  return std::make_unique<CapturePort>(inner, std::move(sink), std::move(notice));
}

void SayOnStandardError(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
}

std::unique_ptr<HidPort> CaptureFromEnvironment(HidPort& inner, CaptureMessage say) {
  const char* path = std::getenv(kCaptureVariable);
  if (!path || !*path) return nullptr;
  return MakeCapturePort(inner, path, std::move(say));
}

}  // namespace torva::capture
