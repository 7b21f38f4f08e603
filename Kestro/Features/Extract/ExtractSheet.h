#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "Services/Stores/AppSettings.h"
#include "Shared/Sheets/ExtractSheetChoice.h"
#include "Shared/Sheets/OutsideRequest.h"

class QWidget;

namespace kestro {

// Shows the extract sheet, seeded from the settings, on the window (or on its own) and answers the user's choice;
// none when cancelled. The selection count is none for a whole archive. A request from outside is spelled out on the
// sheet.
class ExtractSheet {
public:
    ExtractSheet() = delete;

    static QCoro::Task<std::optional<ExtractSheetChoice>>
    present(std::string archiveName, std::optional<std::int64_t> selectionCount, AppSettings defaults, QWidget *window);
    // The sheet for a request from outside, on its own.
    static QCoro::Task<std::optional<ExtractSheetChoice>> presentRequest(OutsideRequest request,
                                                                         std::string archiveName,
                                                                         std::optional<std::int64_t> selectionCount,
                                                                         AppSettings defaults);

private:
    static QCoro::Task<std::optional<ExtractSheetChoice>> show(std::string archiveName,
                                                               std::optional<std::int64_t> selectionCount,
                                                               AppSettings defaults, QWidget *window,
                                                               std::optional<OutsideRequest> request);
};

} // namespace kestro
