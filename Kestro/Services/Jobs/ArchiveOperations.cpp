/*
 * Binds each member of ArchiveOperations to a blocking call of the engine. Most of the functions
 * only forward their arguments, adding the capacity provider where disk space is checked and a 7zz
 * driver where one is needed. The two that take a whole archive first try a single pass without a
 * listing, and when that yields nothing they list the archive and run the ordinary operation on
 * the listing.
 */
#include "Services/Jobs/ArchiveOperations.h"

#include "KestroCore/ExtractPlanner.h"
#include "KestroCore/WorkloadProfile.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JoinOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/SplitOperation.h"

namespace kestro {

ArchiveOperations ArchiveOperations::engine(DiskSpace::CapacityProvider capacity) {
    ArchiveOperations operations;
    // Listing and testing share the process-wide 7zz driver.
    operations.list = [](const ArchiveSource &source, const std::optional<std::string> &password,
                         const std::optional<NameEncoding> &encodingOverride,
                         const std::vector<NameEncoding> &candidates) {
        return ListOperation::run(source, password, encodingOverride, candidates, SevenZipDriver::shared());
    };
    // `capacity` is captured by value here and below, because the returned functions outlive this
    // call.
    operations.extract = [capacity](const ListResult &listing, const ExtractPlan &plan,
                                    const std::optional<std::string> &password, const ExtractHooks &hooks,
                                    const ExecutionPlan &execution) {
        // The source is taken from the listing, so the extraction reads the same source the
        // listing describes.
        return ExtractOperation::run(listing.source, listing, plan, password, hooks, capacity, execution,
                                     SevenZipDriver::shared());
    };
    operations.extractsWithoutListing = [](const ArchiveSource &source, const ExtractOptions &options) {
        return ExtractOperation::extractsWithoutListing(source, options);
    };
    operations.extractWhole = [capacity](const ArchiveSource &source, const ExtractOptions &options,
                                         const std::vector<NameEncoding> &candidates, const ExtractHooks &hooks,
                                         const ExecutionPlan &execution) {
        // An empty result means that the single pass could not do the job and a listing is needed.
        // The hooks and the execution plan are handed on unchanged to the second attempt.
        if (auto whole = ExtractOperation::runUnlistedWhole(source, options, hooks, capacity, execution)) {
            // Moving hands over the listing, the plan and the result without copying them.
            return std::move(*whole);
        }
        auto &sevenZip = SevenZipDriver::shared();
        // A code page the user chose holds for the listing too.
        auto listing = ListOperation::run(source, options.password, options.encodingOverride, candidates, sevenZip);
        // The plan needs the tree of the listing, so it can be made only now. Selecting all
        // entries keeps the meaning of a whole extraction.
        auto plan = ExtractPlanner::plan(source.primaryURL(), listing.tree, options, EntrySelection::all());
        auto result = ExtractOperation::run(listing.source, listing, plan, options.password, hooks, capacity, execution,
                                            sevenZip);
        // Listing and plan may be moved only here, after the run that reads them has returned.
        return WholeExtraction{std::move(listing), std::move(plan), std::move(result)};
    };
    operations.create = [capacity](const CreatePlan &plan, const CreateHooks &hooks, const ExecutionPlan &execution) {
        // The driver lives on the stack for this one call, so creations running at the same time
        // don't share it with each other or with listing and testing.
        SevenZipDriver driver;
        return CreateOperation::run(plan, hooks, capacity, execution, driver);
    };
    operations.estimateWorkload = [](const std::vector<Url> &inputs) {
        // The walk stops at the sizes from which a workload counts as large.
        return CreateOperation::estimateWorkload(inputs, WorkloadProfile::largeBytes, WorkloadProfile::manyEntries);
    };
    operations.test = [](const ListResult &listing, const std::optional<std::string> &password,
                         const TestOperation::ProgressCallback &progress, const ExecutionPlan &execution) {
        return TestOperation::run(listing.source, listing, password, progress, execution, SevenZipDriver::shared());
    };
    operations.testsWithoutListing = [](const ArchiveSource &source) {
        return TestOperation::testsWithoutListing(source);
    };
    operations.testWhole = [](const ArchiveSource &source, const std::vector<NameEncoding> &candidates,
                              const TestOperation::ProgressCallback &progress, const ExecutionPlan &execution) {
        // No password is passed in either attempt, as this function has no parameter for one.
        if (auto whole = TestOperation::runUnlisted(source, std::nullopt, progress)) {
            return std::move(*whole);
        }
        auto &sevenZip = SevenZipDriver::shared();
        // The second empty value is the encoding override: the user chose no code page here, so it
        // has to be found among `candidates`.
        auto listing = ListOperation::run(source, std::nullopt, std::nullopt, candidates, sevenZip);
        auto result = TestOperation::run(listing.source, listing, std::nullopt, progress, execution, sevenZip);
        return TestOperation::Whole{std::move(listing), std::move(result)};
    };
    // Splitting and joining get neither a 7zz driver nor an execution plan, only their plan, the
    // hooks and the capacity provider.
    operations.split = [capacity](const SplitPlan &plan, const VolumeHooks &hooks) {
        return SplitOperation::run(plan, hooks, capacity);
    };
    operations.join = [capacity](const JoinPlan &plan, const VolumeHooks &hooks) {
        return JoinOperation::run(plan, hooks, capacity);
    };
    return operations;
}

} // namespace kestro
