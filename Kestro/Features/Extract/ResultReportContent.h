#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/JobResult.h"
#include "KestroSupport/Url.h"
#include "Services/Jobs/ResultReportKind.h"

namespace kestro {

// What a result report shows, derived from the job's result each time it is asked: the header texts, the rows of the
// problem table, the detail of one row and the diagnostics to copy.
class ResultReportContent {
public:
    struct Row {
        // "f:", "s:", "r:" or "k:" (kept beside) and the entry name; two failures of one name share an id.
        std::string id;
        std::string name;
        std::string reason;
        std::string suggestion;
        // Skips, renames and old items kept beside, as opposed to failures.
        bool isSkipped = false;
        std::optional<ArchiveError> error;

        bool operator==(const Row &) const = default;
    };

    ResultReportContent(std::string archiveName, JobResult result, Url destination, ResultReportKind kind);

    std::vector<Row> rows() const;
    std::string title() const;
    std::string subtitle() const;
    bool offersRetry() const;
    // Whether there is an output to show in the file manager.
    bool offersReveal() const;
    // One line per failure: the entry name, ": " and the error's diagnostics.
    std::string diagnosticsText() const;
    // The message of a row's detail alert: reason, suggestion and diagnostics, the empty ones left out.
    static std::string detailMessage(const Row &row);

private:
    std::string archiveName_;
    JobResult result_;
    Url destination_;
    ResultReportKind kind_;
};

} // namespace kestro
