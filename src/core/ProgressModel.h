#pragma once

namespace torva {

// The state of a progress bar control as the engine drives it: a range (0..100 until the
// engine sets one), a step and a position kept inside the range.
class ProgressModel {
 public:
  // The position is moved into the new range when it lies outside it.
  void SetRange(int low, int high);
  void SetStep(int step) { m_step = step; }
  // Positions outside the range are clamped to it.
  void SetPos(int pos);
  // Advances by one step; past the upper end the bar starts over from the lower end, as the
  // native control does.
  void StepIt();

  int Pos() const { return m_pos; }
  int Low() const { return m_low; }
  int High() const { return m_high; }
  int Step() const { return m_step; }

 private:
  int m_low = 0;
  int m_high = 100;
  int m_step = 10;
  int m_pos = 0;
};

}  // namespace torva
