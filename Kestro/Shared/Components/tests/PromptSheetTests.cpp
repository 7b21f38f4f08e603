/*
 * Each test starts a coroutine that awaits PromptSheet::present, ends the prompt in some way and
 * checks the answer that lands in a Presentation. The content builder stores the finish callback
 * and the widgets there, so a test can click, type or call finish directly. Guarded pointers in
 * the same record show when the window has been destroyed. The cases cover free-standing prompts,
 * sheets on a visible parent, and parents that close, are deleted or are off screen.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "FreeStandingPrompt.h"
#include "Shared/Components/PromptSheet.h"

namespace kestro {
namespace {

// One presentation of a prompt whose content offers OK (answers 42) and Cancel (answers none).
struct Presentation {
    // The outer optional is empty until the coroutine resumes. After that the inner one holds the
    // answer, so "not answered yet" and "answered none" stay distinguishable.
    std::optional<std::optional<int>> result;
    PromptSheet::Finish<int> finish;
    QPointer<QWidget> content;
    QPointer<QPushButton> ok;
    QPointer<QPushButton> cancel;
    std::optional<QCoro::Task<>> task;

    // The window is found through the content, so this gives null before the content is built and
    // again once it is deleted.
    QDialog *dialog() const { return content ? qobject_cast<QDialog *>(content->window()) : nullptr; }
};

// The presentation is passed by address and written to after the await, so it must stay in place
// while the prompt is open.
QCoro::Task<> ask(Presentation *presentation, QWidget *parent) {
    presentation->result = co_await PromptSheet::present<int>(
        QStringLiteral("Question"), parent, [presentation](PromptSheet::Finish<int> finish) -> QWidget * {
            // This copy lets a test answer without a widget, even twice in a row.
            presentation->finish = finish;
            auto *content = new QWidget;
            auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
            auto *layout = new QVBoxLayout(content);
            layout->addWidget(buttons);
            presentation->content = content;
            presentation->ok = buttons->button(QDialogButtonBox::Ok);
            presentation->ok->setDefault(true);
            presentation->cancel = buttons->button(QDialogButtonBox::Cancel);
            // With content as the context object, the connection ends with the content and cannot
            // call finish afterwards.
            QObject::connect(buttons, &QDialogButtonBox::accepted, content, [finish] { finish(42); });
            QObject::connect(buttons, &QDialogButtonBox::rejected, content, [finish] { finish(std::nullopt); });
            return content;
        });
}

void start(Presentation &presentation, QWidget *parent = nullptr) {
    // The coroutine runs up to its first suspension inside this call, so the checks below can
    // expect a visible dialog without running an event loop.
    presentation.task.emplace(ask(&presentation, parent));
    ASSERT_NE(presentation.dialog(), nullptr);
    ASSERT_TRUE(presentation.dialog()->isVisible());
    ASSERT_FALSE(presentation.result.has_value());
}

TEST(PromptSheet, EveryWayOfEndingAnswersOnceAndTakesThePromptAway) {
    struct Case {
        const char *name;
        std::function<void(Presentation &)> end;
        std::optional<int> expected;
    };
    // Each row drives one way out and names the inner answer expected. The quit row emits
    // aboutToQuit directly, so the handlers run while the test process carries on.
    const std::vector<Case> cases{
        {"OK button", [](Presentation &p) { QTest::mouseClick(p.ok, Qt::LeftButton); }, 42},
        {"Cancel button", [](Presentation &p) { QTest::mouseClick(p.cancel, Qt::LeftButton); }, std::nullopt},
        {"Return presses the default button", [](Presentation &p) { QTest::keyClick(p.dialog(), Qt::Key_Return); }, 42},
        {"Escape", [](Presentation &p) { QTest::keyClick(p.dialog(), Qt::Key_Escape); }, std::nullopt},
        {"close button", [](Presentation &p) { p.dialog()->close(); }, std::nullopt},
        {"program quits", [](Presentation &) { QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection); },
         std::nullopt},
        {"confirm then cancel",
         [](Presentation &p) {
             // The first answer has to win: 42 is kept and the later none is ignored.
             p.finish(42);
             p.finish(std::nullopt);
         },
         42},
        {"answer then window closed",
         [](Presentation &p) {
             // The dialog is fetched before finish, because the lookup goes through content, which
             // finishing may release. The 7 differs from the button's 42, so it can only come from
             // this call.
             QDialog *dialog = p.dialog();
             p.finish(7);
             dialog->close();
         },
         7},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        Presentation presentation;
        start(presentation);
        // A guarded pointer turns null on deletion, which the checks after the ending rely on.
        QPointer<QDialog> dialog = presentation.dialog();
        EXPECT_EQ(dialog->parentWidget(), nullptr) << "without a parent the prompt is a window of its own";
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Question"));

        entry.end(presentation);
        // Nothing waits between the ending and this check, so the answer must have arrived when
        // the step returns.
        ASSERT_TRUE(presentation.result.has_value());
        EXPECT_EQ(*presentation.result, entry.expected);
        // The window may be deleted already or merely hidden with its deletion pending, and both
        // are accepted here.
        if (dialog) {
            EXPECT_FALSE(dialog->isVisible());
        }
        // Waiting runs the event loop, which a deferred deletion needs in order to happen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 30000)) << "the window is released";
    }
}

TEST(PromptSheet, IsAWindowModalSheetOnAVisibleParentAndAnswersNoneWhenTheParentCloses) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    Presentation presentation;
    start(presentation, &parent);
    EXPECT_EQ(presentation.dialog()->parentWidget(), &parent);
    EXPECT_EQ(presentation.dialog()->windowModality(), Qt::WindowModal);

    // Closing only hides this stack-allocated parent, so the answer must come from the close
    // itself and not from destruction.
    parent.close();
    ASSERT_TRUE(presentation.result.has_value());
    EXPECT_EQ(*presentation.result, std::nullopt);
}

TEST(PromptSheet, AnswersNoneWhenTheParentGoesAway) {
    auto *parent = new QWidget;
    parent->show();
    Presentation presentation;
    start(presentation, parent);
    // Here the parent is destroyed without a close() call first, and the prompt must still answer
    // none before delete returns.
    delete parent;
    ASSERT_TRUE(presentation.result.has_value());
    EXPECT_EQ(*presentation.result, std::nullopt);
}

// A sheet on a window that is not on screen would wait where nobody sees it.
TEST(PromptSheet, AMinimisedOrHiddenParentGivesAFreeStandingPrompt) {
    for (const auto how : {testing::OffScreenWindow::minimised, testing::OffScreenWindow::hidden}) {
        SCOPED_TRACE(how == testing::OffScreenWindow::minimised ? "minimised" : "hidden");
        QWidget parent;
        // The parent has to be off screen before the prompt starts, since the choice between sheet
        // and free window is tested at presentation.
        testing::putOffScreen(parent, how);
        Presentation presentation;
        start(presentation, &parent);
        testing::expectFreeStanding(*presentation.dialog());
        QTest::mouseClick(presentation.ok, Qt::LeftButton);
        // Comparing with a wrapped 42 fails both for an unanswered prompt and for an answer of
        // none.
        EXPECT_EQ(presentation.result, std::optional<std::optional<int>>(42));
    }
}

} // namespace
} // namespace kestro
