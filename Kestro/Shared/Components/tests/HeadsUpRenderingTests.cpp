#include <chrono>
#include <memory>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"
#include "Shared/Components/ProgressPresenter.h"
#include "Shared/Components/ToastPresenter.h"
#include "ManualFeedbackClock.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

HeadsUpPlacement oneScreen() {
    HeadsUpPlacement placement;
    placement.screens = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    return placement;
}

// Checks that a window drew something readable and, when KESTRO_RENDER_DIR names a folder, keeps it as a PNG there.
void expectDrawn(QWidget &window, const QString &name) {
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 20) << name.toStdString();
    const QString folder = qEnvironmentVariable("KESTRO_RENDER_DIR");
    if (!folder.isEmpty()) {
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

JobProgress progressOf(std::int64_t completed, std::int64_t total, std::int64_t entries, std::int64_t entriesTotal,
                       std::optional<std::string> current) {
    return {completed, total, entries, entriesTotal, std::move(current)};
}

TEST(FeedbackRendering, ProgressPanelAndToasts) {
    const auto clock = std::make_shared<ManualFeedbackClock>();
    ProgressPresenter progress(clock, &oneScreen);
    progress.setOnShowTasks([] {});
    const Uuid photos = Uuid::random();
    const Uuid backup = Uuid::random();
    const Uuid waiting = Uuid::random();
    progress.start(photos, "Extracting photos-2024.zip", {}, false);
    progress.start(backup, "Compressing backup.7z", {}, false);
    progress.start(waiting, "Extracting movie.zip", {}, false);
    progress.update(photos, progressOf(0, 220'200'000, 0, 512, "2024/08/IMG_4821.HEIC"));
    progress.update(backup, progressOf(0, 0, 0, 0, std::nullopt));
    clock->advance(2s);
    progress.update(photos, progressOf(47'200'000, 220'200'000, 128, 512, "2024/08/IMG_4821.HEIC"));
    progress.setNote(photos, QStringLiteral("Zip archives are read one entry at a time."));
    progress.setWaiting(waiting, true);
    progress.setCpu(CPULoadSample{{0.95, 0.9, 0.85, 0.9, 0.8, 0.7, 0.4, 0.3, 0.2, 0.15, 0.1, 0.05, 0.1, 0.05}, 5.8, {}});
    ASSERT_NE(progress.panel(), nullptr);
    expectDrawn(*progress.panel(), QStringLiteral("progress-panel"));

    ToastPresenter toasts(clock, &oneScreen);
    toasts.show(QStringLiteral("Extracted 12 items from photos-2024.zip"), QStringLiteral("checkmark.circle"), false);
    expectDrawn(*toasts.toast(), QStringLiteral("toast"));
    toasts.show(QStringLiteral("The archive backup.7z is damaged and could not be read to the end."),
                QStringLiteral("exclamationmark.triangle"), true);
    expectDrawn(*toasts.toast(), QStringLiteral("toast-error"));
    toasts.show(QStringLiteral("Compressed 3 archives"), QStringLiteral("checkmark.circle"), false,
                ToastPresenter::Action{"toast.showInFinder", [] {}});
    expectDrawn(*toasts.toast(), QStringLiteral("toast-action"));
}

} // namespace
} // namespace kestro
