#pragma once

#include <span>
#include <string>

namespace kestro::bench {

// Runs one driver command line (without the program name) to its end: reads the password when asked, prints the
// report to standard output and returns the exit status, 2 for a command line that names nothing to run.
int runDriver(std::span<const std::string> arguments);

} // namespace kestro::bench
