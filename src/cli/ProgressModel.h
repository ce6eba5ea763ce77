#pragma once

namespace torva::cli {

// The state of a progress bar control as the engine drives it: a range (0..100 until the
// engine sets one), a step and a position kept inside the range.
class ProgressModel {
 public:
  // The position is moved into the new range when it lies outside it.
  void SetRange(int low, int high);
  void SetStep(int step) { step_ = step; }
  // Positions outside the range are clamped to it.
  void SetPos(int pos);
  // Advances by one step; past the upper end the bar starts over from the lower end, as the
  // native control does.
  void StepIt();

  int Pos() const { return pos_; }
  int Low() const { return low_; }
  int High() const { return high_; }

 private:
  int low_ = 0;
  int high_ = 100;
  int step_ = 10;
  int pos_ = 0;
};

}  // namespace torva::cli
