/*
 * Starts extractions and tests by the shown listing and follows them to their end. extractDirectly
 * and extractWithSheet differ in where their options come from and meet in runExtract, which, like
 * test, keeps the model busy while its job runs. extractQuietlyReporting counts its jobs instead
 * of setting the busy flag, and hands its outcome back to the caller. The model can be destroyed
 * while a job is awaited, so after a wait its members are reached only through a checked QPointer.
 */
#include "Features/Browser/ArchiveBrowserModel.h"

#include <filesystem>

#include "Base/Concurrency/MainThread.h"
#include "Features/Browser/ScratchFiles.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

namespace fs = std::filesystem;

// Signals only when the count leaves or reaches zero: going from 0 to 1 is told, from 1 to 2 is
// not.
void ArchiveBrowserModel::addQuietJob(int change) {
    const bool was = isWorkingQuietly();
    quietJobs_ += change;
    if (isWorkingQuietly() != was) {
        Q_EMIT isWorkingQuietlyChanged();
    }
}

void ArchiveBrowserModel::setBusy(bool busy) {
    if (busy == isBusy_) {
        return;
    }
    isBusy_ = busy;
    Q_EMIT isBusyChanged();
}

// Reads the password and the listing's encoding at the time of the call, so a password accepted by
// an earlier job is passed on to the next one.
ExtractOptions ArchiveBrowserModel::optionsWith(ExtractDestination destination, ConflictPolicy policy,
                                                bool flatten) const {
    return {.destination = std::move(destination),
            .conflictPolicy = policy,
            .flattenSingleRoot = flatten,
            .password = password_,
            .encodingOverride = listing_ ? std::optional(listing_->encoding) : std::nullopt};
}

// The callback holds a QPointer because a job may outlive the model; a password accepted after
// that is dropped.
BrowserJobs::PasswordAccepted ArchiveBrowserModel::passwordRemembering() {
    return [model = QPointer<ArchiveBrowserModel>(this)](const std::string &password) {
        if (model) {
            model->setPassword(password);
        }
    };
}

QCoro::Task<> ArchiveBrowserModel::extractDirectly(QPointer<QWidget> window) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (!isReady()) {
        co_return;
    }
    const AppSettings settings = jobs_.settings();
    auto run = runExtract(listing_,
                          optionsWith(settings.extractDestination, settings.conflictPolicy, settings.flattenSingleRoot),
                          settings.extractAfter, std::move(window), false);
    co_await run;
}

QCoro::Task<> ArchiveBrowserModel::extractWithSheet(QPointer<QWidget> window) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (!isReady()) {
        co_return;
    }
    SharedListing listing = listing_;
    const auto indexes = selectedEntryIndexes();
    // No count stands for the whole archive, including when the selection is just the first row
    // chosen by the program.
    const std::optional<std::int64_t> count =
        indexes ? std::optional(static_cast<std::int64_t>(indexes->size())) : std::nullopt;
    QPointer<ArchiveBrowserModel> self(this);
    auto sheet = jobs_.extractSheet(url_.lastPathComponent(), count, jobs_.settings(), window.data());
    const std::optional<ExtractSheetChoice> choice = co_await sheet;
    // Checked before optionsWith, which reads the model's members.
    if (!choice || !self) {
        co_return;
    }
    // The sheet asked about the Trash before it answered.
    auto run = runExtract(listing, optionsWith(choice->destination, choice->conflictPolicy, choice->flattenSingleRoot),
                          choice->after, std::move(window), true);
    co_await run;
}

QCoro::Task<> ArchiveBrowserModel::runExtract(SharedListing listing, ExtractOptions options, PostActions after,
                                              QPointer<QWidget> window, bool trashConfirmed) {
    // The selection is fixed here, before the wait, so changing it while the job runs does not
    // alter what is extracted.
    const auto indexes = selectedEntryIndexes();
    setBusy(true);
    QPointer<ArchiveBrowserModel> self(this);
    auto job = jobs_.extract({.listing = std::move(listing),
                              .options = std::move(options),
                              .selection = indexes ? EntrySelection::indexes(*indexes) : EntrySelection::all(),
                              .window = std::move(window),
                              .quiet = false,
                              .summaryOnly = false,
                              .after = after,
                              .passwordAccepted = passwordRemembering(),
                              .trashConfirmed = trashConfirmed});
    co_await job;
    if (self) {
        setBusy(false);
    }
}

QCoro::Task<> ArchiveBrowserModel::test(QPointer<QWidget> window) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (!isReady()) {
        co_return;
    }
    setBusy(true);
    QPointer<ArchiveBrowserModel> self(this);
    auto job = jobs_.test(listing_, password_, std::move(window), passwordRemembering());
    co_await job;
    if (self) {
        setBusy(false);
    }
}

QCoro::Task<ArchiveBrowserModel::QuietOutcome>
ArchiveBrowserModel::extractQuietlyReporting(EntryTree::Node node, std::shared_ptr<const ScratchFolderLease> folder,
                                             QPointer<QWidget> window, std::stop_token stop) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (!listing_) {
        co_return QuietOutcome::nothing();
    }
    std::error_code missing;
    // The overload with an error code does not throw, and it returns false on an error, so an
    // archive whose presence cannot be determined is handled as missing.
    if (!fs::exists(fs::path(url_.path()), missing)) {
        setState(State::failed(ArchiveError::notFound(url_.path())));
        setSelection({});
        co_return QuietOutcome::nothing();
    }
    std::set<std::int64_t> indexes;
    addEntryIndexes(node, indexes);
    // Checked before the folder is created, so a row without entries leaves nothing on disk.
    if (indexes.empty()) {
        co_return QuietOutcome::nothing();
    }
    // A fresh random name per run keeps two extractions of the same row apart, and the search for
    // the result below sees only what this run wrote.
    const fs::path ownFolder = folder->path() / Uuid::random().text();
    if (!ScratchFiles::createPrivateFolder(ownFolder)) {
        co_return QuietOutcome::failed(ArchiveError::permissionDenied(ownFolder.string()));
    }
    // Flattening is off because the item is looked for afterwards at the row's own path below
    // ownFolder, and dropping a single root folder would move it.
    const ExtractOptions options =
        optionsWith(ExtractDestination::custom(Url::fileUrl(ownFolder.string(), true)), ConflictPolicy::rename, false);
    // The job stops for the caller, for Escape and for the window's closing alike.
    std::stop_source jobStop;
    // A stop_callback whose token has already been stopped runs at once, so an extraction begun
    // after close has its job stopped before it starts. The three callbacks refer to jobStop and
    // must be declared after it, so that they are destroyed first.
    const std::stop_callback byCaller(stop, [&jobStop] { jobStop.request_stop(); });
    const std::stop_callback byEscape(quietStop_.get_token(), [&jobStop] { jobStop.request_stop(); });
    const std::stop_callback byClosing(closing_.get_token(), [&jobStop] { jobStop.request_stop(); });
    auto job = jobs_.extract({.listing = listing_,
                              .options = options,
                              .selection = EntrySelection::indexes(std::move(indexes)),
                              .window = std::move(window),
                              .quiet = true,
                              .summaryOnly = false,
                              .after = {},
                              .passwordAccepted = passwordRemembering(),
                              .failed = {},
                              .stop = jobStop.get_token()});
    QPointer<ArchiveBrowserModel> self(this);
    addQuietJob(1);
    const std::optional<JobResult> result = co_await job;
    // Let go of the folder at once: when the window closed meanwhile, it goes now that nothing writes there.
    folder.reset();
    if (self) {
        addQuietJob(-1);
    }
    // A stop requested while the job was finishing still counts: even a complete result is then
    // reported as nothing.
    if (!result || jobStop.stop_requested()) {
        co_return QuietOutcome::nothing();
    }
    // A partial success is not a failure: with three entries written and one failed, the row's
    // item is still looked for. The first failure is reported only when no entry succeeded.
    if (result->succeededEntries == 0 && !result->failures.empty()) {
        co_return QuietOutcome::failed(result->failures.front().error);
    }
    // Only the row's own item counts: an entry that names a place outside the folder, or a link on the way, is
    // never handed to a caller that opens or drags it.
    const auto item = ScratchFiles::itemInside(ownFolder, node.path());
    if (!item) {
        co_return QuietOutcome::nothing();
    }
    co_return QuietOutcome::written(Url::fileUrl(item->string(), node.isDirectory));
}

} // namespace kestro
