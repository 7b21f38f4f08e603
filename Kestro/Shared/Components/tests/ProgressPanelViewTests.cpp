/*
 * Tests what the progress panel shows for a given content, without a presenter: the statistics
 * line, the bar, the detail line and the footer. setContent takes the entries, an optional load
 * sample and an optional callback for the task button, and each call replaces what the previous
 * one showed, so one panel runs through several states. The statistics text comes from a static
 * function and is compared without building a panel.
 */
#include <optional>
#include <string>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"
#include "Shared/Components/CoreLoadView.h"
#include "Shared/Components/ProgressPanelView.h"

namespace kestro {
namespace {

// Speed and remaining time are passed in directly, so no clock or series of reports is needed to
// get them.
ProgressPresenter::Entry entryWith(JobProgress progress, double speed = 0, std::optional<double> remaining = {}) {
    return {.id = Uuid::random(),
            .title = "Extracting photos.zip",
            .progress = std::move(progress),
            .speedBytesPerSecond = speed,
            .remaining = remaining};
}

QString text(const std::string &key, std::initializer_list<L10n::Argument> arguments) {
    return QString::fromStdString(L10n::format(key, arguments));
}

TEST(ProgressPanelView, StatisticsShowOnlyWhatIsKnown) {
    struct Case {
        const char *name;
        ProgressPresenter::Entry entry;
        QString expected;
    };
    // Unknown parts drop out and the rest are joined by a middle dot; a total of zero counts as
    // unknown. Byte amounts use decimal units, so 1'500'000 reads 1.5 MB, and 250'000.9 bytes per
    // second reads 250 KB/s. Remaining seconds round up, 12.2 to 13, and -3.0 is held at 0.
    const Case cases[] = {
        {"nothing known", entryWith({}), QString()},
        {"entries only", entryWith({0, 0, 3, 12}), text("progress.stats.entries %lld %lld", {3, 12})},
        {"one entry in all", entryWith({0, 0, 0, 1}), "0 of 1 item"},
        {"bytes and speed", entryWith({1'500'000, 3'000'000, 0, 0}, 250'000.9), "1.5 MB / 3 MB · 250 KB/s"},
        {"remaining rounded up", entryWith({0, 0, 0, 0}, 0, 12.2), text("progress.stats.remaining %lld", {13})},
        {"negative remaining shown as none left", entryWith({0, 0, 0, 0}, 0, -3.0),
         text("progress.stats.remaining %lld", {0})},
        {"all parts in order", entryWith({1'000, 2'000, 1, 2}, 1'000, 1.0),
         text("progress.stats.entries %lld %lld", {1, 2}) + " · 1 KB / 2 KB · 1 KB/s · " +
             text("progress.stats.remaining %lld", {1})},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(ProgressPanelView::stats(testCase.entry), testCase.expected) << testCase.name;
    }
}

// Returns the first bar found, so its callers fill the panel with a single entry.
QProgressBar *barOf(const ProgressPanelView &panel) {
    return panel.findChild<QProgressBar *>();
}

TEST(ProgressPanelView, TheBarStaysWithinItsRange) {
    ProgressPanelView panel;
    struct Case {
        JobProgress progress;
        int expectedPercent;
    };
    // Reports can run past the total or below zero: 150 of 100 has to read as full, -5 as empty.
    for (const Case &testCase : {Case{{50, 100, 0, 0}, 50}, Case{{150, 100, 0, 0}, 100}, Case{{-5, 100, 0, 0}, 0}}) {
        panel.setContent({{entryWith(testCase.progress)}, std::nullopt, {}, {}});
        QProgressBar *bar = barOf(panel);
        ASSERT_NE(bar, nullptr);
        // Scaled to percent, so the check does not depend on the maximum the bar uses internally.
        EXPECT_EQ(bar->value() * 100 / bar->maximum(), testCase.expectedPercent);
    }
    // Without a total the bar runs without a value and the detail line says the contents are being read.
    panel.setContent({{entryWith({})}, std::nullopt, {}, {}});
    // With minimum and maximum both 0, Qt draws a busy bar without a value.
    EXPECT_EQ(barOf(panel)->maximum(), 0);
    const QString reading = QString::fromStdString(L10n::string("progress.readingDirectory"));
    bool found = false;
    for (const QLabel *label : panel.findChildren<QLabel *>()) {
        // The tool tip is compared, not the label's text, because the panel may elide long text to
        // fit.
        found = found || label->toolTip() == reading;
    }
    EXPECT_TRUE(found);
}

// While a replaced item is copied into the Trash, the detail line names it and the bar follows the copy.
TEST(ProgressPanelView, ACopyIntoTheTrashNamesTheOldItem) {
    ProgressPanelView panel;
    panel.setContent(
        {{entryWith({.completedBytes = 1, .totalBytes = 4, .trashedItemName = "docs"})}, std::nullopt, {}, {}});
    // 1 of 4 bytes is a quarter. The integer division gives 1 for a bar filled from a quarter to
    // just under a half.
    EXPECT_EQ(barOf(panel)->value() * 4 / barOf(panel)->maximum(), 1);
    const QString moving = text("progress.movingToTrash %@", {std::string("docs")});
    bool found = false;
    for (const QLabel *label : panel.findChildren<QLabel *>()) {
        found = found || label->toolTip() == moving;
    }
    EXPECT_TRUE(found);
}

TEST(ProgressPanelView, TheFooterHoldsTheLoadAndTheTaskCenterButtonOnlyWhenGiven) {
    ProgressPanelView panel;
    // isVisible is true only while the parents are shown as well; without this call the checks for
    // visible children would fail whatever the content.
    panel.show();
    CPULoadSample sample{{0.0, 1.0}, 0.5, {}};
    // Both footer widgets exist before any content is set and are then shown or hidden, so the
    // pointers are fetched once.
    auto *load = panel.findChild<CoreLoadView *>();
    auto *showTasks = panel.findChild<QPushButton *>();
    ASSERT_NE(load, nullptr);
    ASSERT_NE(showTasks, nullptr);

    panel.setContent({{entryWith({})}, std::nullopt, {}, {}});
    EXPECT_FALSE(load->isVisible());
    EXPECT_FALSE(showTasks->isVisible());

    panel.setContent({{entryWith({})}, sample, {}, {}});
    EXPECT_TRUE(load->isVisible());
    EXPECT_FALSE(load->summary().isEmpty());
    EXPECT_EQ(load->accessibleName(), load->summary());
    EXPECT_FALSE(showTasks->isVisible());

    int shown = 0;
    // The sample is missing again here, so this step also checks that a load view already shown
    // gets hidden.
    panel.setContent({{entryWith({})}, std::nullopt, [&] { ++shown; }, {}});
    EXPECT_FALSE(load->isVisible());
    ASSERT_TRUE(showTasks->isVisible());
    showTasks->click();
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace kestro
