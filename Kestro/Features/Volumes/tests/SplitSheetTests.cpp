/*
 * Checks how a split is set up, first on the model alone and then through the view. The model
 * turns the source size, a preset or typed volume size and a save target into an estimate and,
 * when submission is allowed, a `SplitPlan`. The view tests share `SplitFixture`, which is driven
 * by clicks and keys and collects the sheet's answer in `answers`. Its folder chooser replies from
 * `folders`, so a test that wants a folder must fill that list before it clicks the choose button.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "Features/Volumes/SplitSheetView.h"
#include "KestroCore/L10n.h"
#include "KestroCore/VolumeSize.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using VolumeSize::gibibyte;
using VolumeSize::mebibyte;
const Url movie = Url::fileUrl("/home/me/movie.mkv");
const Url elsewhere = Url::fileUrl("/media/usb", true);

TEST(SplitSheetModel, OpensOnAPresetOrTheTypedSize) {
    struct Case {
        std::optional<std::int64_t> initial;
        std::optional<std::int64_t> preset;
        std::string text;
        bool canSubmit;
    };
    const Case cases[] = {
        {std::nullopt, gibibyte, "", true},
        {700 * mebibyte, std::nullopt, "700M", true},
        // Below the smallest volume: shown as typed, refused.
        {1536, std::nullopt, "1536", false},
    };
    // The source is only 10 bytes, so the first two cases also show that a volume larger than the
    // file does not block the split. An estimate is present exactly when the model can submit.
    for (const auto &testCase : cases) {
        const SplitSheetModel model(movie, 10, testCase.initial);
        EXPECT_EQ(model.preset(), testCase.preset);
        EXPECT_EQ(model.customText(), testCase.text);
        EXPECT_EQ(model.canSubmit(), testCase.canSubmit);
        EXPECT_EQ(model.estimateText().has_value(), testCase.canSubmit);
    }
}

// The part count is the size divided by the volume, rounded up: one byte over 2 GiB needs a third
// 1 GiB part. Sizes of zero or less still give one part. Suffixes have at least three digits and
// widen to fit the last number, so 1200 parts run from 0001 to 1200. For INT64_MAX and 65536 the
// count is 2^47, or 140737488355328, whose 15 digits set the padding; adding the volume to the
// size before dividing would overflow.
TEST(SplitSheetModel, EstimatesThePartsWithoutOverflow) {
    struct Case {
        std::int64_t sourceSize;
        std::int64_t volume;
        std::string expected;
    };
    const Case cases[] = {
        {2 * gibibyte, gibibyte,
         L10n::format("split.estimate %lld %@ %@",
                      {std::int64_t{2}, std::string("movie.mkv.001"), std::string("movie.mkv.002")})},
        {2 * gibibyte + 1, gibibyte,
         L10n::format("split.estimate %lld %@ %@",
                      {std::int64_t{3}, std::string("movie.mkv.001"), std::string("movie.mkv.003")})},
        {0, gibibyte, L10n::format("split.estimate.one %@", {std::string("movie.mkv.001")})},
        {-5, gibibyte, L10n::format("split.estimate.one %@", {std::string("movie.mkv.001")})},
        {1200 * 65536, 65536,
         L10n::format("split.estimate %lld %@ %@",
                      {std::int64_t{1200}, std::string("movie.mkv.0001"), std::string("movie.mkv.1200")})},
        // The largest size and the smallest volume: no overflow, a positive count.
        {INT64_MAX, 65536,
         L10n::format("split.estimate %lld %@ %@",
                      {std::int64_t{INT64_MAX / 65536 + 1}, std::string("movie.mkv.000000000000001"),
                       std::string("movie.mkv.140737488355328")})},
    };
    for (const auto &testCase : cases) {
        const SplitSheetModel model(movie, testCase.sourceSize, testCase.volume);
        EXPECT_EQ(model.estimateText(), testCase.expected) << testCase.sourceSize;
    }
}

TEST(SplitSheetModel, PlansIntoTheChosenFolderOnlyWithOne) {
    SplitSheetModel model(movie, gibibyte, std::nullopt);
    EXPECT_EQ(model.makePlan(), SplitPlan(movie, gibibyte, std::nullopt, OutputConflictPolicy::ask));
    model.setSaveTarget(SplitSheetModel::SaveTarget::custom);
    EXPECT_FALSE(model.canSubmit());
    // A cancelled chooser reports no folder, and the target falls back to beside instead of
    // staying on custom without a folder, which cannot be submitted.
    model.folderChosen(std::nullopt);
    EXPECT_EQ(model.saveTarget(), SplitSheetModel::SaveTarget::beside);
    model.setSaveTarget(SplitSheetModel::SaveTarget::custom);
    model.folderChosen(elsewhere);
    // Surrounding spaces and a lower-case unit are accepted: 1.5 times 1073741824 is 1610612736
    // bytes.
    model.setCustomText("  1.5g ");
    model.setPreset(std::nullopt);
    EXPECT_EQ(model.makePlan(), SplitPlan(movie, 1610612736, elsewhere, OutputConflictPolicy::ask));
    model.setCustomText("");
    EXPECT_EQ(model.makePlan(), std::nullopt);
}

struct SplitFixture {
    SplitSheetModel model{movie, 5 * gibibyte / 2, std::nullopt};
    std::vector<std::optional<Url>> folders;
    testing::Answers<std::optional<SplitPlan>> answers;
    // The view takes the model and the answer callback, and its chooser reads `folders` through
    // `this`, so the view must stay the last member.
    SplitSheetView view{model, answers.finish(), [this](QWidget *, std::function<void(std::optional<Url>)> done) {
                            done(folders.empty() ? std::nullopt : folders.front());
                        }};

    SplitFixture() { testing::showActive(view); }
    QPushButton *split() { return testing::childWithText<QPushButton>(view, localized("split.action")); }
};

TEST(SplitSheetView, ATypedSizeThatDoesNotParseBlocksTheSplit) {
    SplitFixture sheet;
    auto *menu = sheet.view.findChild<QComboBox *>();
    menu->setCurrentIndex(menu->findText(localized("compress.volumes.custom")));
    EXPECT_TRUE(testing::childWithText<QLabel>(sheet.view, localized("compress.volumes.invalid")) != nullptr);
    EXPECT_FALSE(sheet.split()->isEnabled());
    // Return must not submit while the button is disabled.
    QTest::keyClick(&sheet.view, Qt::Key_Return);
    EXPECT_TRUE(sheet.answers.given.empty());

    QTest::keyClicks(sheet.view.findChild<QLineEdit *>(), "500M");
    EXPECT_TRUE(sheet.split()->isEnabled());
    QTest::keyClick(&sheet.view, Qt::Key_Return);
    EXPECT_EQ(sheet.answers.only(), SplitPlan(movie, 500 * mebibyte, std::nullopt, OutputConflictPolicy::ask));
}

TEST(SplitSheetView, ACancelledFolderDialogReturnsToBesideAndEscapeCancels) {
    SplitFixture sheet;
    // `folders` is empty here, so the chooser answers with no folder during the click.
    testing::childWithText<QRadioButton>(sheet.view, localized("compress.saveTo.choose"))->click();
    EXPECT_TRUE(testing::childWithText<QRadioButton>(sheet.view, localized("compress.saveTo.beside"))->isChecked());
    QTest::keyClick(&sheet.view, Qt::Key_Escape);
    EXPECT_EQ(sheet.answers.only(), std::nullopt);
}

TEST(SplitSheetView, ALongChosenFolderIsElidedToTheLabelsWidth) {
    SplitFixture sheet;
    const Url deep = Url::fileUrl("/home/me/Projects/2026/Holidays/Photos/Raw/Selected/Best of the best/Printed/"
                                  "Album/Volumes/Split here",
                                  true);
    sheet.folders = {deep};
    testing::childWithText<QRadioButton>(sheet.view, localized("compress.saveTo.choose"))->click();
    // Lets pending layout work finish, so the label has its final width before it is measured.
    QCoreApplication::processEvents();
    testing::expectChosenPathFitsItsLabel(sheet.view, QString::fromStdString(deep.path()));
}

TEST(SplitSheetView, Renders) {
    SplitFixture sheet;
    sheet.folders = {elsewhere};
    testing::childWithText<QRadioButton>(sheet.view, localized("compress.saveTo.choose"))->click();
    testing::expectRendered(sheet.view, QStringLiteral("split-sheet"));
}

} // namespace
} // namespace kestro
