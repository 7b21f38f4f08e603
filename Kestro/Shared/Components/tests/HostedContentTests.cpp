/*
 * Covers how a window and the widget inside it work together. HostedContent ties the window's size
 * to its content: the geometry rule is checked alone first, then on live windows whose content
 * changes. WindowDraggableHostingView wraps a control so that a drag starting on it can move the
 * window; its test replaces startWindowMove with a counter, so nothing really moves. Size changes
 * arrive through the event loop, which is why those tests wait for a condition instead of reading
 * the size at once.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Shared/Components/HostedContent.h"
#include "Shared/Components/WindowDraggableHostingView.h"

namespace kestro {
namespace {

// The result is a rectangle only when there is something to change. From a window at (100, 50) of
// 300 x 200, content of 300 x 240 keeps the corner and gives height 240. An equal size, a zero in
// either direction, or a default QSize, which is -1 x -1, gives nullopt.
TEST(HostedContent, FittedGeometryKeepsTheTopLeftAndIgnoresEmptyAndUnchangedSizes) {
    struct Case {
        const char *name;
        QSize content;
        std::optional<QRect> expected;
    };
    const QRect window(100, 50, 300, 200);
    for (const Case &entry : {
             Case{"grows downward", {300, 240}, QRect(100, 50, 300, 240)},
             Case{"shrinks", {280, 120}, QRect(100, 50, 280, 120)},
             Case{"unchanged", {300, 200}, std::nullopt},
             Case{"no width", {0, 240}, std::nullopt},
             Case{"no height", {300, 0}, std::nullopt},
             Case{"invalid", QSize(), std::nullopt},
         }) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(HostedContent::fittedGeometry(window, entry.content), entry.expected);
    }
}

TEST(HostedContent, WindowTakesTheContentSizeAndFollowsItsChanges) {
    QWidget window;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    // Without margins and spacing the content height is the plain sum of its blocks: 100 at first,
    // 100 + 40 = 140 later.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *block = new QWidget;
    block->setFixedSize(200, 100);
    layout->addWidget(block);

    HostedContent::install(content, &window);
    EXPECT_EQ(window.size(), QSize(200, 100));
    window.move(40, 60);
    window.show();
    // Read after show, so a shift made while the window was being shown is not taken for a move
    // caused by the growth.
    const QPoint topLeft = window.pos();

    // A section opening below grows the window by its height, top edge and left edge staying.
    auto *section = new QWidget;
    section->setFixedSize(200, 40);
    layout->addWidget(section);
    // The layout reacts to the added widget from a posted event, hence the wait. Thirty seconds is
    // only the ceiling; it ends as soon as the height fits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() == 140; }, 30000));
    EXPECT_EQ(window.pos(), topLeft);
    EXPECT_EQ(window.width(), 200);

    // Content with nothing in it leaves the window as it is.
    block->hide();
    section->hide();
    // There is no change to wait for, so the event loop gets 50 ms in which a wrong resize could
    // arrive.
    QTest::qWait(50);
    EXPECT_EQ(window.size(), QSize(200, 140));
}

// A window shown before it was placed is left to the window manager, whatever size its content gives it: a
// position of its own would pin it at the unplaced corner.
TEST(HostedContent, AnUnplacedWindowGetsNoPositionOfItsOwn) {
    QWidget window;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *line = new QLabel(QStringLiteral("Short"));
    layout->addWidget(line);
    HostedContent::install(content, &window);
    window.show();
    line->setText(QStringLiteral("A much longer line that makes the content wider than it was"));
    // Waiting for the new width proves that the content did resize the window; only then does the
    // check of WA_Moved mean anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == content->sizeHint().width(); }, 30000));
    EXPECT_FALSE(window.testAttribute(Qt::WA_Moved));
}

TEST(WindowDraggableHostingView, DragOnAControlMovesAMovableWindowAndAPlainClickStillClicks) {
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("Cancel"));
    auto *view = new WindowDraggableHostingView(button, &window);
    int moves = 0;
    view->startWindowMove = [&](QWidget *moved) {
        EXPECT_EQ(moved, &window);
        ++moves;
        // Reports the move as started, as a window system that accepted the request would.
        return true;
    };
    view->resize(200, 80);
    window.show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    const QPoint centre = button->rect().center();

    // Not movable by its background: the view stays out of the way.
    EXPECT_FALSE(view->armsWindowDrag());
    // Press and release are sent apart, so that the pending state can be read while the button is
    // held.
    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(view->hasPendingWindowDrag());
    QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 1);

    WindowDraggableHostingView::setMovableByBackground(&window, true);
    ASSERT_TRUE(view->armsWindowDrag());
    QTest::mouseClick(button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2) << "a press and release without a drag is a click";
    EXPECT_EQ(moves, 0);

    QTest::mousePress(button, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(view->hasPendingWindowDrag());
    // A move event names no causing button and lists the left one as held. The step of 20 px is
    // larger than Qt's default drag distance of 10.
    QMouseEvent drag(QEvent::MouseMove, QPointF(centre + QPoint(20, 0)),
                     button->mapToGlobal(QPointF(centre + QPoint(20, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &drag);
    EXPECT_EQ(moves, 1);
    EXPECT_FALSE(view->hasPendingWindowDrag());
    // The button had already received the press, so the drag has to bring it up again without a
    // click; otherwise it would stay drawn as pressed.
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(clicks.count(), 2) << "the drag is no click";
}

} // namespace
} // namespace kestro
