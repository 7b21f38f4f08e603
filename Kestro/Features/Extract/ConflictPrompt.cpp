#include "Features/Extract/ConflictPrompt.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "Shared/Sheets/SheetText.h"

namespace kestro {

ConflictPrompt::ConflictPrompt(ConflictAlert::Show showAlert) : showAlert_(std::move(showAlert)) {}

QCoro::Task<ConflictDecision> ConflictPrompt::decide(Url existing, QWidget *window) {
    if (sticky_) {
        co_return *sticky_;
    }
    // A folder is replaced whole, never merged: the question says so.
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(std::filesystem::symlink_status(existing.path(), error));
    ConflictAlert alert{
        localized("conflict.title %@", {existing.lastPathComponent()}),
        localized(isFolder ? "conflict.message.folder" : "conflict.message"),
        {localized("conflict.rename"), localized("conflict.overwrite"), localized("conflict.skip"),
         localized("common.cancel")},
        localized("conflict.applyToAll"),
    };
    const ConflictAlert::Response response = co_await showAlert_(std::move(alert), window);
    ConflictDecision decision = ConflictDecision::cancel;
    switch (response.button) {
    case 0:
        decision = ConflictDecision::rename;
        break;
    case 1:
        decision = ConflictDecision::overwrite;
        break;
    case 2:
        decision = ConflictDecision::skip;
        break;
    default:
        // A cancel is never remembered, whatever the checkbox says.
        co_return ConflictDecision::cancel;
    }
    // A second alert may have been open when the first set the answer; the first answer stays.
    if (response.checkboxOn && !sticky_) {
        sticky_ = decision;
    }
    co_return decision;
}

} // namespace kestro
