/*
 * Checks how sampleHardware turns kernel files and system counts into a HardwareProfile. Most
 * tests fill a FakeSystemProbe with /sys contents, so their results do not depend on the machine
 * that runs them. The last one goes through PerformanceEngine and compares the profile with what
 * the real system reports.
 */
#include "Performance/HardwareSampling.h"

#include "FakeSystemProbe.h"
#include "KestroEngine/PerformanceEngine.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kestro {
namespace {

// The shifted operand is 64 bits wide, since 16 * 2^30 = 17179869184 does not fit a 32-bit int.
constexpr std::int64_t gibibytes16 = std::int64_t{16} << 30;

// Values are assigned to cpu0, cpu1 and so on by position, independently of the online list.
// Passing three values with "0-3" online therefore leaves cpu3 without a capacity file, which is
// how the "a missing capacity" case arises.
std::map<std::string, std::string> capacities(std::string online, const std::vector<std::string> &values) {
    std::map<std::string, std::string> files{{"/sys/devices/system/cpu/online", std::move(online)}};
    for (std::size_t cpu = 0; cpu < values.size(); ++cpu) {
        files["/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpu_capacity"] = values[cpu];
    }
    return files;
}

TEST(HardwareSampling, FindsClustersWhereTheKernelShowsThemAndFallsBackOtherwise) {
    struct Case {
        const char *name;
        std::int64_t processors;
        std::map<std::string, std::string> files;
        std::int64_t performance;
        std::int64_t efficiency;
    };
    // With capacities 446 x 4, 871 x 3 and 1024 x 1, the expected split is 4 and 4: the lowest
    // tier alone counts as efficiency cores, and both higher tiers as performance cores.
    const std::vector<Case> cases{
        {"no cluster information", 8, {}, 8, 0},
        {"hybrid core lists",
         20,
         {{"/sys/devices/cpu_core/cpus", "0-11\n"}, {"/sys/devices/cpu_atom/cpus", "12-19\n"}},
         12,
         8},
        {"performance list without efficiency list", 8, {{"/sys/devices/cpu_core/cpus", "0-7\n"}}, 8, 0},
        {"performance list longer than the active processors", 4, {{"/sys/devices/cpu_core/cpus", "0-7\n"}}, 4, 0},
        {"malformed performance list", 8, {{"/sys/devices/cpu_core/cpus", "0-x\n"}}, 8, 0},
        {"three capacity tiers", 8,
         capacities("0-7\n", {"446\n", "446\n", "446\n", "446\n", "871\n", "871\n", "871\n", "1024\n"}), 4, 4},
        {"equal capacities", 4, capacities("0-3\n", {"1024\n", "1024\n", "1024\n", "1024\n"}), 4, 0},
        {"a missing capacity", 4, capacities("0-3\n", {"1024\n", "512\n", "512\n"}), 4, 0},
        {"no active processor reported", -1, {}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystemProbe probe;
        probe.processors = c.processors;
        probe.memoryBytes = gibibytes16;
        probe.files = c.files;
        const HardwareProfile profile = sampleHardware(probe);
        // A count of -1 must still give one logical core.
        EXPECT_EQ(profile.logicalCores(), std::max<std::int64_t>(1, c.processors));
        EXPECT_EQ(profile.performanceCores(), c.performance);
        EXPECT_EQ(profile.efficiencyCores(), c.efficiency);
        EXPECT_EQ(profile.memoryBytes(), gibibytes16);
        EXPECT_EQ(profile.thermalPressure(), HardwareProfile::ThermalPressure::nominal);
    }
}

TEST(HardwareSampling, ReportsLowPowerModeOnlyForTheLowPowerPlatformProfile) {
    // The last value shares the prefix "low-power", so a prefix match would fail here; the newline
    // at the end must not prevent a match.
    for (const auto &[profile, lowPower] : std::vector<std::pair<std::string, bool>>{
             {"low-power\n", true}, {"balanced\n", false}, {"low-power-ish\n", false}}) {
        SCOPED_TRACE(profile);
        FakeSystemProbe probe;
        probe.files["/sys/firmware/acpi/platform_profile"] = profile;
        EXPECT_EQ(sampleHardware(probe).isLowPowerMode(), lowPower);
    }
    EXPECT_FALSE(sampleHardware(FakeSystemProbe{}).isLowPowerMode());
}

TEST(HardwareSampling, SystemSamplerDescribesThisMachine) {
    const HardwareProfile profile = PerformanceEngine::sampleHardware();
    // sysconf returns -1 on failure, hence the same lower bound of one.
    EXPECT_EQ(profile.logicalCores(), std::max<long>(1, sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_LE(profile.performanceCores(), profile.logicalCores());
    EXPECT_GT(profile.memoryBytes(), 0);
}

} // namespace
} // namespace kestro
