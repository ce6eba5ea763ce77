/*
 * Tells whether standard output is a terminal, by asking isatty.
 */
#include "cli/Terminal.h"

#include <unistd.h>

namespace torva::cli {

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace torva::cli
