#include <memory>

#include <QMessageBox>

#include <gtest/gtest.h>

#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"

namespace kestro {
namespace {

using testing::hostileName;

TEST(MarkupInNames, AlertShowsMessageAndInformativeTextAsWritten) {
    const std::string text = hostileName.toStdString();
    for (const auto &alert : {AlertDescription{.message = text, .informativeText = "", .buttons = {"OK"}},
                              AlertDescription{.message = "Failed", .informativeText = text, .buttons = {"OK"}}}) {
        std::unique_ptr<QMessageBox> box(MessageBoxAlertPresenter::makeMessageBox(alert, nullptr));
        testing::expectShownAsWritten(*box, hostileName);
    }
}

} // namespace
} // namespace kestro
