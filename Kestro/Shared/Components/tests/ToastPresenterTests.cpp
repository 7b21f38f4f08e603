/*
 * These tests drive ToastPresenter with a hand-moved clock and a fixed screen placement, so
 * countdowns and positions can be checked exactly. Showing a toast starts a countdown, advance()
 * moves it on, and a null toast() means the toast has gone. Synthetic enter and leave events stand
 * in for the pointer. Action handlers are awaited through the real event loop, and the
 * application-shutdown case runs in a child process.
 */
#include <chrono>
#include <memory>
#include <unistd.h>

#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ManualFeedbackClock.h"
#include "OneScreenPlacement.h"
#include "Shared/Components/ToastPresenter.h"

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The pointer crossing the toast's edge near its corner reaches its window and each widget down to the one under
// it, as Qt delivers it.
template <typename Deliver> void alongThePointer(QWidget &toast, Deliver deliver) {
    // Both crossing directions use the same point, so the widgets that were entered are the ones
    // that get the leave.
    const QPoint corner(5, 5);
    // The point is converted to each widget's own coordinates before the next lookup. The walk
    // stops when childAt finds no child under it.
    for (QWidget *widget = &toast; widget != nullptr; widget = widget->childAt(widget->mapFrom(&toast, corner))) {
        deliver(*widget, QPointF(widget->mapFrom(&toast, corner)));
    }
}

void pointerEnters(QWidget &toast) {
    alongThePointer(toast, [&](QWidget &widget, QPointF local) {
        QEnterEvent event(local, local, toast.mapToGlobal(QPointF(5, 5)));
        // sendEvent delivers before it returns, so the hover state can be checked right after the
        // call.
        QCoreApplication::sendEvent(&widget, &event);
    });
}

void pointerLeaves(QWidget &toast) {
    alongThePointer(toast, [](QWidget &widget, QPointF) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &event);
    });
}

struct ToastFixture : ::testing::Test {
    // The clock is declared before the presenter because the presenter's initialiser uses it.
    // Sharing it lets the test move the same clock the presenter counts on.
    std::shared_ptr<ManualFeedbackClock> clock = std::make_shared<ManualFeedbackClock>();
    ToastPresenter presenter{clock, &oneScreenPlacement};
};

using ToastTiming = ToastFixture;

TEST_F(ToastTiming, HidesFourSecondsAfterItWasShown) {
    presenter.show("Extracted 3 items", "checkmark.circle", false);
    ASSERT_NE(presenter.toast(), nullptr);
    EXPECT_TRUE(presenter.toast()->isVisible());
    // The two steps bracket the limit: the toast is still there at 3.8 s and gone at 4.0 s.
    clock->advance(3800ms);
    EXPECT_NE(presenter.toast(), nullptr);
    clock->advance(200ms);
    EXPECT_EQ(presenter.toast(), nullptr);
}

TEST_F(ToastTiming, ThePointerRestingOnTheToastPausesTheCountdown) {
    presenter.show("Extracted", "checkmark.circle", false);
    clock->advance(1s);
    pointerEnters(*presenter.toast());
    EXPECT_TRUE(presenter.isHovering());
    // These two seconds must not count. One second before them plus 2.8 s after makes 3.8 s of
    // countdown, and the last 200 ms completes the four, six seconds after the toast was shown.
    clock->advance(2s);
    pointerLeaves(*presenter.toast());
    clock->advance(2800ms);
    EXPECT_NE(presenter.toast(), nullptr);
    clock->advance(200ms);
    EXPECT_EQ(presenter.toast(), nullptr);
}

TEST_F(ToastTiming, ANewToastReplacesTheOldOneAndGetsItsOwnFourSeconds) {
    presenter.show("first", "checkmark.circle", false);
    QWidget *first = presenter.toast();
    // The first toast never gets a leave event. A hover state carried over to the second would
    // pause its countdown and keep it beyond four seconds.
    pointerEnters(*first);
    clock->advance(1s);
    presenter.show("second", "xmark.circle", true);
    // The old pointer serves only as an address to compare, as its widget may be gone by now.
    EXPECT_NE(presenter.toast(), first);
    // The new toast starts with the pointer counted as away.
    EXPECT_FALSE(presenter.isHovering());
    EXPECT_EQ(presenter.toast()->findChildren<QLabel *>().size(), 2);
    // One timer means the first toast's countdown was cancelled on replacement and not left
    // running beside the new one.
    EXPECT_EQ(clock->activeTimers(), 1);
    clock->advance(3800ms);
    EXPECT_NE(presenter.toast(), nullptr);
    clock->advance(200ms);
    EXPECT_EQ(presenter.toast(), nullptr);
    EXPECT_EQ(clock->activeTimers(), 0);
}

TEST_F(ToastTiming, ADestroyedPresenterTakesItsToastAndCountdownAlong) {
    QPointer<QWidget> toast;
    {
        ToastPresenter shortLived{clock, &oneScreenPlacement};
        shortLived.show("gone", "checkmark.circle", false);
        toast = shortLived.toast();
        EXPECT_EQ(clock->activeTimers(), 1);
    }
    // No event loop runs after the scope ends, so the presenter has to delete its toast directly.
    EXPECT_TRUE(toast.isNull());
    EXPECT_EQ(clock->activeTimers(), 0);
    // Moving past the four seconds would fire a leftover callback into the destroyed presenter.
    clock->advance(5s);
}

using ToastContent = ToastFixture;

TEST(ToastPlacement, SitsAtTheBottomCentreOfTheScreenUnderThePointer) {
    ToastPresenter onScreen{std::make_shared<ManualFeedbackClock>(), &oneScreenPlacement};
    onScreen.show("placed", "checkmark.circle", false);
    const QWidget &toast = *onScreen.toast();
    // The toast is centred on x 960 with its bottom edge at 1040 - 80 = 960. A toast 200 wide and
    // 40 high would sit at (860, 920).
    EXPECT_EQ(toast.pos(), QPoint(960 - toast.width() / 2, 1040 - 80 - toast.height()));

    ToastPresenter nowhere{std::make_shared<ManualFeedbackClock>(), [] { return HeadsUpPlacement(); }};
    nowhere.show("placed", "checkmark.circle", false);
    const QWidget &lost = *nowhere.toast();
    // A default-constructed placement must still give a usable position: centred on x 640 with the
    // bottom edge at 800 - 80 = 720.
    EXPECT_EQ(lost.pos(), QPoint(640 - lost.width() / 2, 800 - 80 - lost.height()));
}

// The shared presenter's toast is a window, which must be gone before the application object is. Ending the
// application object runs in a child process of its own, so the rest of the run keeps its application.
TEST(ToastPlacement, TheProgramsOwnPresenterEndsWithTheProgram) {
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a bare fork, so the child builds an application object of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto endTheApplication = [] {
        ToastPresenter::shared().show("shared", "checkmark.circle", false);
        // The guarded pointer outlives the presenter's toast and gives the exit code: 2 if no
        // toast appeared, 1 if it survived the application, 0 if it went in time.
        const QPointer<QWidget> toast(ToastPresenter::shared().toast());
        if (toast.isNull()) {
            ::_exit(2);
        }
        // The test's application object lives on the stack of main: it is ended in place, and the child leaves
        // without unwinding.
        QCoreApplication::instance()->~QCoreApplication();
        ::_exit(toast.isNull() ? 0 : 1);
    };
    EXPECT_EXIT(endTheApplication(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ToastContent, TheActionRunsItsHandlerAndLeavesTheToast) {
    int pressed = 0;
    presenter.show("Compressed 2 archives", "checkmark.circle", false,
                   ToastPresenter::Action{"toast.showInFinder", [&] { ++pressed; }});
    auto *button = presenter.toast()->findChild<QPushButton *>();
    ASSERT_NE(button, nullptr);
    button->click();
    // The handler may run after click() has returned, so the test waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed > 0; }, 30000));
    // Another pass over pending events gives a second queued call the chance to show up before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(pressed, 1);
    ASSERT_NE(presenter.toast(), nullptr);
    // Pressing the action does not dismiss the toast; its countdown still does.
    clock->advance(4s);
    EXPECT_EQ(presenter.toast(), nullptr);
}

TEST_F(ToastContent, AnActionThatShowsANewToastReplacesItsOwn) {
    presenter.show("first", "checkmark.circle", false,
                   ToastPresenter::Action{"toast.again", [&] { presenter.show("second", "checkmark.circle", false); }});
    // The handler replaces the very toast whose button is being clicked, so the old button must
    // survive until its click has been handled.
    presenter.toast()->findChild<QPushButton *>()->click();
    // The second toast has no action, so a missing button shows that the replacement happened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.toast()->findChild<QPushButton *>() == nullptr; }, 30000));
}

TEST_F(ToastContent, StaysWithinItsWidestSizeAndTwoLines) {
    presenter.show("Plain", "checkmark.circle", false);
    EXPECT_EQ(presenter.toast()->findChild<QPushButton *>(), nullptr);
    // The width is stored as a number because the next show() replaces this toast.
    const int narrow = presenter.toast()->width();

    // One text can wrap at its spaces. The other begins with a run of 454 characters without a
    // space, which word wrapping alone could not fit into 520 pixels.
    const QString longText = QString("A very long message about many archives that were extracted. ").repeated(8);
    const QString longName = QString("holiday_photos_").repeated(30) + ".zip was extracted";
    for (const QString &text : {longText, longName}) {
        presenter.show(text, "exclamationmark.triangle", true, ToastPresenter::Action{"common.retry", [] {}});
        EXPECT_GT(presenter.toast()->width(), narrow);
        EXPECT_LE(presenter.toast()->width(), 520);
        for (const QLabel *label : presenter.toast()->findChildren<QLabel *>()) {
            // At most one line break means at most two lines.
            EXPECT_LE(label->text().count('\n'), 1);
        }
    }
}

} // namespace
} // namespace kestro
