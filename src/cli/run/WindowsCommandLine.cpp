#include "cli/run/WindowsCommandLine.h"

namespace torva::cli {
namespace {

constexpr char kNeedsQuotes[] = " \t\n\v\"";

std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(kNeedsQuotes) == std::string::npos) {
    return argument;
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled, and the
    // quote itself escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  // Before the closing quote the backslashes are doubled too.
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

// The program's own name is read up to the next quote with no escapes; no Windows path holds
// a quote.
std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += i == 0 ? "\"" + arguments[i] + "\"" : Quoted(arguments[i]);
  }
  return line;
}

}  // namespace torva::cli
