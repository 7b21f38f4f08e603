/*
 * Builds the password view inside a prompt sheet, hands it the sheet's finish callback, then waits
 * for the sheet and returns its optional answer unchanged.
 */
#include "Features/Extract/PasswordSheet.h"

#include <utility>

#include <QDialog>

#include "Features/Extract/PasswordPromptView.h"
#include "Shared/Components/PromptSheet.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

QCoro::Task<std::optional<PasswordAnswer>> PasswordSheet::present(std::string archiveName, PasswordPromptReason reason,
                                                                  PasswordPromptAction action, QWidget *window) {
    // Captures the parameters by reference, which holds because they live in the coroutine frame
    // until the awaited sheet has ended.
    PromptSheet::ContentBuilder<PasswordAnswer> content = [&](PromptSheet::Finish<PasswordAnswer> finish) {
        return new PasswordPromptView(archiveName, reason, action, true, std::move(finish));
    };
    auto sheet =
        PromptSheet::present<PasswordAnswer>(localized("password.title %@", {archiveName}), window, std::move(content));
    co_return co_await sheet;
}

} // namespace kestro
