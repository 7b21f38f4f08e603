/*
 * Reads the source's size, then opens a prompt with a new split view over a new model and suspends
 * until it yields a plan or nothing.
 */
#include "Features/Volumes/SplitSheet.h"

#include <filesystem>
#include <system_error>

#include <QDialog>

#include "Features/Volumes/SplitSheetView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<SplitPlan>> SplitSheet::present(Url source, std::optional<std::int64_t> initialVolumeBytes,
                                                          QWidget *window) {
    // The error_code overload reports failure without throwing; its return value is then no real
    // size, so 0 is passed on and the sheet still opens.
    std::error_code error;
    const auto size = std::filesystem::file_size(source.path(), error);
    const auto sourceSize = error ? std::int64_t{0} : static_cast<std::int64_t>(size);
    co_return co_await PromptSheet::present<SplitPlan>(
        localized("split.window.title"), window, [&](PromptSheet::Finish<SplitPlan> finish) -> QWidget * {
            auto *model = new SplitSheetModel(source, sourceSize, initialVolumeBytes);
            auto *view = new SplitSheetView(*model, std::move(finish));
            // The model lives exactly as long as its view.
            model->setParent(view);
            return view;
        });
}

} // namespace kestro
