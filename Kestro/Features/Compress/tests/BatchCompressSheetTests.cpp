/*
 * Drives the batch compress sheet with key presses and clicks and compares what reaches its finish
 * callback with the expected choice; the mode enum's raw strings are checked separately. Each
 * sheet test seeds the view with a count, a format and a level, then shows it active before
 * sending input.
 */
#include <optional>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "Features/Compress/BatchCompressSheetView.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using Mode = BatchCompressChoice::Mode;

TEST(BatchCompressChoice, ModesHaveFixedRawValues) {
    EXPECT_EQ(rawValue(Mode::separately), "separately");
    EXPECT_EQ(enumFromRaw<Mode>("together"), Mode::together);
    // Matching is case-sensitive: a capital letter gives no mode instead of a fallback.
    EXPECT_EQ(enumFromRaw<Mode>("Together"), std::nullopt);
}

TEST(BatchCompressSheetView, ReturnOnAnOpenDropDownOnlyPicks) {
    testing::Answers<std::optional<BatchCompressChoice>> answers;
    BatchCompressSheetView view(3, ArchiveFormat::zip, CompressionLevel::normal, answers.finish());
    testing::showActive(view);
    testing::expectListKeysOnlyPick(view, [&] { return !answers.given.empty(); });
}

TEST(BatchCompressSheetView, OpensOnTheSeedsAndAnswersTheChoices) {
    testing::Answers<std::optional<BatchCompressChoice>> answers;
    BatchCompressSheetView view(1, ArchiveFormat::sevenZip, CompressionLevel::ultra, answers.finish());
    testing::showActive(view);
    EXPECT_NE(testing::childWithText<QLabel>(view, localized("batch.compress.title %lld", {std::int64_t{1}})), nullptr);
    // The constructor takes no mode, so `separately` here is the sheet's own default, while format
    // and level come from the seeds.
    EXPECT_EQ(view.choice(), (BatchCompressChoice{Mode::separately, ArchiveFormat::sevenZip, CompressionLevel::ultra}));
    testing::childWithText(view, QStringLiteral("ZIP"))->click();
    testing::childWithText(view, localized("batch.compress.mode.together"))->click();
    // Index 0 is the store level, so all three parts of the answer differ from the opening state.
    view.findChild<QComboBox *>()->setCurrentIndex(0);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(answers.only(), (BatchCompressChoice{Mode::together, ArchiveFormat::zip, CompressionLevel::store}));
    testing::expectRendered(view, QStringLiteral("batch-compress-sheet"));
}

TEST(BatchCompressSheetView, EscapeAnswersNothing) {
    testing::Answers<std::optional<BatchCompressChoice>> answers;
    BatchCompressSheetView view(4, ArchiveFormat::zip, CompressionLevel::normal, answers.finish());
    testing::showActive(view);
    QTest::keyClick(&view, Qt::Key_Escape);
    // Escape still calls finish, but with an empty optional.
    EXPECT_EQ(answers.only(), std::nullopt);
}

} // namespace
} // namespace kestro
