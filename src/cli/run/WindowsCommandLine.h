#pragma once

#include <string>
#include <vector>

namespace torva::cli {

// The one command line that CreateProcess takes for an argument vector, quoted so that the
// C runtime's parser gives the started program exactly these arguments back: argument 0 (the
// program) in quotes, each other one as it is when it holds no blank or quote, else in
// quotes with its quotes and the backslashes before them escaped. No argument can end the
// line early, split in two or merge with the next.
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace torva::cli
