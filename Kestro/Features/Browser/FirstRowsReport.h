#pragma once

#include <chrono>

#include <QObject>

#include "Features/Browser/ArchiveBrowserModel.h"

class QWidget;

namespace kestro {

// Logs once, when an archive window first paints rows, how long that took from the request to open the archive:
// "Archive window ready: <N> entries in <T> ms", a line that can be measured from outside the program.
class FirstRowsReport : public QObject {
    Q_OBJECT

public:
    // Watches the viewport that shows the model's rows; ends itself with the report.
    FirstRowsReport(const ArchiveBrowserModel &model, QWidget &rowsViewport,
                    std::chrono::steady_clock::time_point requested);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const ArchiveBrowserModel &model_;
    std::chrono::steady_clock::time_point requested_;
    bool reported_ = false;
};

} // namespace kestro
