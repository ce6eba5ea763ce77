#pragma once

namespace torva::cli {

// Whether standard output is a terminal a person watches, rather than a pipe or a file.
// One file per system (linux/, windows/).
bool StandardOutputIsTerminal();

}  // namespace torva::cli
