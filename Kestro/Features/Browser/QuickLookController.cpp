#include "Features/Browser/QuickLookController.h"

#include <algorithm>

#include <QDir>

#include "Concurrency/MainThread.h"
#include "Concurrency/SpawnOnMain.h"
#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/PreviewWindow.h"
#include "Features/Browser/ScratchFiles.h"
#include "KestroSupport/Uuid.h"

namespace kestro {

namespace {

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
    : QObject(parent), model_(model),
      scratch_(std::filesystem::path(QDir::tempPath().toStdString()) / ("kestro-quicklook-" + Uuid::random().text())) {}

PreviewWindow *QuickLookController::sharedWindow() {
    return shared();
}

bool QuickLookController::isShowing() const {
    return shared() && owner() == this;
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

QCoro::Task<> QuickLookController::preview(EntryTree::Node node) {
    KESTRO_ASSERT_MAIN_THREAD();
    ScratchFiles::createPrivateFolder(scratch_);
    QPointer<QuickLookController> self(this);
    auto extraction = model_.extractQuietlyReporting(node, Url::fileUrl(scratch_.string(), true), model_.window());
    const ArchiveBrowserModel::QuietOutcome outcome = co_await extraction;
    if (!self || outcome.kind != ArchiveBrowserModel::QuietOutcome::Kind::written) {
        co_return;
    }
    ScratchFiles::makeReadOnly(outcome.url->path());
    items_ = {*outcome.url};
    if (!shared()) {
        shared() = new PreviewWindow;
    }
    owner() = this;
    shared()->step = [self](int offset) { return self && self->step(offset); };
    shared()->showFile(QString::fromStdString(outcome.url->path()));
}

bool QuickLookController::step(int offset) {
    const auto selected = model_.selectedNodes();
    if (selected.empty()) {
        return false;
    }
    const auto &rows = model_.visibleNodes();
    const int found = model_.rowOf(selected.front().path);
    if (found < 0) {
        return false;
    }
    const auto index = static_cast<std::ptrdiff_t>(found) + offset;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(rows.size())) {
        return true;
    }
    const EntryTree::Node next = *rows[static_cast<std::size_t>(index)];
    model_.setSelection({next.path});
    spawnOnMain([self = QPointer<QuickLookController>(this), next]() -> QCoro::Task<> {
        if (self) {
            auto previewing = self->preview(next);
            co_await previewing;
        }
    });
    return true;
}

void QuickLookController::cleanup() {
    if (isShowing()) {
        shared()->close();
    }
    ScratchFiles::remove(scratch_);
}

} // namespace kestro
