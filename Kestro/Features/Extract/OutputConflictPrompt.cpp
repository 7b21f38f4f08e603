#include "Features/Extract/OutputConflictPrompt.h"

#include <utility>

#include "Features/Extract/SheetText.h"
#include "KestroEngine/ExtractOperation.h"

namespace kestro::OutputConflictPrompt {

QCoro::Task<ConflictDecision> decide(Url existing, QWidget *window, ConflictAlert::Show showAlert,
                                     const FileSystem &fileSystem) {
    const std::string freeName = ExtractOperation::uniqueURL(existing, fileSystem).lastPathComponent();
    ConflictAlert alert{
        localized("compress.exists.title %@", {existing.lastPathComponent()}),
        localized("compress.exists.message"),
        {localized("compress.exists.replace"), localized("compress.exists.rename %@", {freeName}),
         localized("common.cancel")},
        std::nullopt,
    };
    const ConflictAlert::Response response = co_await showAlert(std::move(alert), window);
    switch (response.button) {
    case 0:
        co_return ConflictDecision::overwrite;
    case 1:
        co_return ConflictDecision::rename;
    default:
        co_return ConflictDecision::cancel;
    }
}

} // namespace kestro::OutputConflictPrompt
