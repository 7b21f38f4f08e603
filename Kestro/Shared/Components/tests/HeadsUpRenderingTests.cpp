/*
 * Renders the progress panel, the toasts and the core load view in light and dark mode, checks
 * that each picture holds more than a flat fill, and hands it to keepRendering. The presenters run
 * on a manual clock and a fixed one-screen placement, so the reveal delay and the measured speeds
 * come from explicit advances and not from real time. The fixture switches the shared Appearance
 * before each test and sets it to light afterwards, because that object outlives a single test.
 */
#include <chrono>
#include <memory>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"
#include "Shared/Components/CoreLoadView.h"
#include "Shared/Components/ProgressPresenter.h"
#include "Shared/Components/ToastPresenter.h"
#include "Shared/DesignSystem/Appearance.h"
#include "ManualFeedbackClock.h"
#include "OneScreenPlacement.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// Checks that a window drew something and keeps the picture for a person to look at.
void expectDrawn(QWidget &window, const QString &name) {
    // A null image ends this helper only: ASSERT returns from expectDrawn, and the calling test
    // goes on.
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    // Every second pixel in both directions is enough to count colours, at a quarter of the work.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    // A blank window yields one colour or very few; smoothed text and icons bring the count past
    // 20.
    EXPECT_GT(colours.size(), 20) << name.toStdString();
    testing::keepRendering(image, name);
}

JobProgress progressOf(std::int64_t completed, std::int64_t total, std::int64_t entries, std::int64_t entriesTotal,
                       std::optional<std::string> current) {
    return {completed, total, entries, entriesTotal, std::move(current)};
}

// The heads-up windows keep their fixed dark colours whatever the appearance; both are rendered to show it.
class HeadsUpRendering : public ::testing::TestWithParam<AppearanceMode> {
protected:
    void SetUp() override { Appearance::shared().setMode(GetParam()); }
    void TearDown() override { Appearance::shared().setMode(AppearanceMode::light); }
    QString suffix() const {
        return GetParam() == AppearanceMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    }
};

TEST_P(HeadsUpRendering, ProgressPanelAndToasts) {
    const auto clock = std::make_shared<ManualFeedbackClock>();
    ProgressPresenter progress(clock, &oneScreenPlacement);
    progress.setOnShowTasks([] {});
    const Uuid photos = Uuid::random();
    const Uuid backup = Uuid::random();
    const Uuid waiting = Uuid::random();
    const Uuid paused = Uuid::random();
    const Uuid replacing = Uuid::random();
    progress.start(photos, "Extracting photos-2024.zip", {}, false);
    progress.start(backup, "Compressing backup.7z", {}, false);
    progress.start(waiting, "Extracting movie.zip", {}, false);
    progress.start(paused, "Extracting docs.tar.gz", {}, false);
    progress.start(replacing, "Extracting site.zip", {}, false);
    // This first report only sets the starting sample. The later one is measured against it: 47.2
    // MB in 2 s is 23.6 MB/s.
    progress.update(photos, progressOf(0, 220'200'000, 0, 512, "2024/08/IMG_4821.HEIC"));
    progress.update(backup, progressOf(0, 0, 0, 0, std::nullopt));
    progress.update(paused, progressOf(0, 90'000'000, 0, 40, std::nullopt));
    // Two seconds cover both the one-second delay before the panel appears and the half second a
    // speed measurement needs.
    clock->advance(2s);
    progress.update(paused, progressOf(30'000'000, 90'000'000, 12, 40, "docs/report.pdf"));
    // Paused after a speed was measured, so the picture shows an entry that has one and must leave
    // it out.
    progress.setPaused(paused, true);
    progress.update(replacing, {.completedBytes = 12'000'000, .totalBytes = 30'000'000, .trashedItemName = "site"});
    progress.update(photos, progressOf(47'200'000, 220'200'000, 128, 512, "2024/08/IMG_4821.HEIC"));
    progress.setNote(photos, QStringLiteral("Zip archives are read one entry at a time."));
    progress.setWaiting(waiting, true);
    progress.setCpu(CPULoadSample{{0.95, 0.9, 0.85, 0.9, 0.8, 0.7, 0.4, 0.3, 0.2, 0.15, 0.1, 0.05, 0.1, 0.05}, 5.8, {}});
    // The panel is dereferenced next, so a missing one has to end the test here.
    ASSERT_NE(progress.panel(), nullptr);
    expectDrawn(*progress.panel(), QStringLiteral("progress-panel") + suffix());

    // The toasts share the clock, which is not advanced from here on, so no timer of that clock
    // can take a toast away before it is drawn.
    ToastPresenter toasts(clock, &oneScreenPlacement);
    toasts.show(QStringLiteral("Extracted 12 items from photos-2024.zip"), QStringLiteral("checkmark.circle"), false);
    expectDrawn(*toasts.toast(), QStringLiteral("toast") + suffix());
    toasts.show(QStringLiteral("The archive backup.7z is damaged: its last volume ends before the data it announces, so "
                               "the remaining entries could not be read."),
                QStringLiteral("exclamationmark.triangle"), true);
    expectDrawn(*toasts.toast(), QStringLiteral("toast-error") + suffix());
    toasts.show(QStringLiteral("Compressed 3 archives"), QStringLiteral("checkmark.circle"), false,
                ToastPresenter::Action{"common.showInFinder", [] {}});
    expectDrawn(*toasts.toast(), QStringLiteral("toast-action") + suffix());
}

TEST_P(HeadsUpRendering, CoreLoadOnAWindow) {
    QWidget window;
    window.setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(12, 12, 12, 12);
    auto *load = new CoreLoadView(false);
    load->setSample(CPULoadSample{{0.95, 0.9, 0.85, 0.9, 0.8, 0.7, 0.4, 0.3, 0.2, 0.15, 0.1, 0.05}, 2.4, {}});
    // The layout makes the view a child of the window, which then owns and deletes it.
    layout->addWidget(load);
    window.show();
    expectDrawn(window, QStringLiteral("core-load") + suffix());
}

INSTANTIATE_TEST_SUITE_P(Appearances, HeadsUpRendering, ::testing::Values(AppearanceMode::light, AppearanceMode::dark),
                         [](const ::testing::TestParamInfo<AppearanceMode> &info) {
                             // The returned text becomes part of the test name, where GoogleTest
                             // accepts letters, digits and underscores. The hyphenated suffix used
                             // for the pictures would not do here.
                             return info.param == AppearanceMode::dark ? "dark" : "light";
                         });

} // namespace
} // namespace kestro
