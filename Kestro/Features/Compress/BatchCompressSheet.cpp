/*
 * Shows the batch compress view in a prompt and suspends the caller until the view hands its
 * answer to the finish callback.
 */
#include "Features/Compress/BatchCompressSheet.h"

#include <QDialog>

#include "Features/Compress/BatchCompressSheetView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<BatchCompressChoice>> BatchCompressSheet::present(std::vector<Url> inputs,
                                                                            AppSettings defaults, QWidget *window) {
    // Capturing by reference works because inputs and defaults are coroutine parameters, kept in
    // the coroutine's frame until the awaited prompt completes.
    co_return co_await PromptSheet::present<BatchCompressChoice>(
        localized("batch.compress.window.title"), window,
        [&](PromptSheet::Finish<BatchCompressChoice> finish) -> QWidget * {
            return new BatchCompressSheetView(static_cast<int>(inputs.size()), defaults.compressFormat,
                                              defaults.compressLevel, std::move(finish));
        });
}

} // namespace kestro
