#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "suite/MeasuredRun.h"

namespace kestro::bench {

// One program that does the case's work: the engine (through the driver) or a peer tool.
struct Contender {
    std::string name;
    CommandLine command;
    bool isEngine = false;
};

// A goal for the engine in one case: its median wall time at most `maxRatio` times the named peer's, or the
// fastest peer's when no peer is named; and optionally its peak memory at most `maxPeakBytes`.
struct Target {
    std::optional<std::string> peer;
    double maxRatio = 1.0;
    std::optional<std::int64_t> maxPeakBytes;
};

// The same work done by every contender, each run from the same starting state.
struct BenchmarkCase {
    std::string name;
    std::vector<Contender> contenders;
    // Restores the starting state before every run (an empty output folder, the inputs in the page cache); not
    // timed.
    std::function<void()> reset;
    std::optional<Target> target;
};

} // namespace kestro::bench
