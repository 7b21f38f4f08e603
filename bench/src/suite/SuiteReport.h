#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

#include "suite/BenchmarkCase.h"

namespace kestro::bench {

// Every run of one contender in one case.
struct ContenderSamples {
    std::string name;
    bool isEngine = false;
    std::vector<Measurement> runs;

    // Medians over the successful runs; zero when none succeeded.
    double medianSeconds() const;
    std::int64_t medianPeakBytes() const;
    int failedRuns() const;
};

struct CaseSamples {
    std::string name;
    std::optional<Target> target;
    std::vector<ContenderSamples> contenders;
};

// The machine the suite ran on, as shown above the table.
std::string machineDescription();

// The plain-text table: one line per contender with median seconds, median peak memory, the engine's time as a
// ratio to that contender, and each case's target with whether the engine met it.
std::string suiteTable(const std::vector<CaseSamples> &cases);
nlohmann::json suiteJson(const std::vector<CaseSamples> &cases);

} // namespace kestro::bench
