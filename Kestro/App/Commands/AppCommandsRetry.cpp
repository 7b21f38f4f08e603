// Running a recorded task again from its payload, as a new recorded job.
#include <type_traits>

#include "App/Commands/AppCommands.h"
#include "App/Commands/CommandInputs.h"
#include "Services/Stores/SettingsStore.h"

namespace kestro {

// Starts a fresh job from what a task record kept and answers true only if that job yields a
// result. The payload's type picks the branch: extract, create and test go to their own methods,
// while split and join rebuild a plan and start the job directly, with no sheet. Extracting and
// testing take a password from an open window's listing or from a new one, and creating refuses
// encrypted archives. Extract and create jobs run with default post-actions.
QCoro::Task<bool> AppCommands::retry(TaskRecord record, Window window) {
    const JobCoordinator::OpenFlow open(jobs_);
    if (!record.payload) {
        co_return false;
    }
    // A reference into the by-value record, which lives in the coroutine frame, so the branches
    // can move their part out without copying.
    auto &payload = record.payload->value;
    if (auto *extract = std::get_if<TaskPayload::Extract>(&payload)) {
        auto run = retryExtract(std::move(*extract), window);
        co_return co_await run;
    }
    if (auto *create = std::get_if<TaskPayload::Create>(&payload)) {
        auto run = retryCreate(std::move(*create), window);
        co_return co_await run;
    }
    if (auto *test = std::get_if<TaskPayload::Test>(&payload)) {
        auto run = retryTest(std::move(*test), window);
        co_return co_await run;
    }
    if (auto *split = std::get_if<TaskPayload::Split>(&payload)) {
        // The policy is ask because volumes of the first run may still lie in the output
        // directory.
        auto job = jobs_.split(
            SplitPlan(split->source, split->volumeBytes, split->outputDirectory, OutputConflictPolicy::ask), window);
        co_return (co_await job).has_value();
    }
    // The four checks above leave only Join. A new payload type without its own branch would make
    // std::get throw std::bad_variant_access here.
    const auto &join = std::get<TaskPayload::Join>(payload);
    auto job = jobs_.join(JoinPlan(join.firstPart, join.outputURL, OutputConflictPolicy::ask), window);
    co_return (co_await job).has_value();
}

// Tries three ways in order: an open window's listing, a single pass without a listing, then a new
// listing followed by the extraction.
QCoro::Task<bool> AppCommands::retryExtract(TaskPayload::Extract payload, Window window) {
    const auto source = ArchiveSource::forFile(payload.archive);
    // These options carry no password and serve both the question to jobs_ and the single pass.
    // The path through a listing builds its own set further down.
    ExtractOptions whole{.destination = payload.destination,
                         .conflictPolicy = payload.conflictPolicy,
                         .flattenSingleRoot = payload.flattenSingleRoot,
                         .encodingOverride = payload.encoding};
    // No password is named, so a listing with any password will do, but a recorded encoding must
    // match. If the record has Encoding A and the window shows Encoding B, the window's listing is
    // passed over; with no recorded encoding either is accepted.
    auto listed = heldListing(payload.archive, std::nullopt, payload.encoding);
    if (!listed && jobs_.extractsWithoutListing(source, whole)) {
        // The first job's post-actions already ran or were meant for it alone.
        auto job = jobs_.extractWhole({.source = source,
                                       .options = std::move(whole),
                                       .candidates = encodingCandidates(settings_.settings()),
                                       .window = window,
                                       .after = PostActions{}});
        co_return (co_await job).has_value();
    }
    if (!listed) {
        auto listing = jobs_.list(source, std::nullopt, std::nullopt, encodingCandidates(settings_.settings()), window);
        const auto answer = co_await listing;
        // The answer has two layers: an empty one means the listing was cancelled and ends
        // quietly, while a filled one holds either an error, which is shown first, or the listing.
        if (!answer) {
            co_return false;
        }
        if (const auto *error = std::get_if<ArchiveError>(&*answer)) {
            auto shown = jobs_.presentError(*error, payload.archive, std::nullopt, window);
            co_await shown;
            co_return false;
        }
        listed = std::get<JobCoordinator::Listing>(*answer);
    }
    // A recorded encoding wins over the listing's, so names come out as in the first job. Without
    // one the listing's encoding is used, and the password is whichever opened the listing.
    ExtractOptions options{.destination = payload.destination,
                           .conflictPolicy = payload.conflictPolicy,
                           .flattenSingleRoot = payload.flattenSingleRoot,
                           .password = listed->password,
                           .encodingOverride = payload.encoding.value_or(listed->listing->encoding)};
    // The first job's post-actions already ran or were meant for it alone.
    JobCoordinator::ExtractRequest request{
        .listing = listed->listing, .options = std::move(options), .window = window, .after = PostActions{}};
    auto job = jobs_.extract(std::move(request));
    co_return (co_await job).has_value();
}

QCoro::Task<bool> AppCommands::retryCreate(TaskPayload::Create payload, Window window) {
    // Refers into payload, which must stay alive until the options are built. Moving the inputs
    // out later leaves this part untouched.
    const auto &snapshot = payload.options;
    // The history keeps no password: an encrypted archive cannot be made again without asking, and making it
    // unencrypted would hand the user a different archive than the one they asked for.
    if (snapshot.encryption != EncryptionMethod::none) {
        // The argument of value_or is evaluated even when an output directory is recorded, so the
        // check for empty inputs is needed before front() is called. Without a recorded directory,
        // a first input of /tmp/a/b.txt gives /tmp/a.
        const Url folder = snapshot.outputDirectory.value_or(
            payload.inputs.empty() ? Url::fileUrl("/", true) : payload.inputs.front().deletingLastPathComponent());
        const ArchiveError error = ArchiveError::passwordRequired();
        // No job starts on this path, so the error is stored here before it is shown.
        jobs_.setLastError(error);
        auto shown = jobs_.presentError(error, std::nullopt, folder, window);
        co_await shown;
        co_return false;
    }
    // Copied field by field from the snapshot except existingOutput, which is ask, since the
    // archive of the first run may still be there. The encryption method is none whenever this
    // point is reached.
    CreateOptions options{.format = snapshot.format,
                          .level = snapshot.level,
                          .outputDirectory = snapshot.outputDirectory,
                          .fileName = snapshot.fileName,
                          .excludeMacOSMetadata = snapshot.excludeMacOSMetadata,
                          .forWindows = snapshot.forWindows,
                          .existingOutput = OutputConflictPolicy::ask,
                          .encryption = snapshot.encryption,
                          .encryptFileNames = snapshot.encryptFileNames,
                          .solid = snapshot.solid,
                          .volumeBytes = snapshot.volumeBytes,
                          .threads = snapshot.threads,
                          .advanced = snapshot.advanced,
                          .verifyAfterCreate = snapshot.verifyAfterCreate};
    options.excludePatterns = snapshot.excludePatterns;
    JobCoordinator::CreateRequest request{.inputs = std::move(payload.inputs),
                                          .options = std::move(options),
                                          .window = window,
                                          .summaryOnly = false,
                                          .after = PostActions{}};
    auto job = jobs_.create(std::move(request));
    co_return (co_await job).has_value();
}

// The encodings to try come from the fixed automatic list, not from the settings as in the other
// retries.
QCoro::Task<bool> AppCommands::retryTest(TaskPayload::Test payload, Window window) {
    const std::vector<NameEncoding> candidates(automaticNameEncodings.begin(), automaticNameEncodings.end());
    if (testsInOneRead(payload.archive)) {
        auto job = jobs_.testWhole(ArchiveSource::forFile(payload.archive), candidates, window);
        co_return (co_await job).has_value();
    }
    // Reached when a window holds a listing or when jobs_ needs one, because testsInOneRead is
    // false in both cases. The window's listing spares a second read.
    auto listed = heldListing(payload.archive, std::nullopt);
    if (!listed) {
        auto listing =
            jobs_.list(ArchiveSource::forFile(payload.archive), std::nullopt, std::nullopt, candidates, window);
        const auto answer = co_await listing;
        // A cancelled listing and an ArchiveError both end as false, and this method presents no
        // error itself.
        if (!answer || !std::holds_alternative<JobCoordinator::Listing>(*answer)) {
            co_return false;
        }
        listed = std::get<JobCoordinator::Listing>(*answer);
    }
    // True means the test ran to a result, not that the archive is sound; that is told by isOK()
    // on the result, which is not consulted here.
    auto job = jobs_.test(listed->listing, listed->password, window);
    co_return (co_await job).has_value();
}

} // namespace kestro
