/*
 * Holds machine facts with the core counts forced into usable ranges, and derives from them
 * whether work should be held back.
 */
#include "KestroCore/HardwareProfile.h"

#include <algorithm>

namespace kestro {

std::optional<HardwareProfile::ThermalPressure> HardwareProfile::thermalPressureFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > static_cast<int>(ThermalPressure::critical)) {
        return std::nullopt;
    }
    return static_cast<ThermalPressure>(rawValue);
}

HardwareProfile::HardwareProfile(std::int64_t logicalCores, std::int64_t performanceCores, std::int64_t efficiencyCores,
                                 std::int64_t memoryBytes, bool isLowPowerMode, ThermalPressure thermalPressure)
    : logicalCores_(std::max<std::int64_t>(1, logicalCores)),
      performanceCores_(performanceCores <= 0 ? 1 : std::min(performanceCores, logicalCores_)),
      efficiencyCores_(std::max<std::int64_t>(0, efficiencyCores)), memoryBytes_(memoryBytes),
      isLowPowerMode_(isLowPowerMode), thermalPressure_(thermalPressure) {}

bool HardwareProfile::isUnderPressure() const {
    // The comparison relies on the enumerators being ordered by rising severity.
    return isLowPowerMode_ || thermalPressure_ >= ThermalPressure::serious;
}

} // namespace kestro
