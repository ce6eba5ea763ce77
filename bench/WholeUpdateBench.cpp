// A whole update against the in-process emulated device, timed end to end: from the press
// of Update to the final message box, through stage one, the re-attach in OTA mode, the
// monitor loop's identification and stage two. Run once with a device that answers at once
// and once on the full-speed frame model: every report and read takes the device's next
// 1 ms frame of the bus.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>

#include "BenchWindow.h"
#include "TimedEngine.h"
#include "core/Globals.h"
#include "emulator/EmulatedBus.h"

namespace torva::bench {
namespace {

// The waits the update must make whatever the host's speed: the 10 ms read before stage one's
// first command, which finds no answer left queued and waits its whole time out; a 1 ms pause
// after each of stage one's 504 ordinary data frames; the 1,500 ms before an OTA-mode device
// is offered the package version, and one 10 ms wait in each attempt of its identification;
// 5 ms after each idle answer.
constexpr double kQueuedAnswerWaitMs = 10.0;
constexpr double kStageOnePausesMs = 504.0;
constexpr double kIdentificationWaitMs = 1500.0;
constexpr double kAttemptWaitMs = 10.0;
constexpr double kIdleWaitMs = 5.0;
// The loops' polls the update must also wait through, at their mean since their phase is
// random: the worker takes a start request up within 50 ms, once before each stage (0 to 50,
// 25 on average); the monitor, asleep for 100 ms with the device open when the hand-over's
// removal comes, sleeps 100 ms more before it looks for the OTA-mode device that came back
// at once (100 to 200, 150 on average). One run lies 100 to 300 ms above the waits.
constexpr double kWorkerPollMeanMs = 25.0;
constexpr double kStages = 2.0;
constexpr double kMonitorPollsAfterReattachMeanMs = 150.0;
constexpr double kPollWaitsMs = kStages * kWorkerPollMeanMs + kMonitorPollsAfterReattachMeanMs;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The resident set's high-water mark of this process alone (VmHWM, in KiB): every thread,
// the in-process emulator and the benchmark library, and the pages of shared libraries
// that it touched. Not ru_maxrss, which Linux carries over an exec from the process that
// forked this one, so that it shows the parent's peak when that was larger.
double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kib = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return -1.0;  // no /proc: the figure reads as missing, never as a size
}

double Ms(std::int64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

struct UpdateRun {
  double totalMs = 0;
  double cpuS = 0;
  std::uint64_t deviceCalls = 0;  // output reports and reads of the whole update
  std::uint64_t idleAnswers = 0;
  std::uint64_t identificationAttempts = 0;  // of the OTA-mode device, before stage two
  bool succeeded = false;
};

// Each identification attempt sends one control report; stage one sends only stream reports.
std::uint64_t ControlSends(const emu::Counters& counters) {
  return counters.sendCalls - counters.streamOutputReports;
}

// One update on a fresh bus and engine; `times` gathers what the stages spent.
UpdateRun RunUpdate(std::uint32_t latencyMs, StageTimes& times) {
  emu::EmulatedBus bus;
  emu::DeviceConfig config;
  config.mVersion = 0x0114;
  config.sVersion = 0x12200;
  config.faults.latencyMs = latencyMs;
  const emu::DeviceId id = bus.Plug(config);
  BenchWindow window;
  TimedPort port(bus, times);
  TimedClock clock(SystemClock(), times);
  TimedDialog dialog(window, port, clock, times);
  std::atomic<std::uint64_t> controlSendsAtStageTwo{0};
  dialog.SetStageTwoHook(
      [&] { controlSendsAtStageTwo.store(ControlSends(bus.Device(id).Counters())); });
  g_mVersion.store(0);
  g_sVersion.store(0);
  dialog.OnInitDialog();
  window.PumpUntil([&] { return window.UpdateEnabled(); });
  const emu::Counters before = bus.Device(id).Counters();

  UpdateRun run;
  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  dialog.OnBnClickedUpdate();
  window.PumpUntil([&] { return !window.MessageBoxes().empty(); });
  run.totalMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.cpuS = CpuSeconds() - cpuStart;
  window.PumpUntil([&] { return dialog.m_bStartUpdate.load() == 0; });

  const emu::Counters after = bus.Device(id).Counters();
  run.deviceCalls = (after.sendCalls + after.readCalls) - (before.sendCalls + before.readCalls);
  run.idleAnswers = after.idleAnswers - before.idleAnswers;
  run.identificationAttempts = controlSendsAtStageTwo.load() - ControlSends(before);
  run.succeeded = window.MessageBoxes().front() == "Update OK,please plug out your device!" &&
                  bus.Device(id).LastTransfer().Intact();
  dialog.OnClose();
  return run;
}

void BM_WholeUpdate(benchmark::State& state) {
  const auto latencyMs = static_cast<std::uint32_t>(state.range(0));
  StageTimes times;
  UpdateRun run;
  for (auto _ : state) {
    times.wallNs = times.deviceNs = times.sleepNs = 0;
    times.outputReports = 0;
    run = RunUpdate(latencyMs, times);
    state.SetIterationTime(run.totalMs / 1000.0);
    if (!run.succeeded) state.SkipWithError("the update did not succeed");
  }
  const double idleMs = kIdleWaitMs * static_cast<double>(run.idleAnswers);
  const double hostMs = Ms(times.wallNs) - Ms(times.deviceNs) - Ms(times.sleepNs) - idleMs;
  const double waitsFloorMs = kQueuedAnswerWaitMs + kStageOnePausesMs + kIdentificationWaitMs +
                              kAttemptWaitMs * static_cast<double>(run.identificationAttempts) +
                              idleMs;
  const double floorMs = waitsFloorMs + kPollWaitsMs;
  // Every report and read takes `latencyMs` frames of 1 ms.
  const double modelledMs = static_cast<double>(latencyMs) * static_cast<double>(run.deviceCalls);
  state.counters["host_us_per_report"] =
      hostMs * 1000.0 / static_cast<double>(times.outputReports.load());
  state.counters["stage_reports"] = static_cast<double>(times.outputReports.load());
  state.counters["total_ms"] = run.totalMs;
  state.counters["waits_floor_ms"] = waitsFloorMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["modelled_transfer_ms"] = modelledMs;
  state.counters["over_floor_ms"] = run.totalMs - floorMs - modelledMs;
  // The figure to hold the updater to: its whole time over what the waits, the loops' polls
  // and the modelled bus allow at best.
  state.counters["total_per_floor"] = run.totalMs / (floorMs + modelledMs);
  // The same without the polls: what the stages' own waits and the bus allow.
  state.counters["total_per_waits_floor"] = run.totalMs / (waitsFloorMs + modelledMs);
  state.counters["identification_attempts"] = static_cast<double>(run.identificationAttempts);
  state.counters["device_calls"] = static_cast<double>(run.deviceCalls);
  // Where the time above the floor went: the stages' own span, the part of it spent inside
  // device calls, and what the 504 pauses took in fact (the system's sleeps overshoot).
  state.counters["stages_ms"] = Ms(times.wallNs);
  state.counters["stage_device_ms"] = Ms(times.deviceNs);
  state.counters["stage_sleep_ms"] = Ms(times.sleepNs);
  state.counters["cpu_s"] = run.cpuS;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

BENCHMARK(BM_WholeUpdate)
    ->ArgName("latency_ms")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torva::bench

BENCHMARK_MAIN();
