/*
 * Presents the extract sheet as a coroutine that ends with the user's choice, or with an empty
 * optional when there is none. Both entry points pass through show, which builds the view inside a
 * prompt sheet. They differ in that present takes a window and no request, while presentRequest
 * carries a request from outside and has no window to attach to.
 */
#include "Features/Extract/ExtractSheet.h"

#include <QDialog>

#include "Features/Extract/ExtractSheetView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<ExtractSheetChoice>> ExtractSheet::present(std::string archiveName,
                                                                     std::optional<std::int64_t> selectionCount,
                                                                     AppSettings defaults, QWidget *window) {
    co_return co_await show(std::move(archiveName), selectionCount, std::move(defaults), window, std::nullopt);
}

QCoro::Task<std::optional<ExtractSheetChoice>> ExtractSheet::presentRequest(OutsideRequest request,
                                                                            std::string archiveName,
                                                                            std::optional<std::int64_t> selectionCount,
                                                                            AppSettings defaults) {
    co_return co_await show(std::move(archiveName), selectionCount, std::move(defaults), nullptr, std::move(request));
}

QCoro::Task<std::optional<ExtractSheetChoice>> ExtractSheet::show(std::string archiveName,
                                                                  std::optional<std::int64_t> selectionCount,
                                                                  AppSettings defaults, QWidget *window,
                                                                  std::optional<OutsideRequest> request) {
    // The lambda refers to the parameters by reference. They live in this coroutine's frame, which
    // lasts until the awaited sheet has finished.
    co_return co_await PromptSheet::present<ExtractSheetChoice>(
        localized("extract.window.title"), window, [&](PromptSheet::Finish<ExtractSheetChoice> finish) -> QWidget * {
            auto *view = new ExtractSheetView(archiveName, selectionCount, defaults, std::move(finish));
            // The request is shown before the view is handed over, so it is part of the sheet from
            // the start.
            if (request) {
                view->showRequestFromOutside(*request);
            }
            return view;
        });
}

} // namespace kestro
