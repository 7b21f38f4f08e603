#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "Services/Stores/AppSettings.h"
#include "Shared/Sheets/ExtractSheetChoice.h"

class QWidget;

namespace kestro {

// Shows the extract sheet, seeded from the settings, on the window (or on its own) and answers the user's choice;
// none when cancelled. The selection count is none for a whole archive.
class ExtractSheet {
public:
    ExtractSheet() = delete;

    static QCoro::Task<std::optional<ExtractSheetChoice>>
    present(std::string archiveName, std::optional<std::int64_t> selectionCount, AppSettings defaults, QWidget *window);
};

} // namespace kestro
