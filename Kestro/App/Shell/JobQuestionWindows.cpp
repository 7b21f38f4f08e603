/*
 * Connects the coordinator's question hooks to the windows that answer them.
 * installJobQuestionWindows stores one callable for each question; most lead to a coroutine here
 * that shows a sheet or alert for the given window and returns the person's choice as the answer.
 * The two deletion questions are put together here as alerts, while the others go to ready-made
 * sheets and prompts. Only the conflict question shares state between calls, through its
 * ConflictPrompt.
 */
#include "App/Shell/JobQuestionWindows.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "Features/Extract/ConflictPrompt.h"
#include "Features/Extract/OutputConflictPrompt.h"
#include "Features/Extract/PasswordSheet.h"
#include "Features/Extract/ResultReportSheet.h"
#include "KestroCore/L10n.h"
#include "Services/Jobs/JobCoordinator.h"
#include "Shared/Components/AlertPresenter.h"
#include "Shared/Components/ErrorPresenter.h"

namespace kestro {

namespace {

// Coroutines take their state by value: a lambda's captures would die with the lambda before the answer comes.
QCoro::Task<std::optional<PasswordAnswer>> askPassword(std::string archiveName, PasswordPromptReason reason,
                                                       PasswordPromptAction action, JobCoordinator::Window window) {
    co_return co_await PasswordSheet::present(std::move(archiveName), reason, action, window.data());
}

// The coroutine's frame holds its own share of the prompt, so the prompt lives until the answer
// has come, even if the callable that asked is gone by then.
QCoro::Task<ConflictDecision> askConflict(std::shared_ptr<ConflictPrompt> prompt, JobCoordinator::Window window,
                                          Url existing) {
    co_return co_await prompt->decide(std::move(existing), window.data());
}

// Goes to a static decide: unlike askConflict, it gets no prompt object that would link one
// question to the next.
QCoro::Task<ConflictDecision> askOutputConflict(Url existing, JobCoordinator::Window window) {
    co_return co_await OutputConflictPrompt::decide(std::move(existing), window.data());
}

QCoro::Task<ResultReportChoice> showReport(std::string archiveName, JobResult result, Url destination,
                                           ResultReportKind kind, JobCoordinator::Window window) {
    co_return co_await ResultReportSheet::present(std::move(archiveName), std::move(result), std::move(destination),
                                                  kind, window.data());
}

// The moment is looked at before the count: after compressing, three names still give the
// single-name text, with the first name in its title. In that case names must not be empty,
// because front() of an empty vector is undefined.
QCoro::Task<bool> confirmTrash(std::vector<std::string> names, TrashMoment moment, JobCoordinator::Window window) {
    const bool compressing = moment == TrashMoment::afterCompressing;
    AlertDescription alert;
    if (compressing) {
        alert.message = L10n::format("trash.confirmCompress.title %@", {names.front()});
        alert.informativeText = L10n::string("trash.confirmCompress.message");
    } else if (names.size() == 1) {
        alert.message = L10n::format("trash.confirm.title %@", {names.front()});
        alert.informativeText = L10n::string("trash.confirm.message");
    } else {
        // Reached with any count but one; the title then gives the number instead of the names.
        // std::ssize yields a signed count, as %lld expects.
        alert.message = L10n::format("trash.confirm.titleArchives %lld", {std::ssize(names)});
        alert.informativeText = L10n::string("trash.confirm.messageArchives");
    }
    // The order carries meaning: index 0 agrees and index 1 is Cancel. Both defaultButton and the
    // comparison at the end rely on it, so a button put in front would change what counts as
    // consent.
    alert.buttons = {L10n::string(compressing ? "trash.confirmCompress.action" : "trash.confirm.action"),
                     L10n::string("common.cancel")};
    // Only the first button agrees; Return, Escape, closing and quitting all refuse.
    alert.defaultButton = 1;
    const auto chosen = co_await AlertPresenter::current().show(std::move(alert), window);
    co_return chosen == std::size_t{0};
}

// The replaced item would be gone for good: only a deliberate press of the first button deletes it.
QCoro::Task<bool> confirmPermanentDeletion(std::string name, JobCoordinator::Window window) {
    AlertDescription alert;
    alert.style = AlertDescription::Style::critical;
    alert.message = L10n::format("replace.noTrash.title %@", {name});
    alert.informativeText = L10n::string("replace.noTrash.message");
    alert.buttons = {L10n::string("replace.noTrash.action"), L10n::string("common.cancel")};
    // Index 1 is Cancel, so Return keeps the item.
    alert.defaultButton = 1;
    const auto chosen = co_await AlertPresenter::current().show(std::move(alert), window);
    co_return chosen == std::size_t{0};
}

} // namespace

// Each assignment replaces what the hook held before, so a second call does not add a second
// question. None of the installed callables captures jobs; they work from their arguments alone.
void installJobQuestionWindows(JobCoordinator &jobs) {
    jobs.passwordPrompt = &askPassword;
    // Works in two steps: the outer call makes the prompt and returns a callable, which then asks
    // about one existing item at a time. Two outer calls give two prompts, so their answers do not
    // mix.
    jobs.conflictPrompt = [](JobCoordinator::Window window) -> JobCoordinator::ConflictAsk {
        // One prompt per extraction: its "apply to all" answer lasts for the call.
        return [prompt = std::make_shared<ConflictPrompt>(), window](Url existing) {
            // prompt and window are copied, not moved, because the same callable must serve the
            // next conflict too.
            return askConflict(prompt, window, std::move(existing));
        };
    };
    jobs.outputConflictPrompt = &askOutputConflict;
    jobs.reportPresenter = &showReport;
    jobs.errorPresenter = &ErrorPresenter::present;
    jobs.trashConfirmation = &confirmTrash;
    jobs.permanentDeletionConfirmation = &confirmPermanentDeletion;
}

} // namespace kestro
