/*
 * Drives one preview window shared by the whole process, kept with its current owner in two static
 * guarded pointers. `toggle` and `followSelection` start `preview`, which ends the run before it,
 * takes a new request number, and either shows a name at once or extracts a copy, waits, and
 * checks that it is still wanted before showing it. `step` just changes the model's selection and
 * lets the signal bring the preview along. The scratch folder is held by a lease, and a copy in it
 * is removed when the window moves on or is destroyed.
 */
#include "Features/Browser/QuickLookController.h"

#include <algorithm>

#include <QDir>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/EntryKindText.h"
#include "Features/Browser/PreviewWindow.h"
#include "Features/Browser/ScratchFiles.h"
#include "Features/Browser/ScratchFolderLease.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

namespace {

// Becomes null by itself when the window is destroyed, so the next preview makes a new one.
QPointer<PreviewWindow> &shared() {
    static QPointer<PreviewWindow> window;
    return window;
}

// The controller whose item the shared window shows.
QPointer<QuickLookController> &owner() {
    static QPointer<QuickLookController> controller;
    return controller;
}

} // namespace

QuickLookController::QuickLookController(ArchiveBrowserModel &model, QObject *parent)
    : QObject(parent), model_(model), scratchPath_(std::filesystem::path(QDir::tempPath().toStdString()) /
                                                   ("kestro-quicklook-" + Uuid::random().text())) {
    connect(&model_, &ArchiveBrowserModel::selectionChanged, this, &QuickLookController::followSelection);
}

// A preview still waiting for its extraction then finds its `self` pointer null and touches
// nothing here.
QuickLookController::~QuickLookController() {
    stopRunning();
}

PreviewWindow *QuickLookController::sharedWindow() {
    return shared();
}

bool QuickLookController::isShowing() const {
    return shared() && owner() == this;
}

PreviewWindow &QuickLookController::window() {
    if (!shared()) {
        shared() = new PreviewWindow;
        // Closing the preview stops the extraction its owner still runs for it, and its copy goes.
        connect(shared(), &QObject::destroyed, [] {
            if (owner()) {
                owner()->stopRunning();
                owner()->discardShownCopy();
            }
        });
    }
    // The window changes hands here: the former owner's run is stopped and its copy removed, and
    // from then on its `isShowing` is false.
    if (owner() && owner() != this) {
        owner()->stopRunning();
        owner()->discardShownCopy();
    }
    owner() = this;
    // The window can outlive the controller, so both callbacks hold a guarded pointer; with the
    // controller gone, the key counts as unused.
    shared()->step = [self = QPointer<QuickLookController>(this)](int offset) { return self && self->step(offset); };
    shared()->parentFolder = [self = QPointer<QuickLookController>(this)] {
        if (self) {
            self->model_.goUp();
        }
    };
    return *shared();
}

void QuickLookController::stopRunning() {
    running_.request_stop();
}

void QuickLookController::removeCopy(const Url &item) const {
    // Each copy has a folder of its own right below the scratch folder.
    const std::filesystem::path relative = std::filesystem::path(item.path()).lexically_relative(scratchPath_);
    // For an item at scratch/ab/c.txt the relative path is ab/c.txt, so the folder ab goes with
    // all it holds. A path outside the scratch folder starts with `..` and is left alone.
    if (relative.empty() || *relative.begin() == "..") {
        return;
    }
    ScratchFiles::remove(scratchPath_ / *relative.begin());
}

void QuickLookController::discardShownCopy() {
    for (const Url &item : items_) {
        removeCopy(item);
    }
    items_.clear();
}

void QuickLookController::toggle() {
    KESTRO_ASSERT_MAIN_THREAD();
    if (isShowing() && shared()->isVisible()) {
        shared()->close();
        return;
    }
    const auto selected = model_.selectedNodes();
    if (selected.empty()) {
        return;
    }
    spawnOnMain([self = QPointer<QuickLookController>(this), node = selected.front()]() -> QCoro::Task<> {
        if (self) {
            auto previewing = self->preview(node);
            co_await previewing;
        }
    });
}

void QuickLookController::followSelection() {
    if (!isShowing() || !shared()->isVisible()) {
        return;
    }
    const auto selected = model_.selectedNodes();
    // Also skips a signal for the row already asked for, which would otherwise restart its
    // extraction.
    if (selected.empty() || selected.front().path() == previewedPath_) {
        return;
    }
    spawnOnMain([self = QPointer<QuickLookController>(this), node = selected.front()]() -> QCoro::Task<> {
        if (self) {
            auto previewing = self->preview(node);
            co_await previewing;
        }
    });
}

QCoro::Task<> QuickLookController::preview(EntryTree::Node node) {
    KESTRO_ASSERT_MAIN_THREAD();
    stopRunning();
    previewedPath_ = std::string(node.path());
    // A stop source that was asked to stop stays that way, so this run needs a fresh one.
    running_ = std::stop_source();
    const std::uint64_t request = ++latest_;
    const QString name = QString::fromUtf8(node.name());
    // A link is told by what the listing says of it; its copy would be a link too, which nothing here follows.
    if (EntryKindText::isLink(node)) {
        discardShownCopy();
        const auto &target = node.entry()->linkTarget;
        window().showLink(name, target ? std::optional(QString::fromStdString(*target)) : std::nullopt);
        co_return;
    }
    const PreviewWindow::Promise promise =
        node.isDirectory ? PreviewWindow::Promise::nameOnly
                         : PreviewWindow::promisesPreview(std::string(node.name()), node.totalSize);
    if (promise != PreviewWindow::Promise::preview) {
        discardShownCopy();
        window().showName(name, node.isDirectory, promise == PreviewWindow::Promise::tooLarge);
        co_return;
    }
    // Made by the first preview that extracts, and again after `cleanup` has let go of it.
    if (!scratch_) {
        scratch_ = ScratchFolderLease::removed(scratchPath_);
    }
    ScratchFiles::createPrivateFolder(scratchPath_);
    discardShownCopy();
    window().showExtracting(name);
    QPointer<QuickLookController> self(this);
    auto extraction = model_.extractQuietlyReporting(node, scratch_, model_.window(), running_.get_token());
    const ArchiveBrowserModel::QuietOutcome outcome = co_await extraction;
    const bool written = outcome.kind == ArchiveBrowserModel::QuietOutcome::Kind::written;
    // A later preview, a closed preview or a closed window wants this one no more.
    if (!self || request != latest_ || !self->isShowing()) {
        // This copy is not in `items_`, so `discardShownCopy` would not find it.
        if (self && written) {
            self->removeCopy(*outcome.url);
        }
        co_return;
    }
    if (!written) {
        // The model has told why, where it was more than a stop.
        shared()->close();
        co_return;
    }
    ScratchFiles::makeReadOnly(outcome.url->path());
    items_ = {*outcome.url};
    const auto &listing = model_.listing();
    window().showFile(QString::fromStdString(outcome.url->path()),
                      listing ? listing->encoding : NameEncoding::utf8);
}

bool QuickLookController::step(int offset) {
    const auto selected = model_.selectedNodes();
    if (selected.empty()) {
        return false;
    }
    const auto &rows = model_.visibleNodes();
    const int found = model_.rowOf(selected.front().path());
    if (found < 0) {
        return false;
    }
    const auto index = static_cast<std::ptrdiff_t>(found) + offset;
    // At the first or last row the key counts as used although nothing moves.
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(rows.size())) {
        return true;
    }
    // The preview follows the new selection.
    model_.setSelection({std::string(rows[static_cast<std::size_t>(index)]->path())});
    return true;
}

void QuickLookController::cleanup() {
    stopRunning();
    if (isShowing()) {
        shared()->close();
    }
    scratch_.reset();
}

} // namespace kestro
