#pragma once

#include <string>

#include <QCoro/QCoroTask>

#include "KestroCore/JobResult.h"
#include "KestroSupport/Url.h"
#include "Services/Jobs/ResultReportChoice.h"
#include "Services/Jobs/ResultReportKind.h"

class QWidget;

namespace kestro {

// Shows the result report of a job with per-entry problems and answers the user's choice. A report closed without
// a choice (its window's close button, Escape, the program quitting) answers `done`.
class ResultReportSheet {
public:
    ResultReportSheet() = delete;

    static QCoro::Task<ResultReportChoice> present(std::string archiveName, JobResult result, Url destination,
                                                   ResultReportKind kind, QWidget *window);
};

} // namespace kestro
