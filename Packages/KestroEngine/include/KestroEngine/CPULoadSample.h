#pragma once

#include "KestroSupport/Date.h"

#include <cstddef>
#include <vector>

namespace kestro {

// How busy the processors were during one interval.
struct CPULoadSample {
    // Per core, the share of the interval it was busy, 0...1.
    std::vector<double> perCore;
    // Cores' worth of processor time used by the program and its children, 0 to max(1, core count).
    double appCores = 0;
    // The end of the interval.
    Date timestamp{};

    std::size_t coreCount() const { return perCore.size(); }
    // The mean of `perCore`; 0 without cores.
    double systemAverage() const;

    friend bool operator==(const CPULoadSample &, const CPULoadSample &) = default;
};

} // namespace kestro
