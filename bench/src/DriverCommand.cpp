/*
 * Runs one subcommand against the engine and turns its outcome into a JSON report.
 * runDriverCommand looks the name up in a table of functions, binds a job context, times the call
 * and adds the name and duration to the report. The functions build file URLs, plans and hooks
 * from the arguments, call the engine operation and leave the rendering to ResultJson. Testing and
 * extracting first try to read the archive in a single pass and fall back to listing it, because
 * the listing supplies the sizes and entries for the full plan.
 */
#include "DriverCommand.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <unistd.h>

#include "JobBinding.h"
#include "ResultJson.h"
#include "KestroCore/CreatePlanner.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroCore/PerformancePolicy.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/CreateOperation.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JoinOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/PerformanceEngine.h"
#include "KestroEngine/TestOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/SevenZipLocator.h"
#include "KestroEngine/SplitOperation.h"

namespace kestro::bench {

namespace {

// Relative paths are resolved against the current folder, then tidied as text only: in /work,
// "a/../b.zip" becomes /work/b.zip. The file need not exist, and a link named "a" is not followed.
Url fileUrl(const std::string &path, bool isDirectory = false) {
    return Url::fileUrl(std::filesystem::absolute(path).lexically_normal().string(), isDirectory);
}

// Output conflicts go through the policy that asks, answered from the command line.
VolumeHooks volumeHooks(ConflictDecision answer) {
    // The answer is captured by value because the hook is called after this function has returned.
    return VolumeHooks{.progress = {}, .resolveOutputConflict = [answer](const Url &) { return answer; }};
}

// A 7zz driver of the run's own that notes whether the operation reached for the tool, which tells the engine
// that did the work when the result does not.
class ObservedSevenZip {
public:
    // The locator callback holds a pointer to this object, so the object must stay where it is for
    // as long as the driver is used. The flag is raised before the lookup, so it is set even when
    // no tool is found.
    ObservedSevenZip()
        : driver_([this] {
              used_ = true;
              return SevenZipLocator::defaultLocator()();
          }) {}

    SevenZipDriver &driver() { return driver_; }
    // Inferred from the lookup alone, so it means something only once the operation has finished.
    EngineID engineUsed() const { return used_ ? EngineID::sevenZip : EngineID::libarchive; }

private:
    // Atomic so that the callback may run on another thread than the reader of the flag. It also
    // makes the class impossible to copy or move, which keeps the captured pointer valid, and it
    // stands before the driver so that it is initialised first.
    std::atomic<bool> used_ = false;
    SevenZipDriver driver_;
};

// Where the engine would take the plan from in the program: the automatic performance mode.
ExecutionPlan executionPlan(WorkloadProfile::Kind kind, std::int64_t entryCount, std::int64_t totalBytes,
                            std::optional<ArchiveFormat> format, bool isSolid) {
    // Thread support follows from the format; the other figures are the caller's, who passes 0 for
    // what it does not know.
    const WorkloadProfile workload{kind, entryCount, totalBytes, format, isSolid,
                                   PerformancePolicy::algorithmSupportsThreads(format)};
    return PerformanceEngine::shared().plan(PerformanceMode::automatic, workload);
}

ListResult listArchive(const std::string &path, const std::optional<std::string> &password,
                       SevenZipDriver &sevenZip) {
    return ListOperation::run(ArchiveSource::forFile(fileUrl(path)), password, std::nullopt, automaticNameEncodings,
                              sevenZip);
}

DriverOutput list(const DriverArguments &arguments, const std::optional<std::string> &password) {
    const auto source = ArchiveSource::forFile(fileUrl(arguments.operands[0]));
    auto listing = ListOperation::run(source, password, std::nullopt, automaticNameEncodings, SevenZipDriver::shared());
    // Must be made before the listing is moved into the output on the next line.
    auto report = listResultJson(listing);
    return {std::move(report), std::move(listing)};
}

// A single stream of entries is tested in one read; another archive is listed first.
DriverOutput test(const DriverArguments &arguments, const std::optional<std::string> &password) {
    // An empty result means that the archive was not tested in one read, and the listed route
    // below takes over.
    if (auto whole = TestOperation::runUnlisted(ArchiveSource::forFile(fileUrl(arguments.operands[0])), password, {})) {
        return {testResultJson(whole->result), std::nullopt};
    }
    auto &sevenZip = SevenZipDriver::shared();
    const auto listing = listArchive(arguments.operands[0], password, sevenZip);
    // The listing gives the real entry count and unpacked size, on which the choice of plan rests.
    const auto execution = executionPlan(WorkloadProfile::Kind::test, std::ssize(listing.tree.entries()),
                                         listing.tree.totalSize(), listing.format, listing.isSolid());
    return {testResultJson(TestOperation::run(listing.source, listing, password, {}, execution, sevenZip)),
            std::nullopt};
}

ConflictPolicy conflictPolicy(ConflictDecision answer) {
    // DriverArguments::parse refuses cancel, so that case is here for completeness and shares the
    // rename answer, which replaces no existing file.
    switch (answer) {
    case ConflictDecision::overwrite: return ConflictPolicy::overwrite;
    case ConflictDecision::skip: return ConflictPolicy::skip;
    case ConflictDecision::rename:
    case ConflictDecision::cancel: break;
    }
    return ConflictPolicy::rename;
}

// A whole stream archive is extracted in one pass, its plan made from the headers the pass met; nothing when a
// name that is not UTF-8 asks for the listing first.
std::optional<DriverOutput> extractWithoutListing(const ArchiveSource &source, const ExtractOptions &options) {
    std::error_code unknownSize;
    // The error code overload does not throw. On failure its return value is no usable size, so
    // the plan below gets 0 instead.
    const auto archiveBytes = std::filesystem::file_size(source.primaryURL().path(), unknownSize);
    // With no listing yet, the entry count is given as 0 and the size is that of the packed
    // archive, not of its contents. The stream is planned for as solid.
    const auto execution =
        executionPlan(WorkloadProfile::Kind::extract, 0, unknownSize ? 0 : static_cast<std::int64_t>(archiveBytes),
                      source.detectFormat(), true);
    const auto result = ExtractOperation::runUnlisted(source, options, {}, {}, execution);
    if (!result) {
        return std::nullopt;
    }
    auto report = jobResultJson(*result);
    // The operation may leave the engine unnamed; the report then says libarchive.
    report["engine"] = result->engine.value_or(EngineID::libarchive);
    return DriverOutput{std::move(report), std::nullopt};
}

DriverOutput extract(const DriverArguments &arguments, const std::optional<std::string> &password) {
    ExtractOptions options{.destination = ExtractDestination::custom(fileUrl(arguments.operands[1], true)),
                           .conflictPolicy = conflictPolicy(arguments.conflict)};
    options.password = password;
    const auto source = ArchiveSource::forFile(fileUrl(arguments.operands[0]));
    // Two chances to fall through to the listing: the check can rule the single pass out
    // beforehand, and the pass itself can come back empty.
    if (ExtractOperation::extractsWithoutListing(source, options)) {
        if (auto output = extractWithoutListing(source, options)) {
            return std::move(*output);
        }
    }
    auto &sevenZip = SevenZipDriver::shared();
    const auto listing = listArchive(arguments.operands[0], password, sevenZip);
    // From here on the listing's own source is used rather than the one opened above, so that
    // plan, entries and extraction all refer to the same archive.
    const auto plan = ExtractPlanner::plan(listing.source.primaryURL(), listing.tree, options, EntrySelection::all());
    const auto execution = executionPlan(WorkloadProfile::Kind::extract, plan.entryCount, plan.estimatedBytes,
                                         listing.format, listing.isSolid());
    const auto result =
        ExtractOperation::run(listing.source, listing, plan, password, {}, {}, execution, sevenZip);
    auto report = jobResultJson(result);
    report["engine"] = result.engine.value_or(EngineID::libarchive);
    return {std::move(report), std::nullopt};
}

DriverOutput create(const DriverArguments &arguments, const std::optional<std::string> &password) {
    // Made absolute before it is split, since a bare "out.zip" has an empty parent path. In /work
    // it gives the folder /work and the name out.zip.
    const std::filesystem::path output = std::filesystem::absolute(arguments.operands[0]);
    std::vector<Url> inputs;
    for (auto input = arguments.operands.begin() + 1; input != arguments.operands.end(); ++input) {
        // A path that does not exist counts as no directory here and goes on as a plain file URL.
        inputs.push_back(fileUrl(*input, std::filesystem::is_directory(*input)));
    }
    CreateOptions options;
    options.format = arguments.format;
    options.level = arguments.level;
    options.outputDirectory = fileUrl(output.parent_path().string(), true);
    options.fileName = output.filename().string();
    options.encryption = arguments.encryption;
    options.password = password;
    options.volumeBytes = arguments.volumeBytes;
    options.threads = arguments.threads;
    // Operand 0 is the output, so a sole input is operand 1.
    const bool singleInputIsDirectory =
        inputs.size() == 1 && std::filesystem::is_directory(arguments.operands[1]);
    const auto plan = CreatePlanner::plan(inputs, options, singleInputIsDirectory);

    // The same look at the inputs that the program takes before it queues a create job.
    const auto estimate = CreateOperation::estimateWorkload(inputs, WorkloadProfile::largeBytes,
                                                            WorkloadProfile::manyEntries);
    // Counts at least one entry for each input, even where the estimate found fewer: three inputs
    // with an estimate of 0 are planned as 3.
    const auto execution =
        executionPlan(WorkloadProfile::Kind::create, std::max<std::int64_t>(estimate.entryCount, std::ssize(inputs)),
                      estimate.totalBytes, options.format, false);
    // A driver of its own instead of the shared one, so that the flag speaks for this run alone.
    ObservedSevenZip sevenZip;
    CreateHooks hooks{.progress = {}, .resolveOutputConflict = [answer = arguments.conflict](const Url &) {
                          return answer;
                      }};
    auto report = jobResultJson(CreateOperation::run(plan, hooks, {}, execution, sevenZip.driver()));
    // Has to follow the run, because the flag is raised while the operation works.
    report["engine"] = sevenZip.engineUsed();
    return {std::move(report), std::nullopt};
}

// Parsing the command line checked only the number of operands, so a bad BYTES value surfaces
// here, still as a UsageError. The unnamed password parameter is there to fit the Operation
// signature.
DriverOutput split(const DriverArguments &arguments, const std::optional<std::string> &) {
    const SplitPlan plan(fileUrl(arguments.operands[0]), parsePositiveCount(arguments.operands[1], "BYTES"),
                         fileUrl(arguments.operands[2], true), OutputConflictPolicy::ask);
    return {jobResultJson(SplitOperation::run(plan, volumeHooks(arguments.conflict))), std::nullopt};
}

DriverOutput join(const DriverArguments &arguments, const std::optional<std::string> &) {
    const Url firstPart = fileUrl(arguments.operands[0]);
    // The joined file takes the name the operation would give it beside the parts, inside OUTDIR.
    const std::string joinedName = JoinPlan(firstPart, std::nullopt, OutputConflictPolicy::ask).outputURL.lastPathComponent();
    // The plan above exists only to learn the name. If that is "data.zip" and OUTDIR is "out", the
    // real plan below writes out/data.zip, made absolute by fileUrl.
    const Url output = fileUrl((std::filesystem::path(arguments.operands[1]) / joinedName).string());
    const JoinPlan plan(firstPart, output, OutputConflictPolicy::ask);
    return {jobResultJson(JoinOperation::run(plan, volumeHooks(arguments.conflict))), std::nullopt};
}

using Operation = std::function<DriverOutput(const DriverArguments &, const std::optional<std::string> &)>;

// The names must agree with operationArity in DriverArguments.cpp: a command found only there
// parses and is then refused by runDriverCommand, and one found only here is refused by the
// parser.
const std::map<std::string, Operation, std::less<>> operations{
    {"list", list},
    {"extract", extract},
    {"test", test},
    {"create", create},
    {"split", split},
    {"join", join},
};

} // namespace

DriverOutput runDriverCommand(const DriverArguments &arguments, const std::optional<std::string> &password) {
    const auto operation = operations.find(arguments.command);
    if (operation == operations.end()) {
        throw UsageError("the engine has no " + arguments.command + " operation in this build");
    }
    // Never used by name, but it must live until the operation returns: its lifetime is what keeps
    // the job context and its stop token bound.
    const JobBinding job;
    const auto started = std::chrono::steady_clock::now();
    // An exception passes straight through, so a run that fails as a whole gets neither a report
    // nor a duration here. The time covers listing and planning as well as the engine's work.
    DriverOutput output = operation->second(arguments, password);
    output.report["operation"] = arguments.command;
    output.report["duration"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return output;
}

bool driverOffers(std::string_view command) {
    return operations.contains(command);
}

void pointEngineAtSystemSevenZip() {
    const auto key = std::string(SevenZipLocator::overrideEnvironmentKey);
    // A variable that is set but empty still counts as set. The second test stops the search when
    // the locator already finds a tool without help.
    if (std::getenv(key.c_str()) != nullptr ||
        std::holds_alternative<std::filesystem::path>(SevenZipLocator::defaultLocator()())) {
        return;
    }
    const char *searchPath = std::getenv("PATH");
    // A view into the environment's own text, so it must not be read after setenv; the function
    // returns right after that call.
    std::string_view folders = searchPath ? searchPath : "/usr/bin";
    while (!folders.empty()) {
        // Without a further colon this is npos, and substr then takes all that remains as the last
        // folder. For "/opt/bin:/usr/bin" the loop tries /opt/bin/7zz, then /usr/bin/7zz, and the
        // first executable one wins.
        const auto end = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / "7zz";
        if (::access(candidate.c_str(), X_OK) == 0) {
            ::setenv(key.c_str(), candidate.c_str(), 0);
            return;
        }
        // The npos case needs its own branch: npos + 1 wraps to 0, which would hand back the same
        // text and loop forever.
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
    }
}

} // namespace kestro::bench
