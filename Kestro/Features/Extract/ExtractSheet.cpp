#include "Features/Extract/ExtractSheet.h"

#include <QDialog>

#include "Features/Extract/ExtractSheetView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<ExtractSheetChoice>> ExtractSheet::present(std::string archiveName,
                                                                     std::optional<std::int64_t> selectionCount,
                                                                     AppSettings defaults, QWidget *window) {
    co_return co_await PromptSheet::present<ExtractSheetChoice>(
        localized("extract.window.title"), window, [&](PromptSheet::Finish<ExtractSheetChoice> finish) -> QWidget * {
            return new ExtractSheetView(archiveName, selectionCount, defaults, std::move(finish));
        });
}

} // namespace kestro
