/*
 * Scans the set the chosen part belongs to, then opens a prompt whose content is a new view over a
 * new model, and suspends until the prompt yields a plan or nothing.
 */
#include "Features/Volumes/JoinSheet.h"

#include <QDialog>

#include "Features/Volumes/JoinSheetView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<JoinPlan>> JoinSheet::present(Url firstPart, QWidget *window) {
    auto scan = JoinOperation::scan(firstPart);
    // The parameters and the scan live in the coroutine frame, so the builder can capture them by
    // reference across the suspension. It moves the scan out, so it can build only one sheet.
    co_return co_await PromptSheet::present<JoinPlan>(localized("split.join.window.title"), window,
                                                      [&](PromptSheet::Finish<JoinPlan> finish) -> QWidget * {
                                                          auto *model = new JoinSheetModel(firstPart, std::move(scan));
                                                          auto *view = new JoinSheetView(*model, std::move(finish));
                                                          // The model lives exactly as long as its view.
                                                          model->setParent(view);
                                                          return view;
                                                      });
}

} // namespace kestro
