#pragma once

#include <string_view>

#include "cli/run/RunEvents.h"

namespace torva::cli {

// Reads one line that a torva-update --json wrote and tells `reporter` the event it holds,
// as the child's own reporter was told it: --all hears its children this way and never
// parses their prose. "start" is taken and tells nothing. False for a line that is not an
// event of a known kind with the members it must have; the reporter is then told nothing.
bool DecodeChildEvent(std::string_view line, RunReporter& reporter);

}  // namespace torva::cli
