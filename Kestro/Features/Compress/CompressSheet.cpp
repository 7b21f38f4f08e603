/*
 * Builds the compress sheet's model and view as a pair, hands them to the prompt that shows them,
 * and passes the prompt's answer on to the caller once it ends.
 */
#include "Features/Compress/CompressSheet.h"

#include <filesystem>
#include <system_error>

#include <QDialog>

#include "Features/Compress/CompressSheetView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<CreateOptions>> CompressSheet::present(std::vector<Url> inputs, AppSettings defaults,
                                                                 IgnoreRules ignoreRules,
                                                                 std::optional<CompressSheetFocus> focus,
                                                                 QWidget *window,
                                                                 std::optional<OutsideRequest> outside) {
    std::error_code error;
    // The overload taking an error code does not throw: a path that cannot be examined counts as
    // no directory. Without exactly one input the disk is not asked.
    const bool singleInputIsDirectory =
        inputs.size() == 1 && std::filesystem::is_directory(inputs.front().path(), error);
    co_return co_await PromptSheet::present<CreateOptions>(
        localized("compress.window.title"), window, [&](PromptSheet::Finish<CreateOptions> finish) -> QWidget * {
            auto *model = new CompressSheetModel(inputs, defaults, ignoreRules, singleInputIsDirectory);
            // The focus is applied before the view exists, so the view's first refresh already
            // shows the encryption or volume size it selects.
            model->apply(focus);
            auto *view = new CompressSheetView(*model, std::move(finish));
            if (outside) {
                view->showRequestFromOutside(*outside);
            }
            // The model lives exactly as long as its view; a walk still running then stops and goes nowhere.
            model->setParent(view);
            return view;
        });
}

} // namespace kestro
