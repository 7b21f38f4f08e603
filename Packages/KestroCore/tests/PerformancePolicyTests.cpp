/*
 * Checks how PerformancePolicy turns a requested mode, a hardware profile and a workload into an
 * execution plan. The effective mode is settled first, with low power or serious heat forcing the
 * efficient mode, and the thread count, concurrent jobs, concurrent entries, I/O strategy and
 * rationale text follow from it. The remaining tests cover the pieces around that path: normalised
 * core counts, lowering a plan that already exists, clamping in ExecutionPlan, and the predicates
 * for single-stream zips and threaded formats. Builders for machines and jobs keep the tables
 * short.
 */
#include "KestroCore/PerformancePolicy.h"

#include "KestroCore/L10n.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestro {
namespace {

using Thermal = HardwareProfile::ThermalPressure;
using WorkloadKind = WorkloadProfile::Kind;
using IOStrategy = ExecutionPlan::IOStrategy;
using enum PerformanceMode;

HardwareProfile machine(std::int64_t logical, std::int64_t performance, std::int64_t efficiency, bool lowPower = false,
                        Thermal thermal = Thermal::nominal) {
    // The 64-bit operand is needed because 16 << 30 does not fit a 32-bit int. The value is the
    // same for each machine built here, so no case depends on it.
    return HardwareProfile(logical, performance, efficiency, std::int64_t{16} << 30, lowPower, thermal);
}

// Ten entries and 1 MiB stay far below the sizes at which the automatic mode picks maximum, so
// large jobs are built by hand. Thread support is taken from the policy, which answers false when
// there is no format.
WorkloadProfile job(WorkloadKind kind, std::optional<ArchiveFormat> format = std::nullopt, bool solid = false) {
    return WorkloadProfile{.kind = kind,
                           .entryCount = 10,
                           .totalBytes = 1 << 20,
                           .format = format,
                           .isSolid = solid,
                           .algorithmSupportsThreads = PerformancePolicy::algorithmSupportsThreads(format)};
}

std::string title(PerformanceMode mode) {
    return L10n::string(titleKey(mode));
}

TEST(HardwareProfileValue, NormalisesCountsAndDetectsPressure) {
    // Logical and performance cores are raised to at least 1, and efficiency cores to at least 0.
    const auto degenerate = machine(0, 0, -1);
    EXPECT_EQ(degenerate.logicalCores(), 1);
    EXPECT_EQ(degenerate.performanceCores(), 1);
    EXPECT_EQ(degenerate.efficiencyCores(), 0);
    // Performance cores cannot exceed the logical count: 8 claimed on a machine with 4 becomes 4.
    EXPECT_EQ(machine(4, 8, 0).performanceCores(), 4);

    struct PressureCase {
        bool lowPower;
        Thermal thermal;
        bool underPressure;
    };
    // Either cause is enough: low power at nominal heat, or heat from serious upwards. Fair heat
    // alone does not count.
    for (const auto &[lowPower, thermal, underPressure] :
         {PressureCase{false, Thermal::nominal, false}, PressureCase{false, Thermal::fair, false},
          PressureCase{false, Thermal::serious, true}, PressureCase{false, Thermal::critical, true},
          PressureCase{true, Thermal::nominal, true}}) {
        EXPECT_EQ(machine(8, 8, 0, lowPower, thermal).isUnderPressure(), underPressure)
            << lowPower << " " << static_cast<int>(thermal);
    }

    // A number outside the known range gives no value instead of being clamped to the nearest
    // level.
    EXPECT_EQ(HardwareProfile::thermalPressureFromRawValue(2), Thermal::serious);
    EXPECT_EQ(HardwareProfile::thermalPressureFromRawValue(4), std::nullopt);
    EXPECT_EQ(HardwareProfile::thermalPressureFromRawValue(-1), std::nullopt);
    EXPECT_LT(Thermal::fair, Thermal::serious);
}

TEST(PerformanceModes, KeysAndRawValues) {
    EXPECT_EQ(titleKey(automatic), "perf.mode.auto");
    EXPECT_EQ(footerKey(maximum), "perf.mode.maximum.footer");
    // The stored text is "auto", not the enumerator's name, and the localisation keys use the same
    // short form.
    EXPECT_EQ(nlohmann::json(automatic), "auto");
    EXPECT_EQ(nlohmann::json("balanced").get<PerformanceMode>(), balanced);
    // Pins the order of the modes as well as the full set.
    EXPECT_EQ(allCases<PerformanceMode>(), (std::array{automatic, efficient, balanced, maximum}));
    for (const auto mode : allCases<PerformanceMode>()) {
        EXPECT_TRUE(L10n::hasKey(titleKey(mode))) << titleKey(mode);
        EXPECT_TRUE(L10n::hasKey(footerKey(mode))) << footerKey(mode);
    }
}

TEST(PerformancePolicyModes, AutoFollowsWorkloadSizeAndPressureWins) {
    struct Case {
        std::int64_t entries;
        std::int64_t bytes;
        bool lowPower;
        PerformanceMode expected;
    };
    // Reaching either limit is enough for maximum: 5000 entries, or 268'435'456 bytes (256 MiB).
    // The first case is one below both and stays balanced. The last has enough entries for
    // maximum, but low power wins.
    const Case cases[] = {
        {4999, 268'435'455, false, balanced},
        {5000, 0, false, maximum},
        {0, 268'435'456, false, maximum},
        {5000, 0, true, efficient},
    };
    for (const auto &[entries, bytes, lowPower, expected] : cases) {
        const WorkloadProfile workload{.kind = WorkloadKind::extract, .entryCount = entries, .totalBytes = bytes};
        EXPECT_EQ(PerformancePolicy::effectiveMode(automatic, machine(8, 8, 0, lowPower), workload), expected)
            << entries << " entries, " << bytes << " bytes";
    }
    // An explicit request for maximum gives way to pressure too, not just the automatic choice.
    EXPECT_EQ(
        PerformancePolicy::effectiveMode(maximum, machine(8, 8, 0, false, Thermal::critical), job(WorkloadKind::test)),
        efficient);
}

struct PlanCase {
    std::string_view name;
    PerformanceMode mode;
    HardwareProfile hardware;
    WorkloadProfile workload;
    ExecutionPlan expected;
};

// Maximum takes all logical cores and half as many jobs, held between 1 and 4: 6 cores give 3
// jobs, 16 give 4, and 1 gives 1. Balanced takes the performance cores, so 4 cores with 2 fast
// ones give 2 threads. Efficient takes the efficiency cores, or up to 2 threads when there are
// none, and runs one job with sequential I/O.
TEST(PerformancePolicyPlan, FollowsTheModeTable) {
    const auto zipRead = job(WorkloadKind::extract, ArchiveFormat::zip);
    const auto sevenZipCreate = job(WorkloadKind::create, ArchiveFormat::sevenZip);
    // Expected rationale for reads that are not solid; it names the mode and the number of jobs.
    const auto pipeline = [](PerformanceMode mode, std::int64_t jobs) {
        return L10n::format("perf.rationale.pipeline", {title(mode), jobs});
    };
    // Expected rationale for create jobs, which adds the thread count. The zip create case uses it
    // as well, although algorithmSupportsThreads is false for zip.
    const auto threads = [](PerformanceMode mode, std::int64_t count, std::int64_t jobs) {
        return L10n::format("perf.rationale.threads", {title(mode), count, jobs});
    };
    // Expected when pressure replaced the requested mode. If efficient was asked for in the first
    // place, nothing was overridden and the ordinary pipeline text stays.
    const auto pressure = L10n::format("perf.rationale.pressure", {title(efficient)});
    // The plan arguments are encoder threads, concurrent jobs, concurrent entries, I/O strategy
    // and rationale. Solid archives lower the concurrent entries to 1, because their entries share
    // one compressed stream. Solid reading and testing also leave the thread count unset, while
    // solid creation keeps it: 8 threads, 4 jobs, 1 entry.
    const PlanCase cases[] = {
        {"low power overrides maximum", maximum, machine(10, 6, 4, true), zipRead,
         ExecutionPlan(4, 1, 1, IOStrategy::sequential, pressure)},
        {"serious heat overrides balanced", balanced, machine(8, 8, 0, false, Thermal::serious), zipRead,
         ExecutionPlan(2, 1, 1, IOStrategy::sequential, pressure)},
        {"efficient under pressure explains itself", efficient, machine(8, 8, 0, true), zipRead,
         ExecutionPlan(2, 1, 1, IOStrategy::sequential, pipeline(efficient, 1))},
        {"fair heat is no pressure", maximum, machine(8, 8, 0, false, Thermal::fair), zipRead,
         ExecutionPlan(8, 4, 2, IOStrategy::pipelined, pipeline(maximum, 4))},
        {"efficient, one core", efficient, machine(1, 1, 0), zipRead,
         ExecutionPlan(1, 1, 1, IOStrategy::sequential, pipeline(efficient, 1))},
        {"efficient, eight cores", efficient, machine(8, 8, 0), zipRead,
         ExecutionPlan(2, 1, 1, IOStrategy::sequential, pipeline(efficient, 1))},
        {"efficient uses the efficiency cluster", efficient, machine(10, 6, 4), sevenZipCreate,
         ExecutionPlan(4, 1, 1, IOStrategy::sequential, threads(efficient, 4, 1))},
        {"maximum, 1 core", maximum, machine(1, 1, 0), zipRead,
         ExecutionPlan(1, 1, 2, IOStrategy::pipelined, pipeline(maximum, 1))},
        {"maximum, 2 cores", maximum, machine(2, 2, 0), zipRead,
         ExecutionPlan(2, 1, 2, IOStrategy::pipelined, pipeline(maximum, 1))},
        {"maximum, 6 cores", maximum, machine(6, 6, 0), zipRead,
         ExecutionPlan(6, 3, 2, IOStrategy::pipelined, pipeline(maximum, 3))},
        {"maximum, 16 cores", maximum, machine(16, 8, 8), zipRead,
         ExecutionPlan(16, 4, 2, IOStrategy::pipelined, pipeline(maximum, 4))},
        {"balanced, 3 cores", balanced, machine(3, 3, 0), zipRead,
         ExecutionPlan(3, 1, 2, IOStrategy::pipelined, pipeline(balanced, 1))},
        {"balanced, 4 cores", balanced, machine(4, 2, 2), zipRead,
         ExecutionPlan(2, 2, 2, IOStrategy::pipelined, pipeline(balanced, 2))},
        {"solid read", maximum, machine(8, 8, 0), job(WorkloadKind::extract, ArchiveFormat::sevenZip, true),
         ExecutionPlan(std::nullopt, 4, 1, IOStrategy::pipelined,
                       L10n::format("perf.rationale.solid", {title(maximum)}))},
        {"solid test", balanced, machine(8, 4, 4), job(WorkloadKind::test, ArchiveFormat::rar, true),
         ExecutionPlan(std::nullopt, 2, 1, IOStrategy::pipelined,
                       L10n::format("perf.rationale.solid", {title(balanced)}))},
        {"solid create", maximum, machine(8, 8, 0), job(WorkloadKind::create, ArchiveFormat::sevenZip, true),
         ExecutionPlan(8, 4, 1, IOStrategy::pipelined, threads(maximum, 8, 4))},
        {"zip create counts as threaded", balanced, machine(8, 4, 4), job(WorkloadKind::create, ArchiveFormat::zip),
         ExecutionPlan(4, 2, 2, IOStrategy::pipelined, threads(balanced, 4, 2))},
        {"auto plans a large job as maximum", automatic, machine(8, 8, 0),
         WorkloadProfile{.kind = WorkloadKind::extract, .entryCount = 1, .totalBytes = WorkloadProfile::largeBytes},
         ExecutionPlan(8, 4, 2, IOStrategy::pipelined, pipeline(maximum, 4))},
    };
    // Fields are compared one by one so that a failure shows which part of the plan is off, and
    // the trace adds the name of the case.
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto plan = PerformancePolicy::plan(testCase.mode, testCase.hardware, testCase.workload);
        EXPECT_EQ(plan.encoderThreads(), testCase.expected.encoderThreads());
        EXPECT_EQ(plan.concurrentJobs(), testCase.expected.concurrentJobs());
        EXPECT_EQ(plan.concurrentEntries(), testCase.expected.concurrentEntries());
        EXPECT_EQ(plan.ioStrategy(), testCase.expected.ioStrategy());
        EXPECT_EQ(plan.rationale(), testCase.expected.rationale());
    }
}

TEST(PerformancePolicyPlan, RationaleIsLocalisedText) {
    const auto plan =
        PerformancePolicy::plan(balanced, machine(8, 4, 4), job(WorkloadKind::extract, ArchiveFormat::zip));
    // Compares the finished English sentence, unlike the table above, which builds its texts from
    // keys. Changing the wording or the language in use breaks this line. The 2 is the balanced
    // job count on this 8-core machine.
    EXPECT_EQ(plan.rationale(), "Balanced: reading and writing overlap; jobs at once: 2.");
}

// Without pressure the plan comes back unchanged. Under pressure threads are capped at the
// efficiency cores, so 12 become 4, or at 2 when the machine has none, while jobs and entries drop
// to 1 and I/O becomes sequential.
TEST(PerformancePolicyDowngrade, CapsOnlyUnderPressure) {
    const ExecutionPlan busy(12, 4, 2, IOStrategy::pipelined, "busy");
    EXPECT_EQ(PerformancePolicy::downgrade(busy, machine(12, 8, 4)), busy);

    const auto pressure = L10n::format("perf.rationale.pressure", {title(efficient)});
    EXPECT_EQ(PerformancePolicy::downgrade(busy, machine(12, 8, 4, true)),
              ExecutionPlan(4, 1, 1, IOStrategy::sequential, pressure));
    EXPECT_EQ(PerformancePolicy::downgrade(busy, machine(12, 12, 0, false, Thermal::critical)),
              ExecutionPlan(2, 1, 1, IOStrategy::sequential, pressure));
    // The cap only lowers: a plan with 1 thread stays at 1 although 4 would be allowed.
    EXPECT_EQ(PerformancePolicy::downgrade(ExecutionPlan(1, 4, 2, IOStrategy::pipelined, ""), machine(12, 8, 4, true))
                  .encoderThreads(),
              1);
    // An unset thread count stays unset instead of turning into the cap.
    EXPECT_EQ(PerformancePolicy::downgrade(ExecutionPlan(std::nullopt, 4, 2, IOStrategy::pipelined, ""),
                                           machine(12, 8, 4, true))
                  .encoderThreads(),
              std::nullopt);
}

// Zero and negative concurrency are raised to 1, so a plan still lets at least one job and one
// entry run.
TEST(ExecutionPlanValue, RaisesConcurrencyToOne) {
    const ExecutionPlan plan(std::nullopt, 0, -3, IOStrategy::sequential, "");
    EXPECT_EQ(plan.concurrentJobs(), 1);
    EXPECT_EQ(plan.concurrentEntries(), 1);
}

TEST(PerformancePolicySingleStreamZip, NeedsADeflateZipDominatedByOneFile) {
    constexpr std::int64_t mib = 1 << 20;
    // The largest total makes a share computed as total times 7 overflow 64 bits, and a double
    // cannot tell neighbouring values apart at this size, so these cases demand exact integer
    // arithmetic.
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    struct Case {
        ArchiveFormat format;
        std::optional<CompressionAlgorithm> algorithm;
        std::int64_t total;
        std::int64_t largest;
        bool expected;
    };
    // The archive must be a zip with no algorithm given or a deflate one, hold at least 64 MiB,
    // and have one file making up at least 70 percent. For 64 MiB, 70 percent of 67'108'864 is
    // 46'976'204.8, so 46'976'205 passes and 46'976'204 does not. The last two cases put the same
    // boundary at the top of the 64-bit range.
    const Case cases[] = {
        {ArchiveFormat::zip, std::nullopt, 100 * mib, 70 * mib, true},
        {ArchiveFormat::zip, std::nullopt, 100 * mib, 69 * mib, false},
        {ArchiveFormat::zip, CompressionAlgorithm::deflate64, 100 * mib, 100 * mib, true},
        {ArchiveFormat::zip, CompressionAlgorithm::lzma, 100 * mib, 100 * mib, false},
        {ArchiveFormat::sevenZip, std::nullopt, 100 * mib, 100 * mib, false},
        {ArchiveFormat::zip, std::nullopt, 64 * mib - 1, 64 * mib - 1, false},
        {ArchiveFormat::zip, std::nullopt, 64 * mib, 46'976'205, true},
        {ArchiveFormat::zip, std::nullopt, 64 * mib, 46'976'204, false},
        {ArchiveFormat::zip, std::nullopt, 64 * mib, 0, false},
        {ArchiveFormat::zip, std::nullopt, most, most, true},
        {ArchiveFormat::zip, std::nullopt, most, 6'456'360'425'798'343'065, true},
        {ArchiveFormat::zip, std::nullopt, most, 6'456'360'425'798'343'064, false},
    };
    for (const auto &[format, algorithm, total, largest, expected] : cases) {
        EXPECT_EQ(PerformancePolicy::isSingleStreamZip(format, algorithm, total, largest), expected)
            << rawValue(format) << " total " << total << " largest " << largest;
    }
}

TEST(PerformancePolicyThreads, OnlyThreadedCompressors) {
    // Each format not listed is expected to be false, so a newly added threaded format fails here
    // until it joins the list.
    for (const auto format : allCases<ArchiveFormat>()) {
        const bool threaded = format == ArchiveFormat::sevenZip || format == ArchiveFormat::tarXz ||
                              format == ArchiveFormat::tarZstd || format == ArchiveFormat::xz ||
                              format == ArchiveFormat::zstd;
        EXPECT_EQ(PerformancePolicy::algorithmSupportsThreads(format), threaded) << rawValue(format);
    }
    EXPECT_FALSE(PerformancePolicy::algorithmSupportsThreads(std::nullopt));
}

} // namespace
} // namespace kestro
