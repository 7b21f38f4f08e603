/*
 * Averages the loads of the single cores into one figure, 0 when there are none.
 */
#include "KestroEngine/CPULoadSample.h"

#include <numeric>

namespace kestro {

double CPULoadSample::systemAverage() const {
    if (perCore.empty()) {
        return 0;
    }
    return std::accumulate(perCore.begin(), perCore.end(), 0.0) / static_cast<double>(perCore.size());
}

} // namespace kestro
