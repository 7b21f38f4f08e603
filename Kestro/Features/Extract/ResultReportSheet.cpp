/*
 * Runs the report view inside a prompt sheet and turns a missing choice into done, so that callers
 * get a plain value.
 */
#include "Features/Extract/ResultReportSheet.h"

#include <QDialog>

#include "Features/Extract/ResultReportView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<ResultReportChoice> ResultReportSheet::present(std::string archiveName, JobResult result, Url destination,
                                                           ResultReportKind kind, QWidget *window) {
    // The builder reads the parameters by reference; they live in the coroutine frame, which stays
    // in place while this await is pending.
    const auto choice = co_await PromptSheet::present<ResultReportChoice>(
        localized("report.window.title"), window, [&](PromptSheet::Finish<ResultReportChoice> finish) -> QWidget * {
            return new ResultReportView(archiveName, result, destination, kind,
                                        [finish = std::move(finish)](ResultReportChoice answer) { finish(answer); });
        });
    co_return choice.value_or(ResultReportChoice::done);
}

} // namespace kestro
