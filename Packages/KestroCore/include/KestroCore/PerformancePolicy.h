#pragma once

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionAlgorithm.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/HardwareProfile.h"
#include "KestroCore/PerformanceMode.h"
#include "KestroCore/WorkloadProfile.h"

#include <cstdint>
#include <optional>

// The rules that decide how much parallelism a job may use; pure functions of plain values.
namespace kestro::PerformancePolicy {

// A zip smaller than this never gets the single-stream hint.
inline constexpr std::int64_t singleStreamHintBytes = 67'108'864;

// The mode that applies: `efficient` under pressure, otherwise the chosen one; `automatic` becomes `maximum` for
// a large workload and `balanced` for the rest. Never `automatic`.
PerformanceMode effectiveMode(PerformanceMode mode, const HardwareProfile &hardware, const WorkloadProfile &workload);

ExecutionPlan plan(PerformanceMode mode, const HardwareProfile &hardware, const WorkloadProfile &workload);

// Scales a plan back to the efficient mode's limits while the machine is under pressure; otherwise unchanged.
ExecutionPlan downgrade(const ExecutionPlan &plan, const HardwareProfile &hardware);

// A zip with a deflate method whose largest file holds at least 70 % of the bytes: one stream does nearly all
// the work, so extra threads cannot help.
bool isSingleStreamZip(ArchiveFormat format, std::optional<CompressionAlgorithm> algorithm, std::int64_t totalBytes,
                       std::int64_t largestBytes);

bool algorithmSupportsThreads(std::optional<ArchiveFormat> format);

} // namespace kestro::PerformancePolicy
