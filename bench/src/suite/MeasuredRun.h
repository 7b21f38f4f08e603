#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestro::bench {

// One program run as the benchmark starts it: arguments (the program first, looked up on PATH), the folder it runs
// in and where its output goes. Standard input is /dev/null.
struct CommandLine {
    std::vector<std::string> arguments;
    std::filesystem::path workingDirectory;
    std::filesystem::path standardOutput = "/dev/null";
    std::filesystem::path standardError = "/dev/null";
};

// What one run cost: wall time from start to reaping, and the peak resident memory of the process and the
// children it waited for, as wait4 reports it.
struct Measurement {
    double seconds = 0;
    std::int64_t peakBytes = 0;
    // The exit code, or 128 plus the signal that ended it; 127 when it could not be started.
    int exitStatus = 0;

    bool succeeded() const { return exitStatus == 0; }
};

Measurement runMeasured(const CommandLine &command);

// Runs `body` in a fork of this process, as the command would run but without starting its program again: the
// child's exit status is what `body` returns. A job of the program starts in a program that is already running,
// so the engine is measured this way; this process must hold no other thread. Throws `std::logic_error` if it does.
Measurement runMeasuredInFork(const CommandLine &command, const std::function<int()> &body);

} // namespace kestro::bench
