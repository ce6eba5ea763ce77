/*
 * Keeps the position within the range, whichever bound is larger.
 */
#include "cli/ProgressModel.h"

#include <algorithm>

namespace torva::cli {

void ProgressModel::SetRange(int low, int high) {
  low_ = low;
  high_ = high;
  SetPos(pos_);
}

void ProgressModel::SetPos(int pos) {
  pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_));
}

void ProgressModel::StepIt() {
  const int span = high_ - low_;
  if (span <= 0) return;
  long long next = static_cast<long long>(pos_) + step_;
  // With range 0 to 100, 95 plus 10 wraps to 5; landing exactly on 100 stays there.
  if (next > high_) next = low_ + (next - low_) % span;
  if (next < low_) next = high_ - (low_ - next) % span;
  pos_ = static_cast<int>(next);
}

}  // namespace torva::cli
