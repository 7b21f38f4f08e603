/*
 * Builds a hardware profile from what the probe reads. Core clusters come from the hybrid lists or
 * else from the processors' capacities, and a source that cannot be read or parsed gives empty
 * counts, not an error. The sampling at the end turns these optional counts into plain numbers,
 * with at least one logical and one performance core.
 */
#include "Performance/HardwareSampling.h"

#include "Performance/KernelText.h"

#include <algorithm>
#include <map>

namespace kestro {
namespace {

struct Clusters {
    std::optional<std::int64_t> performance;
    std::optional<std::int64_t> efficiency;
};

std::optional<std::int64_t> listedProcessorCount(const SystemProbe &probe, const std::string &path) {
    const auto text = probe.readFile(path);
    const auto processors = text ? KernelText::processorList(*text) : std::nullopt;
    if (!processors) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(processors->size());
}

// Hybrid Intel processors show each core type as its own PMU device.
Clusters hybridCoreClusters(const SystemProbe &probe) {
    return {listedProcessorCount(probe, "/sys/devices/cpu_core/cpus"),
            listedProcessorCount(probe, "/sys/devices/cpu_atom/cpus")};
}

// Heterogeneous ARM systems give each processor a relative capacity: the least capable ones form the efficiency
// cluster, every other one counts as a performance core. Equal capacities mean there are no clusters.
Clusters capacityClusters(const SystemProbe &probe) {
    const auto online = probe.readFile("/sys/devices/system/cpu/online");
    const auto processors = online ? KernelText::processorList(*online) : std::nullopt;
    if (!processors || processors->empty()) {
        return {};
    }
    std::map<std::uint64_t, std::int64_t> processorsByCapacity;
    for (const std::uint64_t processor : *processors) {
        const auto text = probe.readFile("/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/cpu_capacity");
        const auto fields = text ? KernelText::fields(*text) : std::vector<std::string_view>{};
        const auto capacity = fields.size() == 1 ? KernelText::unsignedNumber(fields.front()) : std::nullopt;
        // One processor without a readable capacity discards the whole split: the subtraction
        // below would otherwise count it as a performance core.
        if (!capacity) {
            return {};
        }
        ++processorsByCapacity[*capacity];
    }
    if (processorsByCapacity.size() < 2) {
        return {};
    }
    // The map is sorted by capacity, so its first entry is the least capable group. Four
    // processors at 250, three at 800 and one at 1024 give 4 efficiency and 8 - 4 = 4 performance
    // cores.
    const std::int64_t efficiency = processorsByCapacity.begin()->second;
    return {static_cast<std::int64_t>(processors->size()) - efficiency, efficiency};
}

Clusters readClusters(const SystemProbe &probe) {
    // The performance list alone decides; an efficiency count without it is dropped.
    if (const Clusters hybrid = hybridCoreClusters(probe); hybrid.performance) {
        return hybrid;
    }
    return capacityClusters(probe);
}

bool isLowPowerProfile(const SystemProbe &probe) {
    const auto profile = probe.readFile("/sys/firmware/acpi/platform_profile");
    // Comparing fields ignores the line feed after the word; an unreadable file counts as no
    // low-power profile.
    return profile && KernelText::fields(*profile) == std::vector<std::string_view>{"low-power"};
}

} // namespace

HardwareProfile sampleHardware(const SystemProbe &probe) {
    const std::int64_t active = probe.onlineProcessors();
    const std::int64_t logicalCores = std::max<std::int64_t>(1, active);
    const Clusters clusters = readClusters(probe);
    // A cluster count is capped at the logical cores: 8 listed with 4 active gives 4.
    const std::int64_t performanceCores =
        std::max<std::int64_t>(1, clusters.performance ? std::min(logicalCores, *clusters.performance) : active);
    const std::int64_t efficiencyCores = clusters.efficiency.value_or(0) >= 1 ? *clusters.efficiency : 0;
    return HardwareProfile(logicalCores, performanceCores, efficiencyCores, probe.physicalMemoryBytes(),
                           isLowPowerProfile(probe), HardwareProfile::ThermalPressure::nominal);
}

} // namespace kestro
