#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "Features/Extract/ResultReportContent.h"
#include "Services/Jobs/ResultReportChoice.h"

class QPushButton;
class QTableWidget;

namespace kestro {

// Lists the failures, skips and renames of a job, explains one row on a double-click, copies the failures'
// diagnostics, and ends with done, retry of the failed entries (extractions only) or show the destination (not
// after a test).
class ResultReportView : public QWidget {
    Q_OBJECT

public:
    using Finish = std::function<void(ResultReportChoice)>;

    ResultReportView(std::string archiveName, JobResult result, Url destination, ResultReportKind kind, Finish finish,
                     QWidget *parent = nullptr);

    // The row whose detail alert is open.
    const std::optional<ResultReportContent::Row> &detail() const { return detail_; }
    // Opens the detail of the first row, in row order, whose id is among the clicked ones.
    void openDetail(const std::string &clickedId);
    void copyDiagnostics();

    // The size the user last gave a report, else one that shows the rows and the buttons.
    QSize sizeHint() const override;
    // The window keeps the size it was given, not the height that the wrapped texts would take at its width: the
    // rows scroll.
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void answer(ResultReportChoice choice);

    ResultReportContent content_;
    Finish finish_;
    bool answered_ = false;
    std::optional<ResultReportContent::Row> detail_;
    QTableWidget *table_;
    QPushButton *done_ = nullptr;
    bool shown_ = false;
};

} // namespace kestro
