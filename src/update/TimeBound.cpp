#include "update/TimeBound.h"

namespace torva {
namespace {

constexpr char kTimeCause[] = "the device had not taken the ";
constexpr char kTimeCauseAfter[] = " after ";
constexpr char kTimeCauseEnd[] = " s, far longer than a device that answers takes";

}  // namespace

TimeBound::TimeBound(Clock& clock, std::uint64_t limitMs, const char* what)
    : m_clock(clock), m_limitMs(limitMs), m_what(what), m_startedMs(clock.HighResMs()) {}

bool TimeBound::Passed() const {
  return m_clock.HighResMs() - m_startedMs >= static_cast<double>(m_limitMs);
}

std::string TimeBound::Cause() const {
  return kTimeCause + std::string(m_what) + kTimeCauseAfter + std::to_string(m_limitMs / 1000) +
         kTimeCauseEnd;
}

}  // namespace torva
