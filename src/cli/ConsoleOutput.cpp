/*
 * Prints labelled lines and a progress indicator to one stream. Text goes through Line, which
 * first ends a bar left open on the current row, so barOpen_ must be set after each drawn bar and
 * cleared once its line feed is out.
 */
#include "cli/ConsoleOutput.h"

#include <algorithm>

namespace torva::cli {
namespace {

constexpr int kBarWidth = 40;
constexpr char kProgressLabel[] = "Progress: ";

std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

std::string Fraction(int pos, int high) {
  return std::to_string(pos) + "/" + std::to_string(high);
}

}  // namespace

// With pos 64, low 0, high 164 and width 40, 64 * 40 / 164 gives 15 filled cells. An empty or
// reversed range draws none, and width must not be negative.
std::string FormatProgressBar(int pos, int low, int high, int width) {
  const long long span = static_cast<long long>(high) - low;
  const long long done = span > 0 ? (static_cast<long long>(pos) - low) * width / span : 0;
  const int filled = static_cast<int>(std::clamp<long long>(done, 0, width));
  return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "]  " +
         Fraction(pos, high);
}

void ConsoleOutput::Field(const std::string& label, const std::string& text) {
  Line(label + ": " + text);
}

void ConsoleOutput::Message(const std::string& caption, const std::string& text) {
  Line(caption + ": " + OneLine(text));
}

void ConsoleOutput::Note(const std::string& text) {
  Line(text);
}

void ConsoleOutput::Progress(int pos, int low, int high) {
  if (!terminal_) return Line(kProgressLabel + Fraction(pos, high));
  out_ << '\r' << kProgressLabel << FormatProgressBar(pos, low, high, kBarWidth) << std::flush;
  barOpen_ = true;
}

void ConsoleOutput::Line(const std::string& text) {
  CloseBar();
  out_ << text << '\n' << std::flush;
}

void ConsoleOutput::CloseBar() {
  if (!barOpen_) return;
  out_ << '\n';
  barOpen_ = false;
}

}  // namespace torva::cli
