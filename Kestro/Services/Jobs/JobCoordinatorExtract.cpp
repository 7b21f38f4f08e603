// The extraction flow: each attempt is a job of its own, all of them one task; wrong and missing passwords, a busy
// file and an unsupported method lead to further attempts within one call. Ends with a toast, the result report or
// the alert.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "KestroCore/ExtractPlanner.h"
#include "KestroCore/PerformancePolicy.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroSupport/Date.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Services/Jobs/ResultReportKind.h"

namespace kestro {
namespace {

template <typename Case> bool isCase(const ArchiveError &error) {
    return std::holds_alternative<Case>(error.payload());
}

std::int64_t largestEntry(const ListResult &listing) {
    std::int64_t largest = 0;
    for (const auto &entry : listing.tree.entries()) {
        largest = std::max(largest, entry.size);
    }
    return largest;
}

// The top folder that holds every retried entry, when the first run moved it in under a new name because one of its
// name was there already. Only where the first run flattened nothing: the entries' top folder is then the one moved.
std::optional<EntryRename> keptTopFolder(const std::set<std::string> &names, const ExtractPlan &plan,
                                         const JobResult &result) {
    if (plan.flattenedRoot || names.empty()) {
        return std::nullopt;
    }
    const std::string top = names.begin()->substr(0, names.begin()->find('/'));
    const bool allInside = std::ranges::all_of(
        names, [&](const std::string &name) { return name.size() > top.size() && name.starts_with(top + "/"); });
    if (!allInside) {
        return std::nullopt;
    }
    const auto kept = std::ranges::find(result.renamed, top, &EntryRename::from);
    return kept == result.renamed.end() ? std::nullopt : std::optional(*kept);
}

// Whether an encrypted file is among the entries asked for (a folder asked for brings its contents).
bool needsPassword(const ListResult &listing, const EntrySelection &selection) {
    const auto chosen = ExtractPlanner::expand(selection, listing.tree);
    return std::ranges::any_of(listing.tree.entries(), [&](const ArchiveEntry &entry) {
        return entry.isEncrypted && !entry.isDirectory && chosen.contains(entry.index);
    });
}

} // namespace

QCoro::Task<std::optional<JobQueue::Result>>
JobCoordinator::runExtractAttempt(const ExtractRequest &request, const ExtractPlan &plan, ConflictAsk ask) {
    const ListResult &listing = *request.listing;
    const auto name = listing.source.fileName();
    const auto makeWork = [&](const Uuid &id, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
        const WorkloadProfile profile{.kind = WorkloadProfile::Kind::extract,
                                      .entryCount = plan.entryCount,
                                      .totalBytes = plan.estimatedBytes,
                                      .format = listing.format,
                                      .isSolid = listing.isSolid(),
                                      .algorithmSupportsThreads =
                                          PerformancePolicy::algorithmSupportsThreads(listing.format)};
        const ExecutionPlan execution = co_await planJob(profile);
        ExtractHooks hooks{std::move(progress), waitingResolver(id, ask), waitingDeletionConsent(id, request.window)};
        const bool wholeArchive = request.selection.isAll() && !request.flattenedRoot;
        co_return [extract = operations.extract, list = operations.list, shared = request.listing, plan,
                   options = request.options, wholeArchive, hooks = std::move(hooks), execution] {
            // The listing holds only while the file is the one it was made of, which a job reads later: a whole
            // archive changed since is listed anew, in the code page asked for, and extracted by that listing. A
            // selection of entries stands or falls with them: each is held to its listed name, kind and size.
            if (wholeArchive && shared->fileChanged()) {
                const std::vector<NameEncoding> candidates(automaticNameEncodings.begin(),
                                                           automaticNameEncodings.end());
                auto listing = list(shared->source, options.password, options.encodingOverride, candidates);
                auto replanned =
                    ExtractPlanner::plan(listing.source.primaryURL(), listing.tree, options, EntrySelection::all());
                auto result = extract(listing, replanned, options.password, hooks, execution);
                return JobOutcome::extractedWhole({std::move(listing), std::move(replanned), std::move(result)});
            }
            return JobOutcome::extracted(extract(*shared, plan, options.password, hooks, execution));
        };
    };

    if (request.quiet) {
        // Named first: GCC mishandles a braced list inside a co_await expression.
        std::vector<Url> read(1, listing.source.primaryURL().deletingLastPathComponent());
        std::vector<Url> write(1, plan.destinationDirectory);
        auto grant = co_await access(std::move(read), std::move(write), request.window);
        if (!grant) {
            co_return std::nullopt;
        }
        if (request.stop.stop_requested()) {
            co_return JobQueue::Result(ArchiveError::cancelled());
        }
        const Uuid id = Uuid::random();
        queue_.submit(id, name, co_await makeWork(id, [](const JobProgress &) {}));
        const std::stop_callback cancelling(request.stop, [this, id] { queue_.cancel(id); });
        co_return co_await queue_.result(id);
    }

    RecordedJob job;
    job.read = {listing.source.primaryURL().deletingLastPathComponent()};
    job.write = {plan.destinationDirectory};
    job.window = request.window;
    job.kind = TaskKind::extract;
    job.name = name;
    job.progressTitle = L10n::format("progress.extracting", {name});
    job.destination = plan.destinationDirectory;
    job.task = request.task;
    job.payload = TaskPayload{TaskPayload::Extract{listing.source.primaryURL(), request.options.destination,
                                                   request.options.conflictPolicy, request.options.flattenSingleRoot,
                                                   request.options.encodingOverride}};
    job.total = JobProgress{.totalBytes = plan.estimatedBytes, .totalEntries = plan.entryCount};
    job.prepare = [&](Uuid id, ProgressHook progress) -> QCoro::Task<JobQueue::Work> {
        if (listing.format == ArchiveFormat::zip &&
            PerformancePolicy::isSingleStreamZip(ArchiveFormat::zip, std::nullopt, plan.estimatedBytes,
                                                 largestEntry(listing))) {
            progress_.setNote(id, QString::fromStdString(L10n::string("progress.note.singleStreamZipExtract")));
        }
        co_return co_await makeWork(id, std::move(progress));
    };
    auto run = co_await runRecorded(std::move(job));
    if (!run) {
        co_return std::nullopt;
    }
    co_return std::move(run->result);
}

QCoro::Task<std::optional<JobResult>> JobCoordinator::extract(ExtractRequest request) {
    const OpenFlow flowIsOpen(*this);
    const Url archive = request.listing->source.primaryURL();
    const auto name = archive.lastPathComponent();
    // Only a whole archive, once extracted, may go to the Trash: after a selection the rest is still only inside it.
    if (!request.selection.isAll()) {
        request.after.trashSource = false;
    }
    // Named first: GCC mishandles a braced list inside a co_await expression.
    std::vector<std::string> asked(1, name);
    if (request.after.trashSource && !request.trashConfirmed &&
        !co_await confirmTrash(std::move(asked), TrashMoment::afterExtracting, request.window)) {
        co_return std::nullopt;
    }
    request.options = ExtractOperation::withNewNamedFolder(std::move(request.options), archive);
    // One prompt for the whole call, so "apply to all" also holds for the attempts after a retry.
    ConflictAsk ask = extractConflictAsk(request.window);
    if (!request.task) {
        request.task = std::make_shared<RequestTask>(tasks_);
    }
    int attemptsLeft = passwordAttemptsPerRun;
    bool vaultTried = false;
    bool relisted = false;
    std::optional<PasswordAnswer> lastAnswer;
    // A saved password that the data refuses after all is no password the user typed: never called "not correct".
    bool passwordSaved = false;
    // A prompt's answer becomes the working password; a dismissed prompt gives the request up (false).
    const auto takeAnswer = [&](std::optional<PasswordAnswer> answer) {
        if (!answer) {
            request.task->givenUp();
            return false;
        }
        request.options.password = answer->password;
        lastAnswer = std::move(answer);
        passwordSaved = false;
        return true;
    };

    std::optional<ArchiveError> failedBefore = std::move(request.failedBefore);
    // Encrypted data asked for without a password: the saved passwords are tried, or the user asked, before any
    // job runs, so that no run that could only fail for want of it is recorded, and no failure is told.
    bool passwordFirst =
        !failedBefore && !request.options.password && needsPassword(*request.listing, request.selection);
    if (passwordFirst) {
        failedBefore = ArchiveError::passwordRequired();
    }
    while (true) {
        auto plan = ExtractPlanner::plan(archive, request.listing->tree, request.options, request.selection);
        if (request.flattenedRoot) {
            plan.flattenedRoot = request.flattenedRoot;
        }
        plan.ownFolders = request.ownFolders;
        std::optional<JobQueue::Result> result;
        if (failedBefore) {
            result = JobQueue::Result(*std::exchange(failedBefore, std::nullopt));
        } else {
            result = co_await runExtractAttempt(request, plan, ask);
        }
        if (!result) {
            co_return std::nullopt;
        }
        if (const auto *failure = result->error()) {
            const ArchiveError error = *failure;
            if (!std::exchange(passwordFirst, false)) {
                setLastError(error);
                if (request.failed) {
                    request.failed(error);
                }
            }
            if (error == ArchiveError::cancelled() || request.stop.stop_requested()) {
                if (!request.quiet) {
                    showToast(L10n::string("toast.cancelled"), "xmark.circle");
                }
                co_return std::nullopt;
            }
            const bool savedOneRefused = passwordSaved && isCase<ArchiveError::WrongPassword>(error);
            if (isCase<ArchiveError::WrongPassword>(error) && !savedOneRefused) {
                if (attemptsLeft - 1 > 0) {
                    auto answer = co_await askPassword(name, PasswordPromptReason::wrong(attemptsLeft - 1),
                                                       PasswordPromptAction::extract, request.window);
                    if (!takeAnswer(std::move(answer))) {
                        co_return std::nullopt;
                    }
                    --attemptsLeft;
                    continue;
                }
                if (!co_await presentError(error, archive, plan.destinationDirectory, request.window)) {
                    co_return std::nullopt;
                }
                auto answer = co_await askPassword(name, PasswordPromptReason::required(),
                                                   PasswordPromptAction::extract, request.window);
                if (!takeAnswer(std::move(answer))) {
                    co_return std::nullopt;
                }
                attemptsLeft = passwordAttemptsPerRun;
                continue;
            }
            if (isCase<ArchiveError::PasswordRequired>(error) || savedOneRefused) {
                if (!vaultTried) {
                    vaultTried = true;
                    const std::vector<NameEncoding> candidates(automaticNameEncodings.begin(),
                                                               automaticNameEncodings.end());
                    if (auto hit =
                            co_await tryVault(request.listing->source, request.options.encodingOverride, candidates)) {
                        if (vault_) {
                            vault_->markUsed(hit->id, now());
                        }
                        request.options.password = hit->password;
                        passwordSaved = true;
                        continue;
                    }
                }
                auto reading = vaultCandidates();
                const auto saved = static_cast<int>((co_await reading).size());
                auto answer = co_await askPassword(
                    name, saved > 0 ? PasswordPromptReason::vaultFailed(saved) : PasswordPromptReason::required(),
                    PasswordPromptAction::extract, request.window);
                if (!takeAnswer(std::move(answer))) {
                    co_return std::nullopt;
                }
                vaultTried = true;
                continue;
            }
            // libarchive cannot decode some methods that the 7-Zip backend can: list once more through it.
            if (isCase<ArchiveError::UnsupportedMethod>(error) && !relisted &&
                request.listing->engine == EngineID::libarchive && request.options.password) {
                relisted = true;
                const std::vector<NameEncoding> candidates(automaticNameEncodings.begin(),
                                                           automaticNameEncodings.end());
                auto answer = co_await list(request.listing->source, request.options.password, std::nullopt, candidates,
                                            request.window);
                auto *listed = answer ? std::get_if<Listing>(&*answer) : nullptr;
                if (listed != nullptr && listed->listing->engine == EngineID::sevenZip) {
                    request.listing = std::move(listed->listing);
                    request.options.password = std::move(listed->password);
                    continue;
                }
            }
            // A batch reports its archives' failures in its one summary.
            if (request.summaryOnly) {
                co_return std::nullopt;
            }
            const bool retry = co_await presentError(error, archive, plan.destinationDirectory, request.window);
            if (retry && isCase<ArchiveError::FileBusy>(error)) {
                continue;
            }
            co_return std::nullopt;
        }

        auto jobResult = result->outcome()->jobResult(JobOutcome::Kind::extracted);
        if (!jobResult) {
            co_return std::nullopt;
        }
        // The job listed a changed archive anew: its report and retries go by that listing.
        if (const auto whole = result->outcome()->wholeExtraction()) {
            plan = whole->plan;
            request.listing = SharedListing(whole, &whole->listing);
        }
        setLastResult(*jobResult);
        if (request.options.password && request.passwordAccepted) {
            request.passwordAccepted(*request.options.password);
        }
        if (!request.quiet && !request.summaryOnly) {
            co_await report(*jobResult, archive, plan, request);
        }
        remember(lastAnswer, name);
        runPostActions(request.after, *jobResult, plan.destinationDirectory, request.listing->source.urls,
                       "notification.extracted %@", {name});
        co_return jobResult;
    }
}

JobCoordinator::ConflictAsk JobCoordinator::extractConflictAsk(Window window) const {
    if (conflictPrompt) {
        return conflictPrompt(window);
    }
    return [](Url) -> QCoro::Task<ConflictDecision> { co_return ConflictDecision::cancel; };
}

QCoro::Task<> JobCoordinator::report(JobResult result, Url archive, ExtractPlan plan, ExtractRequest request) {
    if (result.isCompleteSuccess()) {
        // Named by the destination the user chose; its one item written, else the destination itself, is selected.
        const Url shown = result.outputURLs.size() == 1 ? result.outputURLs.front() : plan.destinationDirectory;
        // Items are files, as in the archive window's status bar: every one asked for was written, folders aside.
        showToast(
            L10n::format("toast.extracted %lld %@", {plan.entryCount, plan.destinationDirectory.lastPathComponent()}),
            "checkmark.circle", std::vector<Url>{shown});
        co_return;
    }
    const auto name = archive.lastPathComponent();
    ResultReportChoice choice = ResultReportChoice::done;
    if (reportPresenter) {
        choice = co_await reportPresenter(name, result, plan.destinationDirectory, ResultReportKind::extract,
                                          request.window);
    }
    switch (choice) {
    case ResultReportChoice::done:
        co_return;
    case ResultReportChoice::showInFinder:
        if (postActions_) {
            postActions_->reveal(result.outputURLs.empty() ? std::vector<Url>{plan.destinationDirectory}
                                                           : result.outputURLs);
        }
        co_return;
    case ResultReportChoice::retryFailed:
        break;
    }
    std::set<std::string> names;
    for (const auto &failure : result.retryableFailures()) {
        names.insert(failure.entryName);
    }
    // A failure may name a folder that could not be moved into place: its entries are retried.
    const auto failed = [&](const std::string &path) {
        return std::ranges::any_of(names, [&](const std::string &name) {
            return path == name || (path.size() > name.size() && path.starts_with(name + "/"));
        });
    };
    std::set<std::int64_t> indexes;
    for (const auto &entry : request.listing->tree.entries()) {
        if (failed(entry.path.path())) {
            indexes.insert(entry.index);
        }
    }
    if (indexes.empty()) {
        co_return;
    }
    request.selection = EntrySelection::indexes(std::move(indexes));
    request.options.destination = ExtractDestination::custom(plan.destinationDirectory);
    request.options.flattenSingleRoot = false;
    request.flattenedRoot = plan.flattenedRoot;
    // What this run and those before it made stays theirs: the retried entries go into its folders, and nothing is
    // asked about them.
    request.ownFolders = plan.ownFolders;
    request.ownFolders.insert(request.ownFolders.end(), result.outputURLs.begin(), result.outputURLs.end());
    // The first run kept its top folder beside an existing one ("data (1)"): the retried entries go into that one.
    if (const auto kept = keptTopFolder(names, plan, result)) {
        request.options.destination =
            ExtractDestination::custom(plan.destinationDirectory.appendingPathComponent(kept->to, true));
        request.flattenedRoot = kept->from;
    }
    // The first run already revealed, sounded and notified; and the archive still holds entries that were never
    // written, so it must not go to the Trash, nor may the program quit under the user.
    request.after = PostActions{};
    // The user's retry is a request of its own.
    request.task = nullptr;
    co_await extract(std::move(request));
}

} // namespace kestro
