// A tray of devices (8, 32 and 64) updated with torva-update --all against torva-device-emu,
// every device on the full-speed frame model (each report and read takes the device's next
// 1 ms frame), timed from the start of the program to its end, beside one device updated
// alone by a plain torva-update. The figure to hold --all to is `tray_per_one`: the tray at
// once over one device alone. A station of 32 units (torva-update --station, with --max 32
// and without, each unit's record kept with --results) against the same, as
// `station_per_one`. The CPU time of the updaters and of the emulator that plays every
// device is given apart. Beside them, how long a run takes from its outcome line to its
// exit: a few milliseconds (the shutdown no longer waits out a poll).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ChildProcess.h"
#include "console/EmulatorControl.h"

namespace torva::bench {
namespace {

using cli::testing::ChildProcess;
using cli::testing::SendControl;
using cli::testing::TempDir;

constexpr char kUpdateProgram[] = TORVA_UPDATE_PROGRAM;
constexpr char kEmulatorProgram[] = TORVA_EMULATOR_PROGRAM;
constexpr std::chrono::seconds kHangGuard{600};
constexpr char kIntact[] = "\nintact 1\n";
// --devices starts at most this many (the bus holds 64, a foreign device among them when
// there is one); the rest are plugged over CONTROL, onto the same frame model.
constexpr int kMostAtStart = 63;

// The emulator with `devices` devices on the frame model, and nothing else on its bus.
class Emulator {
 public:
  explicit Emulator(int devices)
      : socket_(dir_.Path() + "/emulator.sock"),
        process_({kEmulatorProgram, "--socket", socket_, "--devices",
                  std::to_string(std::min(devices, kMostAtStart)), "--fault", "latency=1",
                  "--no-foreign"},
                 {}, dir_.Path() + "/emulator.log") {
    if (!cli::testing::WaitForEmulator(socket_, std::chrono::seconds(30))) {
      throw std::runtime_error("the emulator did not start");
    }
    for (int id = kMostAtStart + 1; id <= devices; ++id) PlugOnFrameModel(id);
  }
  const std::string& Socket() const { return socket_; }
  // The CPU time the emulator has taken so far, from /proc/PID/stat (utime and stime, the
  // 14th and 15th fields, in clock ticks); the command name in the 2nd field holds no blank.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(process_.Pid()) + "/stat");
    std::string field;
    for (int i = 1; i < 14 && stat >> field; ++i) {
    }
    double userTicks = 0, systemTicks = 0;
    if (!(stat >> userTicks >> systemTicks)) return -1.0;
    return (userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Every device's own checks passed on the whole package it was served.
  bool AllIntact(int devices) const {
    for (int id = 1; id <= devices; ++id) {
      const auto answer = SendControl(socket_, "transfer " + std::to_string(id));
      if (!answer || answer->text.find(kIntact) == std::string::npos) return false;
    }
    return true;
  }

 private:
  void PlugOnFrameModel(int id) const {
    const std::string number = std::to_string(id);
    const auto plugged = SendControl(socket_, "plug-at 1-" + number + " app");
    const auto timed = SendControl(socket_, "fault " + number + " latency 1");
    if (!plugged || plugged->status != 0 || !timed || timed->status != 0) {
      throw std::runtime_error("device " + number + " could not be plugged");
    }
  }

  TempDir dir_;
  std::string socket_;
  ChildProcess process_;
};

struct Timed {
  double seconds = 0;
  double cpuSeconds = 0;          // of torva-update and the runs it started
  double emulatorCpuSeconds = 0;  // of the emulator, over the same time
  bool succeeded = false;
};

// The CPU time of the ended child processes this one has waited for, and of theirs.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How a run comes to its end: by itself with status 0 (a run, --all, a station with --max),
// or as the caller brings it there; true when it ended as it should.
using Ending = std::function<bool(ChildProcess&)>;
bool EndsByItself(ChildProcess& update) {
  return update.Wait(kHangGuard).exitStatus == 0;
}

// torva-update with `arguments`, pointed at a fresh emulator with `devices` devices.
Timed Update(int devices, std::vector<std::string> arguments, const Ending& ending = EndsByItself) {
  Emulator emulator(devices);
  arguments.insert(arguments.begin(), {kUpdateProgram, "--emulator", emulator.Socket()});
  const double cpuBefore = ChildrenCpuSeconds();
  const double emulatorCpuBefore = emulator.CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  ChildProcess update(arguments, {{"TORVA_HID_EMULATOR", std::nullopt}});
  const bool ended = ending(update);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // The emulator is still running: only torva-update and its runs have been waited for.
  return {took.count(), ChildrenCpuSeconds() - cpuBefore, emulator.CpuSeconds() - emulatorCpuBefore,
          ended && emulator.AllIntact(devices)};
}

// One device alone, then `devices` at once with `arguments`; the counters name the second
// `name`: its wall time over the first's as NAME_per_one, and each one's CPU time apart.
// `ending` brings the run of many to its end.
void AgainstOne(benchmark::State& state, const std::string& name,
                const std::vector<std::string>& arguments, const Ending& ending = EndsByItself) {
  const auto devices = static_cast<int>(state.range(0));
  Timed one, many;
  for (auto _ : state) {
    one = Update(1, {"--json"});
    many = Update(devices, arguments, ending);
    state.SetIterationTime(many.seconds);
    if (!one.succeeded || !many.succeeded) state.SkipWithError("an update did not succeed");
  }
  state.counters["one_device_s"] = one.seconds;
  state.counters[name + "_s"] = many.seconds;
  state.counters[name + "_per_one"] = many.seconds / one.seconds;
  state.counters["one_device_updater_cpu_s"] = one.cpuSeconds;
  state.counters["one_device_emulator_cpu_s"] = one.emulatorCpuSeconds;
  state.counters[name + "_updater_cpu_s"] = many.cpuSeconds;
  state.counters[name + "_emulator_cpu_s"] = many.emulatorCpuSeconds;
}

void BM_Tray(benchmark::State& state) {
  AgainstOne(state, "tray", {"--all", "--json"});
}

BENCHMARK(BM_Tray)
    ->ArgName("devices")
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The lines in the file at `path`: a results file's records.
std::size_t LinesIn(const std::string& path) {
  const std::string text = cli::testing::ReadFile(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A station of `units` (the first argument), with --max (the second 1) or, as on a line,
// without (0): that station keeps looking ten times a second while its units update, and is
// stopped once the count shows every unit ended, when nothing is in flight (status 143).
// The units are on the bus when the station starts, so the first look takes all of them at
// once, and each is on the frame model from its first transfer (a unit plugged over CONTROL
// gets its latency in a second command, which a station already looking could beat); the
// tray is then that of --all of the same size. Each unit's record goes into the results file,
// synced, as on a line.
void BM_Station(benchmark::State& state) {
  TempDir dir;
  const std::string results = dir.Path() + "/results.jsonl";
  const auto units = static_cast<std::size_t>(state.range(0));
  const bool maxGiven = state.range(1) != 0;
  std::vector<std::string> arguments{"--station", "--json", "--results", results};
  if (maxGiven) arguments.insert(arguments.end(), {"--max", std::to_string(units)});
  const std::string allEnded = "\"Updated " + std::to_string(units) + ", up to date 0, failed 0\"";
  const Ending ending = [&](ChildProcess& station) {
    bool ended = false;
    if (maxGiven) {
      ended = EndsByItself(station);
    } else if (station.WaitForOutput(allEnded, kHangGuard)) {
      station.Signal(SIGTERM);
      ended = station.Wait(kHangGuard).exitStatus == 128 + SIGTERM;
    }
    const bool recorded = LinesIn(results) == units;
    std::remove(results.c_str());
    return ended && recorded;
  };
  AgainstOne(state, "station", arguments, ending);
}

BENCHMARK(BM_Station)
    ->ArgNames({"units", "max"})
    ->Args({32, 1})
    ->Args({32, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Runs against a device that is up to date, the quickest a run ends; each iteration's time
// is from the outcome line read to the program's exit.
void BM_ExitAfterOutcome(benchmark::State& state) {
  Emulator emulator(1);
  const auto answer = SendControl(emulator.Socket(), "versions 1 0x0115 0x12300");
  if (!answer || answer->status != 0) state.SkipWithError("the emulator refused the versions");
  std::chrono::duration<double> longest{0};
  for (auto _ : state) {
    ChildProcess update({kUpdateProgram, "--json", "--emulator", emulator.Socket()},
                        {{"TORVA_HID_EMULATOR", std::nullopt}});
    if (!update.WaitForOutput("\"event\":\"outcome\"", kHangGuard)) {
      state.SkipWithError("no outcome");
      break;
    }
    const auto outcome = std::chrono::steady_clock::now();
    const auto result = update.Wait(kHangGuard);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - outcome;
    state.SetIterationTime(took.count());
    longest = std::max(longest, took);
    if (result.exitStatus != 2) state.SkipWithError("the run did not end up to date");
  }
  state.counters["longest_outcome_to_exit_ms"] = longest.count() * 1000.0;
}

BENCHMARK(BM_ExitAfterOutcome)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torva::bench

BENCHMARK_MAIN();
