#pragma once

#include <ostream>
#include <string>

namespace torva::cli {

// Turns what the window shows into console text. On a terminal the progress is one bar
// redrawn in place; elsewhere (a pipe, a log file) every new position is a plain line so that
// the output reads well line by line. Not thread-safe: the caller serialises.
class ConsoleOutput {
 public:
  ConsoleOutput(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  // "Device version: M:V1.15  S:V1.23".
  void Field(const std::string& label, const std::string& text);
  // "Error: Checksum error!"; line breaks in the text become blanks so a box stays one line.
  void Message(const std::string& caption, const std::string& text);
  // A line of the console's own.
  void Note(const std::string& text);
  void Progress(int pos, int low, int high);

 private:
  void Line(const std::string& text);
  // Ends a bar that is being redrawn, so the next line starts on a line of its own.
  void CloseBar();

  std::ostream& out_;
  const bool terminal_;
  bool barOpen_ = false;
};

// The bar drawn on a terminal: "[#####     ]  64/164", `width` cells between the brackets.
std::string FormatProgressBar(int pos, int low, int high, int width);

}  // namespace torva::cli
