/*
 * Filters the viewport's events until a paint arrives while the model has both rows and a listing,
 * then logs the elapsed time and detaches. The model must outlive this object, which the viewport
 * owns as its parent.
 */
#include "Features/Browser/FirstRowsReport.h"

#include <QEvent>
#include <QWidget>

#include <fmt/format.h>

#include "KestroSupport/Log.h"

namespace kestro {

FirstRowsReport::FirstRowsReport(const ArchiveBrowserModel &model, QWidget &rowsViewport,
                                 std::chrono::steady_clock::time_point requested)
    : QObject(&rowsViewport), model_(model), requested_(requested) {
    rowsViewport.installEventFilter(this);
}

bool FirstRowsReport::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Paint && !reported_ && !model_.visibleNodes().empty() && model_.listing()) {
        // deleteLater only schedules the deletion, so the flag rules out a second report before
        // then.
        reported_ = true;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requested_);
        Log::app().info(fmt::format("Archive window ready: {} entries in {} ms",
                                    model_.listing()->tree.entries().size(), elapsed.count()));
        watched->removeEventFilter(this);
        deleteLater();
    }
    // The paint must still reach the viewport, so the event is never consumed.
    return false;
}

} // namespace kestro
