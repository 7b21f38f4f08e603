#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/CreatePlan.h"
#include "KestroCore/ExecutionPlan.h"
#include "KestroCore/ExtractOptions.h"
#include "KestroCore/ExtractPlan.h"
#include "KestroCore/JobResult.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/CreateHooks.h"
#include "KestroEngine/CreateOperation.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/ExtractHooks.h"
#include "KestroEngine/JoinPlan.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/SplitPlan.h"
#include "KestroEngine/TestOperation.h"
#include "KestroEngine/TestResult.h"
#include "KestroEngine/VolumeHooks.h"
#include "KestroEngine/WholeExtraction.h"

namespace kestro {

// The engine's blocking operations as the coordinator's flows call them on a job's thread. Each member may be
// replaced, so the flows can be driven without real archives; `engine()` binds them to the engine.
struct ArchiveOperations {
    std::function<ListResult(const ArchiveSource &, const std::optional<std::string> &password,
                             const std::optional<NameEncoding> &encodingOverride,
                             const std::vector<NameEncoding> &candidates)>
        list;
    std::function<JobResult(const ListResult &, const ExtractPlan &, const std::optional<std::string> &password,
                            const ExtractHooks &, const ExecutionPlan &)>
        extract;
    // Whether `extractWhole` may take the whole of this archive without a listing.
    std::function<bool(const ArchiveSource &, const ExtractOptions &)> extractsWithoutListing;
    // The whole archive in one pass, its plan made from the headers it met; when a name turns out not to be UTF-8,
    // listed after all (its code page chosen among `candidates`) and extracted by that listing.
    std::function<WholeExtraction(const ArchiveSource &, const ExtractOptions &,
                                  const std::vector<NameEncoding> &candidates, const ExtractHooks &,
                                  const ExecutionPlan &)>
        extractWhole;
    // Each creation drives a 7zz driver of its own.
    std::function<JobResult(const CreatePlan &, const CreateHooks &, const ExecutionPlan &)> create;
    std::function<CreateOperation::WorkloadEstimate(const std::vector<Url> &inputs)> estimateWorkload;
    std::function<TestResult(const ListResult &, const std::optional<std::string> &password,
                             const TestOperation::ProgressCallback &, const ExecutionPlan &)>
        test;
    // Whether `testWhole` may take this archive without a listing.
    std::function<bool(const ArchiveSource &)> testsWithoutListing;
    // The whole archive tested in one read, its listing made from the headers it met; when it needs a listing
    // after all (a name that is not UTF-8, a failure the 7zz tool takes over), listed (its code page chosen among
    // `candidates`) and tested by that listing.
    std::function<TestOperation::Whole(const ArchiveSource &, const std::vector<NameEncoding> &candidates,
                                       const TestOperation::ProgressCallback &, const ExecutionPlan &)>
        testWhole;
    std::function<JobResult(const SplitPlan &, const VolumeHooks &)> split;
    std::function<JobResult(const JoinPlan &, const VolumeHooks &)> join;

    // `capacity`, when given, replaces the volume query of every disk-space check.
    static ArchiveOperations engine(DiskSpace::CapacityProvider capacity = {});
};

} // namespace kestro
