#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "Shared/Components/CoreLoadView.h"

namespace kestro {
namespace {

TEST(CoreLoadView, BarsShowEachCoresLoadAndTheSummaryIsWhatIsRead) {
    CoreLoadView view(true);
    view.setSample(CPULoadSample{{0.0, 1.0}, 1.5, {}});
    view.resize(view.sizeHint());
    ASSERT_GE(view.height(), 14);
    EXPECT_EQ(view.accessibleName(), view.summary());
    EXPECT_FALSE(view.summary().isEmpty());

    QPixmap pixmap(view.size());
    pixmap.fill(Qt::transparent);
    view.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage image = pixmap.toImage();
    const int top = (view.height() - 14) / 2;
    // An idle core: a faint track, filled only at the very bottom; a busy core: opaque from top to bottom.
    EXPECT_NEAR(image.pixelColor(1, top + 2).alphaF(), 0.25, 0.05);
    EXPECT_GT(image.pixelColor(1, top + 13).alphaF(), 0.9);
    EXPECT_GT(image.pixelColor(6, top + 2).alphaF(), 0.9);

    view.setSample(std::nullopt);
    EXPECT_TRUE(view.accessibleName().isEmpty());
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));
}

} // namespace
} // namespace kestro
