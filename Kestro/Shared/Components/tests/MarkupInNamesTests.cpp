/*
 * Checks that alerts, toasts and the progress panel show a name character for character. Qt
 * widgets can detect rich text by themselves, so a file name containing markup could otherwise be
 * formatted instead of shown. Each test builds the real widget, gives it such a name and passes it
 * to expectShownAsWritten.
 */
#include <memory>

#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/Components/ProgressPanelView.h"
#include "Shared/Components/ToastView.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"

namespace kestro {
namespace {

using testing::hostileFileName;
using testing::hostileName;

TEST(MarkupInNames, AlertShowsMessageAndInformativeTextAsWritten) {
    const std::string text = hostileName.toStdString();
    // The name goes through message and informativeText in turn, since the box shows them
    // separately and one could be plain while the other is not.
    for (const auto &alert : {AlertDescription{.message = text, .informativeText = "", .buttons = {"OK"}},
                              AlertDescription{.message = "Failed", .informativeText = text, .buttons = {"OK"}}}) {
        // The box is built but never executed, so no modal loop blocks the test; the unique_ptr
        // deletes it.
        std::unique_ptr<QMessageBox> box(MessageBoxAlertPresenter::makeMessageBox(alert, nullptr));
        testing::expectShownAsWritten(*box, hostileName);
    }
}

TEST(MarkupInNames, ToastShowsItsTextAsWritten) {
    const ToastView toast({hostileName, QStringLiteral("checkmark.circle"), false, std::nullopt, {}}, [](bool) {});
    testing::expectShownAsWritten(toast, hostileName);
}

// The title and the entry being worked on, with its tool tip; short names, which the panel does not elide.
TEST(MarkupInNames, ProgressPanelShowsTitleAndEntryAsWritten) {
    ProgressPanelView panel;
    const ProgressPresenter::Entry entry{
        .id = Uuid::random(),
        .title = hostileFileName,
        .progress = {.completedBytes = 1, .totalBytes = 2, .currentEntryName = hostileFileName.toStdString()}};
    panel.setContent({{entry}, std::nullopt, {}, {}});
    testing::expectShownAsWritten(panel, hostileFileName);
    QStringList toolTips;
    for (const QLabel *label : panel.findChildren<QLabel *>()) {
        // Qt detects rich text in tool tips too, so the comparison uses what visibleText makes of
        // the tip and not the stored string.
        toolTips << testing::visibleText(label->toolTip());
    }
    EXPECT_TRUE(toolTips.contains(hostileFileName)) << toolTips.join(QLatin1Char('|')).toStdString();
}

} // namespace
} // namespace kestro
