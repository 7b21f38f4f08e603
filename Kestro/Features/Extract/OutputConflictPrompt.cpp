/*
 * Shows an alert with three buttons and turns the index of the pressed one into a decision. The
 * free name only labels a button and is not returned with the decision.
 */
#include "Features/Extract/OutputConflictPrompt.h"

#include <utility>

#include <QPointer>

#include "KestroCore/L10n.h"
#include "KestroEngine/ExtractOperation.h"
#include "Shared/Components/AlertPresenter.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro::OutputConflictPrompt {

QCoro::Task<ConflictDecision> decide(Url existing, QWidget *window) {
    // The free name is shown on a button.
    const std::string freeName =
        PlainText::buttonText(QString::fromStdString(ExtractOperation::uniqueURL(existing).lastPathComponent()))
            .toStdString();
    // The order of the buttons matters: 0 replaces, 1 renames and 2 cancels, as compared below.
    AlertDescription alert{
        AlertDescription::Style::warning,
        L10n::format("compress.exists.title %@", {existing.lastPathComponent()}),
        L10n::string("compress.exists.message"),
        {L10n::string("compress.exists.replace"), L10n::format("compress.exists.rename %@", {freeName}),
         L10n::string("common.cancel")},
    };
    const auto choice = co_await AlertPresenter::current().show(std::move(alert), QPointer<QWidget>(window));
    if (choice == 0U) {
        co_return ConflictDecision::overwrite;
    }
    if (choice == 1U) {
        co_return ConflictDecision::rename;
    }
    // Whatever is not one of the first two buttons cancels, so nothing is overwritten without an
    // explicit press.
    co_return ConflictDecision::cancel;
}

} // namespace kestro::OutputConflictPrompt
