// Whole updates one after another in one process, each meeting one fault drawn at random:
// every run must end with the outcome and message its fault calls for and leave no loop
// thread behind, and the process must hold no more file descriptors and no more memory
// after the last run than after the first. TORVA_SOAK_RUNS sets the number of runs (50),
// TORVA_SOAK_SEED the draw (a fresh seed, printed, otherwise); scripts/soak runs long ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "ProcessGauge.h"
#include "SoakFault.h"
#include "SoakRun.h"
#include "StageOneCalls.h"

namespace torva::soak {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kDefaultRuns = 50;
constexpr std::uint32_t kNewSVersion = 0x12300;
constexpr std::uint32_t kOldSVersion = 0x12200;
// Live heap bytes may grow this much from the first run to the last without a leak. Each
// run's threads end with it and hand their caches of freed blocks back, so the count holds
// only live blocks; what still moves it is the test thread's own cache, where its
// bookkeeping strings, of a different length in each run, fill size classes one by one
// (under 1 KiB in every soak so far). A leak grows with the number of runs instead: 4 KiB
// is 84 bytes a run over 50 runs, 4 bytes a run over 1,000.
constexpr std::size_t kHeapNoiseBytes = 4 * 1024;

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

std::vector<std::string> Describe(const std::vector<emu::Violation>& violations) {
  std::vector<std::string> texts;
  for (const auto& violation : violations)
    texts.push_back(std::string(emu::ViolationName(violation.kind)) + ": " + violation.detail);
  return texts;
}

void ExpectOutcome(const Fault& fault, const RunResult& result) {
  const Expected expected = ExpectedOutcome(fault);
  ASSERT_TRUE(result.reachedEnd) << "the run never came to its end";
  EXPECT_THAT(result.boxes, ElementsAre(expected.box));
  EXPECT_FALSE(result.threadLeftRunning);
  EXPECT_THAT(Describe(result.violations), IsEmpty());
  EXPECT_EQ(result.sVersion, expected.socUpdated ? kNewSVersion : kOldSVersion);
  if (expected.updated) {
    EXPECT_TRUE(result.transfer.Intact());
    EXPECT_EQ(result.transfer.status, 0);
    EXPECT_TRUE(result.flashIsImage);
  }
  if (fault.kind == Fault::Kind::kFailedCompletion) {
    EXPECT_TRUE(result.transfer.Intact()) << "the package arrived whole";
    EXPECT_EQ(result.transfer.status, 1);
  }
  if (fault.kind == Fault::Kind::kBadRequest) {
    EXPECT_EQ(result.counters.badRequests, 1u);
  }
  if (expected.deviceLeaves) {
    EXPECT_FALSE(result.deviceAttached);
    EXPECT_TRUE(result.deviceReleased);
  }
}

// The first run has no fault: it gives the call counts the faults are placed among.
void ExpectWholeRunCounts(const CallCounts& calls) {
  EXPECT_EQ(calls.stageOneCalls, StageOneCalls().size());
  EXPECT_EQ(calls.stageOneReads, 196u);
  EXPECT_EQ(calls.identificationCalls, 4u) << "one offer and one information request";
  EXPECT_EQ(calls.identificationReads, 2u);
  EXPECT_GT(calls.stageTwoReads, 1000u);
}

double MiB(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void Progress(int run, const ProcessFigures& now) {
  std::cout << "  after run " << run << ": heap in use " << now.heapBytesInUse
            << " bytes, resident " << MiB(now.residentBytes) << " MiB" << std::endl;
}

void Report(const ProcessFigures& first, const ProcessFigures& last, int runs,
            const std::map<Fault::Kind, int>& kinds, double seconds) {
  std::cout << "soak: " << runs << " runs in " << seconds << " s\n";
  for (const auto& [kind, count] : kinds)
    std::cout << "  " << count << " x " << KindName(kind) << "\n";
  std::cout << "  after run 1 / after run " << runs << ": file descriptors "
            << first.fileDescriptors << " / " << last.fileDescriptors << ", threads "
            << first.threads << " / " << last.threads << ", heap in use " << first.heapBytesInUse
            << " / " << last.heapBytesInUse << " bytes, resident " << MiB(first.residentBytes)
            << " / " << MiB(last.residentBytes) << " MiB\n";
}

TEST(SoakTest, WholeUpdatesWithOneRandomFaultEachLeaveNothingBehind) {
  const int runs = static_cast<int>(FromEnvironment("TORVA_SOAK_RUNS", kDefaultRuns));
  const std::uint64_t seed = FromEnvironment("TORVA_SOAK_SEED", std::random_device{}());
  std::cout << "soak: seed " << seed << " (TORVA_SOAK_SEED repeats this draw)\n";
  std::mt19937_64 random(seed);
  // What lives for the whole soak is made before the first figures.
  StageOneCalls();
  std::map<Fault::Kind, int> kinds;
  for (int kind = 0; kind < kFaultKinds; ++kind) kinds[static_cast<Fault::Kind>(kind)] = 0;
  const auto start = std::chrono::steady_clock::now();
  const RunResult whole = RunWholeUpdate(Fault{});
  ASSERT_NO_FATAL_FAILURE(ExpectOutcome(Fault{}, whole));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeRunCounts(whole.calls));
  // The figures every later run is held to. A sanitizer may have started a thread of its
  // own by now; the run's own threads are checked by the engine's thread pointers.
  const ProcessFigures afterFirst = MeasureProcess();

  ++kinds[Fault::Kind::kNone];
  for (int run = 2; run <= runs; ++run) {
    const Fault fault = DrawFault(random, whole.calls);
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed) + ": " +
                 fault.Describe());
    ++kinds[fault.kind];
    ASSERT_NO_FATAL_FAILURE(ExpectOutcome(fault, RunWholeUpdate(fault)));
    const ProcessFigures now = MeasureProcess();
    ASSERT_EQ(ThreadsOnceSettled(afterFirst.threads), afterFirst.threads)
        << "a thread of the run is still there";
    ASSERT_EQ(now.fileDescriptors, afterFirst.fileDescriptors);
    if (run % std::max(1, runs / 10) == 0) Progress(run, now);
  }

  const ProcessFigures afterLast = MeasureProcess();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Report(afterFirst, afterLast, runs, kinds, took.count());
  EXPECT_EQ(afterLast.fileDescriptors, afterFirst.fileDescriptors);
  EXPECT_LE(afterLast.heapBytesInUse, afterFirst.heapBytesInUse + kHeapNoiseBytes);
}

}  // namespace
}  // namespace torva::soak
