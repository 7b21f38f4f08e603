#pragma once

#include <cstdint>
#include <optional>

namespace kestro {

// A snapshot of the machine that a performance plan is made for.
class HardwareProfile {
public:
    // Ordered from cool to hot.
    enum class ThermalPressure { nominal = 0, fair = 1, serious = 2, critical = 3 };

    // No value for a raw value outside 0...3.
    static std::optional<ThermalPressure> thermalPressureFromRawValue(int rawValue);

    // Counts are normalised: at least one logical core, performance cores between 1 and the logical cores, no
    // negative efficiency cores.
    HardwareProfile(std::int64_t logicalCores, std::int64_t performanceCores, std::int64_t efficiencyCores,
                    std::int64_t memoryBytes, bool isLowPowerMode, ThermalPressure thermalPressure);

    std::int64_t logicalCores() const { return logicalCores_; }
    std::int64_t performanceCores() const { return performanceCores_; }
    // Zero on a machine without an efficiency cluster.
    std::int64_t efficiencyCores() const { return efficiencyCores_; }
    std::int64_t memoryBytes() const { return memoryBytes_; }
    bool isLowPowerMode() const { return isLowPowerMode_; }
    ThermalPressure thermalPressure() const { return thermalPressure_; }

    // Low-power mode, or a serious or critical thermal state.
    bool isUnderPressure() const;

    friend bool operator==(const HardwareProfile &, const HardwareProfile &) = default;

private:
    std::int64_t logicalCores_;
    std::int64_t performanceCores_;
    std::int64_t efficiencyCores_;
    std::int64_t memoryBytes_;
    bool isLowPowerMode_;
    ThermalPressure thermalPressure_;
};

} // namespace kestro
