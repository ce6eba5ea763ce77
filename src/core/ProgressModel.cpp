/*
 * Keeps the position inside the range by clamping, or by wrapping when stepping.
 */
#include "core/ProgressModel.h"

#include <algorithm>

namespace torva {

void ProgressModel::SetRange(int low, int high) {
  m_low = low;
  m_high = high;
  SetPos(m_pos);
}

void ProgressModel::SetPos(int pos) {
  m_pos = std::clamp(pos, std::min(m_low, m_high), std::max(m_low, m_high));
}

void ProgressModel::StepIt() {
  const int span = m_high - m_low;
  if (span <= 0) return;
  long long next = static_cast<long long>(m_pos) + m_step;
  // In 0..100, position 95 plus step 10 gives 105, which wraps to 5.
  if (next > m_high) next = m_low + (next - m_low) % span;
  if (next < m_low) next = m_high - (m_low - next) % span;
  m_pos = static_cast<int>(next);
}

}  // namespace torva
