// What --capture costs a transfer: the same calls on a port that answers at once, bare and
// with every transfer written to a capture file (the write included), in CPU time per call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "device/Framing.h"
#include "device/capture/CaptureFile.h"

namespace torva::bench {
namespace {

// A device that takes every report and answers every read at once, so that what is timed is
// the capture alone.
class InstantPort final : public HidPort {
 public:
  std::optional<std::vector<HidInterfaceInfo>> Enumerate() override {
    return std::vector<HidInterfaceInfo>{{"dev", 0x4E96, 1}};
  }
  HidHandle Open(const std::string&) override { return 1; }
  bool GetAttributes(HidHandle, HidAttributes& attributes) override {
    attributes = {0x4E96, 1};
    return true;
  }
  bool SetOutputReport(HidHandle, std::span<const std::uint8_t>) override { return true; }
  bool GetInputReport(HidHandle, std::span<std::uint8_t> report) override {
    report[1] = 0xA5;
    return true;
  }
  bool Write(HidHandle, std::span<const std::uint8_t>) override { return true; }
  bool Read(HidHandle, std::span<std::uint8_t> report, std::uint32_t) override {
    report[1] = 0xA5;
    return true;
  }
  void Close(HidHandle) override {}
  bool WatchRemovals(std::function<void()>) override { return true; }
  std::optional<std::string> PlaceOf(const std::string&) override { return "1-1"; }
  std::optional<std::string> ControlExchangeMisroute(HidHandle) override { return std::nullopt; }
};

// One transfer of each kind per round: SET_REPORT, GET_REPORT, interrupt OUT, interrupt IN.
constexpr int kTransfersPerRound = 4;

void Round(HidPort& port, HidHandle handle, Report& out, Report& in) {
  port.SetOutputReport(handle, out);
  port.GetInputReport(handle, std::span(in).first(33));
  port.Write(handle, out);
  port.Read(handle, in, 5);
}

void Run(benchmark::State& state, HidPort& port) {
  const HidHandle handle = port.Open("dev");
  Report out{};
  Report in{};
  for (auto _ : state) {
    Round(port, handle, out, in);
    benchmark::DoNotOptimize(in.data());
  }
  state.counters["transfers"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kTransfersPerRound), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * kTransfersPerRound);
}

void BM_Bare(benchmark::State& state) {
  InstantPort port;
  Run(state, port);
}

void BM_Captured(benchmark::State& state) {
  InstantPort inner;
  const auto path = std::filesystem::temp_directory_path() /
                    ("torva-capture-bench-" + std::to_string(::getpid()) + ".pcapng");
  {
    const auto port = capture::MakeCapturePort(inner, path.string(), nullptr);
    Run(state, *port);
  }
  std::filesystem::remove(path);
}

BENCHMARK(BM_Bare)->MeasureProcessCPUTime();
BENCHMARK(BM_Captured)->MeasureProcessCPUTime();

}  // namespace
}  // namespace torva::bench

BENCHMARK_MAIN();
