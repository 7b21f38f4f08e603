/*
 * Checks the folder dialog's title, and that dismissing it reports "no folder" before reject()
 * returns.
 */
#include <optional>

#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include "Shared/Sheets/FolderChooser.h"

namespace kestro {
namespace {

TEST(FolderChooser, TheDialogSaysItAsksForAFolder) {
    QWidget window;
    window.show();
    // The outer optional tells whether the callback ran, the inner one whether it got a folder.
    std::optional<std::optional<Url>> answer;
    chooseFolderWithDialog(&window, [&](std::optional<Url> folder) { answer = std::move(folder); });
    auto *dialog = window.findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a Folder"));
    dialog->reject();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
}

} // namespace
} // namespace kestro
