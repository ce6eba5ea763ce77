/*
 * Splits the time of the update stages into wall, device and sleep time. TimeStage marks the
 * current thread as inside a stage, and the port and clock wrappers add to the shared StageTimes
 * only while that mark is set; otherwise they just forward the call. Nothing here resets the
 * totals, so they add up across stages.
 */
#include "TimedEngine.h"

namespace torva::bench {
namespace {

using SteadyTime = std::chrono::steady_clock;

// Only calls made by a stage are timed; identification on the monitor thread is not.
thread_local bool t_inStage = false;

std::int64_t NsSince(SteadyTime::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyTime::now() - start).count();
}

template <typename Stage>
void TimeStage(StageTimes& times, Stage stage) {
  t_inStage = true;
  const auto start = SteadyTime::now();
  stage();
  times.wallNs += NsSince(start);
  t_inStage = false;
}

}  // namespace

template <typename Call>
bool TimedPort::Timed(bool isOutput, Call call) {
  if (!t_inStage) return call();
  const auto start = SteadyTime::now();
  const bool ok = call();
  // A failed call counts too: its time and, for an output report, the report are added whatever it
  // returned.
  m_times.deviceNs += NsSince(start);
  if (isOutput) ++m_times.outputReports;
  return ok;
}

bool TimedPort::SetOutputReport(HidHandle handle, std::span<const std::uint8_t> report) {
  return Timed(true, [&] { return m_inner.SetOutputReport(handle, report); });
}

bool TimedPort::GetInputReport(HidHandle handle, std::span<std::uint8_t> report) {
  return Timed(false, [&] { return m_inner.GetInputReport(handle, report); });
}

bool TimedPort::Write(HidHandle handle, std::span<const std::uint8_t> report) {
  return Timed(true, [&] { return m_inner.Write(handle, report); });
}

bool TimedPort::Read(HidHandle handle, std::span<std::uint8_t> report, std::uint32_t timeoutMs) {
  return Timed(false, [&] { return m_inner.Read(handle, report, timeoutMs); });
}

void TimedClock::Sleep(std::uint32_t ms) {
  if (!t_inStage) {
    m_inner.Sleep(ms);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  m_inner.Sleep(ms);
  m_times.sleepNs += NsSince(start);
}

void TimedDialog::RunStageOne(const McuImage& image) {
  TimeStage(m_times, [&] { CUpdateFirmwareDlg::RunStageOne(image); });
}

void TimedDialog::RunStageTwo(const std::uint8_t* bytes, std::uint32_t length) {
  // Runs before TimeStage sets the mark, so neither the hook's own time nor any device call it
  // makes is counted.
  if (m_stageTwoHook) m_stageTwoHook();
  TimeStage(m_times, [&] { CUpdateFirmwareDlg::RunStageTwo(bytes, length); });
}

}  // namespace torva::bench
