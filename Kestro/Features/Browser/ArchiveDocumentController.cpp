/*
 * Turns a request to open an archive into a window, an extraction with no window, or a question to
 * the user. A request runs as a coroutine: an archive that already has a window gets it brought
 * forward, and otherwise the double-click setting picks the route. windows_ is the shared record
 * of open windows; a new window is added once it is placed and taken out when it signals that it
 * is closing. The window frame travels through state_, saved when a window closes or the
 * controller is destroyed and read when the next window is placed. The controller can be gone
 * after an await, so code that needs it afterwards holds a QPointer and checks it.
 */
#include "Features/Browser/ArchiveDocumentController.h"

#include <cerrno>
#include <filesystem>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSettings>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveWindow.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Log.h"
#include "Shared/Components/AlertPresenter.h"
#include "Shared/Components/WindowForward.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

namespace {

// One window per file, however the path to it was written.
std::string documentKey(const Url &url) {
    std::error_code error;
    // Symbolic links and dots are resolved for as much of the path as exists, so "/a/../b.zip" and
    // "/b.zip" give one key. If resolving fails, the path as written is the key.
    const auto resolved = std::filesystem::weakly_canonical(url.path(), error);
    return error ? url.path() : resolved.string();
}

// Opening an archive for browsing reads nothing of it yet: it only checks that the file can be read. Only a regular
// file is an archive; opening a FIFO or a device for reading could wait forever for a writer.
std::optional<ArchiveError> probe(const Url &url) {
    std::error_code error;
    const auto status = std::filesystem::status(url.path(), error);
    // A missing path passes this check on purpose, so that the open below reports it as not found
    // and not as an unsupported format.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        return ArchiveError::unsupportedFormat(url.lastPathComponent());
    }
    QFile file(QString::fromStdString(url.path()));
    if (!file.open(QIODevice::ReadOnly)) {
        // The cause is judged by existence alone: a file that is there but does not open counts as
        // permission denied.
        return file.exists() ? ArchiveError::permissionDenied(url.path()) : ArchiveError::notFound(url.path());
    }
    file.close();
    Log::archive().info("Opened " + Log::fileToken(url));
    return std::nullopt;
}

// The alert's extract choice says where the archive goes under the current settings.
struct ExtractChoice {
    std::string explanation;
    std::string button;
};

// Each kind of destination has its own pair of texts. The button names the folder the files go to,
// except for Here, which has no folder of its own to name.
ExtractChoice extractChoice(const std::string &archiveName, const ExtractDestination &destination) {
    const auto buttonText = [](const std::string &name) {
        return PlainText::buttonText(QString::fromStdString(name)).toStdString();
    };
    if (std::holds_alternative<ExtractDestination::Here>(destination.value)) {
        return {L10n::string("doubleClick.ask.message.here"), L10n::string("term.extractHere")};
    }
    if (const auto *custom = std::get_if<ExtractDestination::Custom>(&destination.value)) {
        std::string folder = custom->folder.path();
        // One trailing slash is dropped for display, so "/home/out/" reads "/home/out". The length
        // check keeps the root "/" from becoming an empty text.
        if (folder.size() > 1 && folder.ends_with('/')) {
            folder.pop_back();
        }
        return {L10n::format("doubleClick.ask.message.custom %@", {folder}),
                L10n::format("term.extractToFolder", {buttonText(custom->folder.lastPathComponent())})};
    }
    // What is left is the folder named after the archive, so the button takes its name from the
    // archive and not from the destination.
    return {L10n::string("doubleClick.ask.message"),
            L10n::format("term.extractToFolder", {buttonText(ExtractPlanner::archiveBaseName(archiveName))})};
}

} // namespace

ArchiveDocumentController::ArchiveDocumentController(BrowserJobs jobs, BrowserDesktop desktop, QSettings &state,
                                                     QObject *parent)
    : QObject(parent), jobs_(std::move(jobs)), desktop_(std::move(desktop)), state_(state) {
    if (!desktop_.openArchives) {
        // The function goes into every window with its copy of desktop_, so it holds the
        // controller weakly and checks it before each url.
        desktop_.openArchives = [self = QPointer<ArchiveDocumentController>(this)](std::vector<Url> urls) {
            for (const Url &url : urls) {
                if (self) {
                    self->open(url);
                }
            }
        };
    }
}

ArchiveDocumentController::~ArchiveDocumentController() {
    // The program ending with archive windows open keeps the front one's frame, as closing it would have.
    if (const ArchiveWindow *front = frontWindow()) {
        state_.setValue(QString::fromLatin1(autosaveName), front->saveGeometry());
    }
    // The windows have no parent, so nothing else deletes them here. Deleting one does not pass
    // through closeEvent, so the closing handler does not run and cannot erase entries from the
    // list while this loop walks it.
    for (auto &[key, window] : windows_) {
        delete window.data();
    }
}

void ArchiveDocumentController::open(const Url &url) {
    spawnOnMain([self = QPointer<ArchiveDocumentController>(this), url]() -> QCoro::Task<> {
        // Only the start needs the controller; after the await the task uses nothing but the
        // result and the url.
        if (!self) {
            co_return;
        }
        auto opening = self->openDocument(url);
        const OpenResult result = co_await opening;
        if (result.error) {
            Log::app().error("Open archive failed: " + Log::fileToken(url));
        }
    });
}

QCoro::Task<ArchiveDocumentController::OpenResult> ArchiveDocumentController::openDocument(Url url) {
    KESTRO_ASSERT_MAIN_THREAD();
    // Taken before anything else, so the time to the first rows also counts the file check and
    // however long the user took to answer a question.
    const auto requested = std::chrono::steady_clock::now();
    // Any part of a numbered set opens the set, in the one window of its first part.
    url = ArchiveSource::archiveFileFor(url);
    // This comes before the setting is looked at: an archive that is already open is brought
    // forward even when the setting says to extract or to ask.
    if (ArchiveWindow *open = windowFor(documentKey(url))) {
        WindowForward::bringForward(*open);
        co_return OpenResult{open, true, std::nullopt};
    }
    switch (jobs_.settings().doubleClickAction) {
    case DoubleClickAction::browse:
        break;
    case DoubleClickAction::extractToNamedFolder: {
        // "Extract it to a new folder": where the Extract destination says, but never loose in the archive's folder.
        auto destination = jobs_.settings().extractDestination;
        if (std::holds_alternative<ExtractDestination::Here>(destination.value)) {
            destination = ExtractDestination::namedFolder();
        }
        // The extraction gets its own copy of the jobs and touches no member. The empty result
        // means neither window nor error; a listing error has been shown by then.
        auto extraction = extractDirectly(std::move(url), jobs_, std::move(destination));
        co_await extraction;
        co_return OpenResult{};
    }
    case DoubleClickAction::ask: {
        // The hold lasts through the question and an extraction chosen in it, and is released when
        // this case is left. Without a holdOpen function it is simply null.
        const auto hold = jobs_.holdOpen ? jobs_.holdOpen() : nullptr;
        const std::string name = url.lastPathComponent();
        // Read once, before the alert is shown, so the archive goes where the button said even if
        // the setting changes meanwhile. Here stays Here in this case, since the button offers
        // exactly that.
        const ExtractDestination destination = jobs_.settings().extractDestination;
        const ExtractChoice extract = extractChoice(name, destination);
        AlertDescription alert{
            .style = AlertDescription::Style::informational,
            .message = L10n::format("doubleClick.ask.title %@", {name}),
            .informativeText = extract.explanation,
            .buttons = {L10n::string("doubleClick.ask.browse"), extract.button, L10n::string("common.cancel")}};
        QPointer<ArchiveDocumentController> self(this);
        auto asking = AlertPresenter::current().show(std::move(alert), nullptr);
        // The answer is an index into the buttons above: 0 browses, 1 extracts, 2 cancels. No
        // answer at all is treated like cancel.
        const std::optional<std::size_t> answer = co_await asking;
        if (answer == 1U) {
            auto extraction = extractDirectly(std::move(url), self ? self->jobs_ : BrowserJobs{}, destination);
            co_await extraction;
        }
        // Only browsing goes on to openWindow, which is a member and so needs the controller to be
        // still there.
        if (answer != 0U || !self) {
            co_return OpenResult{};
        }
        break;
    }
    }
    auto opening = openWindow(std::move(url), requested);
    co_return co_await opening;
}

QCoro::Task<ArchiveDocumentController::OpenResult>
ArchiveDocumentController::openWindow(Url url, std::chrono::steady_clock::time_point requested) {
    QPointer<ArchiveDocumentController> self(this);
    // Whatever asked for the archive (file manager, command line, a drop, Open Recent), the user is told, and may
    // try again.
    for (auto error = probe(url); error; error = probe(url)) {
        // Stays false when there is no presentError to ask with, so the error is returned after
        // one probe instead of looping. With a yes from the user the file is probed afresh, and a
        // file restored in the meantime opens.
        bool again = false;
        if (jobs_.presentError) {
            auto presenting = jobs_.presentError(*error, url);
            again = co_await presenting;
        }
        if (!again || !self) {
            co_return OpenResult{nullptr, false, std::move(error)};
        }
    }
    // The probe has just opened the file, so the whole path can be resolved for the key.
    const std::string key = documentKey(url);
    auto *window = new ArchiveWindow(url, jobs_, desktop_, state_);
    window->reportFirstRowsSince(requested);
    // Must come before the window joins windows_: place steps away from every listed window at the
    // same position, and a window compared with itself would never stop moving.
    place(*window);
    windows_.emplace_back(key, window);
    connect(window, &ArchiveWindow::closing, this, [this, window] {
        // The signal comes at the start of closing, while the frame can still be read. The entry
        // goes at once, so opening the same file again makes a new window instead of bringing
        // forward the one on its way out.
        state_.setValue(QString::fromLatin1(autosaveName), window->saveGeometry());
        std::erase_if(windows_, [window](const auto &open) { return open.second == window; });
    });
    // Reached only for a new window; bringing one forward or extracting without a window notes
    // nothing.
    if (noteRecentDocument) {
        noteRecentDocument(url);
    }
    WindowForward::bringForward(*window);
    co_return OpenResult{window, false, std::nullopt};
}

void ArchiveDocumentController::place(ArchiveWindow &window) const {
    const QByteArray saved = state_.value(QString::fromLatin1(autosaveName)).toByteArray();
    // A frame that is missing or that Qt cannot restore gives the default size, centred on the
    // primary screen. For 900 by 600 on a 1920 by 1080 area at the origin, the centre (959, 539)
    // puts the corner at (509, 239).
    if (saved.isEmpty() || !window.restoreGeometry(saved)) {
        window.resize(ArchiveWindow::defaultSize);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
        }
    }
    // Each further window steps down and right from any window already at its place, so none hides another.
    for (bool moved = true; moved;) {
        // One pass is not enough, as a step may land on a window already compared. With windows
        // listed at (124, 124) and (100, 100) and a new one at (100, 100), the first pass moves it
        // to (124, 124), the second to (148, 148), and the third finds it free.
        moved = false;
        for (const auto &[key, open] : windows_) {
            if (open && open->pos() == window.pos()) {
                window.move(window.pos() + QPoint(cascadeStep, cascadeStep));
                moved = true;
            }
        }
    }
}

ArchiveWindow *ArchiveDocumentController::windowFor(const std::string &key) const {
    for (const auto &[openKey, window] : windows_) {
        // A window deleted without being closed leaves its entry behind with a null pointer, which
        // must not count as open.
        if (openKey == key && window) {
            return window;
        }
    }
    return nullptr;
}

std::optional<JobCoordinator::Listing> ArchiveDocumentController::currentListing(const Url &url) const {
    ArchiveWindow *window = windowFor(documentKey(url));
    if (window == nullptr || !window->model().listingIsCurrent()) {
        return std::nullopt;
    }
    return JobCoordinator::Listing{window->model().listing(), window->model().password()};
}

std::vector<ArchiveWindow *> ArchiveDocumentController::windows() const {
    std::vector<ArchiveWindow *> open;
    for (const auto &[key, window] : windows_) {
        if (window) {
            open.push_back(window);
        }
    }
    return open;
}

ArchiveWindow *ArchiveDocumentController::activeWindow() const {
    // The cast gives null both when no window of the program is active and when the active one is
    // of another type.
    return qobject_cast<ArchiveWindow *>(QApplication::activeWindow());
}

ArchiveWindow *ArchiveDocumentController::frontWindow() const {
    if (auto *active = activeWindow()) {
        return active;
    }
    const auto open = windows();
    return open.empty() ? nullptr : open.back();
}

// Static and with all arguments by value, so it can run on without a controller. It either
// extracts the whole archive unlisted or lists it first and then extracts everything.
QCoro::Task<> ArchiveDocumentController::extractDirectly(Url url, BrowserJobs jobs, ExtractDestination destination) {
    const AppSettings settings = jobs.settings();
    std::vector<NameEncoding> candidates{NameEncoding::utf8};
    candidates.insert(candidates.end(), settings.encodingOrder.begin(), settings.encodingOrder.end());
    // Opening an archive this way never reveals, sounds, notifies, trashes or quits, whatever the settings say.
    ExtractOptions options{.destination = std::move(destination),
                           .conflictPolicy = settings.conflictPolicy,
                           .flattenSingleRoot = settings.flattenSingleRoot};
    // The options and candidates are moved from only inside this branch, so the listing route
    // below still has them whole. An empty extractsWithoutListing function also leads to that
    // route.
    if (const auto source = ArchiveSource::forFile(url);
        jobs.extractsWithoutListing && jobs.extractsWithoutListing(source, options)) {
        auto extraction = jobs.extractWhole(
            {.source = source, .options = std::move(options), .candidates = std::move(candidates), .after = {}});
        co_await extraction;
        co_return;
    }
    BrowserListingOutcome outcome;
    // An archive that cannot be read is listed again as long as the user asks to try again.
    for (;;) {
        // The candidates are copied and not moved, because another round after an error needs them
        // again.
        auto listing = jobs.list({ArchiveSource::forFile(url), std::nullopt, std::nullopt, candidates, nullptr});
        outcome = co_await listing;
        // No outcome is different from an error: the extraction ends without an alert.
        if (!outcome) {
            co_return;
        }
        auto *error = std::get_if<ArchiveError>(&*outcome);
        if (error == nullptr) {
            break;
        }
        auto presenting = jobs.presentError(std::move(*error), url);
        const bool again = co_await presenting;
        if (!again) {
            co_return;
        }
    }
    auto &listed = std::get<BrowserListing>(*outcome);
    options.password = std::move(listed.password);
    // Must be read before the next statement moves the listing away. The extraction then decodes
    // names with the encoding the listing settled on.
    options.encodingOverride = listed.listing->encoding;
    auto extraction = jobs.extract({.listing = std::move(listed.listing),
                                    .options = std::move(options),
                                    .selection = EntrySelection::all(),
                                    .window = nullptr,
                                    .quiet = false,
                                    .summaryOnly = false,
                                    .after = {},
                                    .passwordAccepted = {}});
    co_await extraction;
}

} // namespace kestro
