#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "AnsweringAlerts.h"
#include "FreeStandingPrompt.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Log.h"
#include "Shared/Components/ErrorPresenter.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"

namespace kestro {
namespace {

// Routes alerts and reveal requests into `alerts` and `revealed`, so that no test opens a box or a
// file manager. Both replacements are made through static functions and would carry over into
// later tests if TearDown did not undo them.
class ErrorPresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousAlerts_ = AlertPresenter::replace(alerts);
        // The lambda writes into this fixture, so it must be replaced again before the fixture is
        // destroyed.
        previousRevealer_ = ErrorPresenter::replaceRevealer([this](const Url &url) { revealed.push_back(url); });
    }
    void TearDown() override {
        AlertPresenter::replace(previousAlerts_);
        ErrorPresenter::replaceRevealer(previousRevealer_);
    }

    // Runs the presenter to its end and returns its answer. If it were still waiting when the call
    // returns, the result would be empty: the expectation fails and the answer counts as false.
    bool present(const ArchiveError &error, std::optional<Url> archive = std::nullopt,
                 std::optional<Url> destination = std::nullopt, QWidget *window = nullptr) {
        std::optional<bool> result;
        // The coroutine reads its captures through the closure, so the closure must outlive it.
        const auto body = [&]() -> QCoro::Task<> {
            result = co_await ErrorPresenter::present(error, archive, destination, window);
        };
        auto task = body();
        EXPECT_TRUE(result.has_value()) << "the answering presenter answers at once";
        return result.value_or(false);
    }

    std::shared_ptr<testing::AnsweringAlerts> alerts = std::make_shared<testing::AnsweringAlerts>();
    std::vector<Url> revealed;

private:
    std::shared_ptr<AlertPresenter> previousAlerts_;
    ErrorPresenter::Revealer previousRevealer_;
};

const Url archiveUrl = Url::fileUrl("/home/user/Photos.part1.rar");
const Url destinationUrl = Url::fileUrl("/home/user/Out", true);

TEST_F(ErrorPresenterTest, ButtonsAndAnswerForEachKindOfError) {
    // One error with the URLs passed along, the buttons it must offer as localisation keys, and
    // the outcome. `choice` is an index into the buttons, with nothing for an alert closed without
    // a choice; `expected` is what present() returns.
    struct Case {
        ArchiveError error;
        std::optional<Url> archive;
        std::optional<Url> destination;
        std::vector<std::string> buttonKeys;
        std::optional<std::size_t> choice;
        bool expected;
        std::optional<Url> expectedReveal;
    };
    const std::vector<std::string> okOnly{"common.ok"};
    // Choice 0 is the first button, whatever it says: it gives true for entering a password or
    // retrying, but false for a lone OK or a button that reveals a file. The pairs with and
    // without a URL show that the reveal button needs the matching one: low disk space offers it
    // for a destination, not for an archive.
    const std::vector<Case> cases{
        {ArchiveError::wrongPassword(), {}, {}, {"error.action.enterPassword", "common.ok"}, 0, true, {}},
        {ArchiveError::wrongPassword(), {}, {}, {"error.action.enterPassword", "common.ok"}, 1, false, {}},
        {ArchiveError::passwordRequired("a.txt"), {}, {}, {"error.action.enterPassword", "common.ok"}, 0, true, {}},
        {ArchiveError::permissionDenied("/x"), {}, {}, {"common.retry", "common.ok"}, 0, true, {}},
        {ArchiveError::fileBusy("/x"), {}, {}, {"common.retry", "common.ok"}, 1, false, {}},
        {ArchiveError::fileBusy("/x"), {}, {}, {"common.retry", "common.ok"}, std::nullopt, false, {}},
        {ArchiveError::missingVolume({"Photos.part2.rar"}), {}, {}, okOnly, 0, false, {}},
        {ArchiveError::missingVolume({"Photos.part2.rar"}),
         archiveUrl,
         {},
         {"common.showInFinder", "common.ok"},
         0,
         false,
         archiveUrl},
        {ArchiveError::insufficientDiskSpace(10, 5),
         {},
         destinationUrl,
         {"error.action.openDestination", "common.ok"},
         0,
         false,
         destinationUrl},
        {ArchiveError::insufficientDiskSpace(10, 5), archiveUrl, {}, okOnly, 0, false, {}},
        {ArchiveError::unsupportedMethod("PPMd"), {}, {}, {"report.action.copyDiagnostics", "common.ok"}, 1, false, {}},
        {ArchiveError::crcMismatch("a.txt"), archiveUrl, destinationUrl, okOnly, 0, false, {}},
        {ArchiveError::damaged(DamageReason::truncated), {}, {}, okOnly, 0, false, {}},
        {ArchiveError::unsupportedFormat(), {}, {}, okOnly, 0, false, {}},
        {ArchiveError::notFound("/x"), {}, {}, okOnly, 0, false, {}},
        {ArchiveError::unsafePath("../x"), {}, {}, okOnly, 0, false, {}},
    };
    for (const Case &entry : cases) {
        // Names the failing row, since all the rows share the same expectations.
        SCOPED_TRACE(std::string(entry.error.caseName()) + " choosing " +
                     (entry.choice ? std::to_string(*entry.choice) : "nothing"));
        // One fixture serves all the rows, so the records of the row before must go first.
        alerts->shown.clear();
        revealed.clear();
        alerts->choice = entry.choice;
        EXPECT_EQ(present(entry.error, entry.archive, entry.destination), entry.expected);

        // Stops here when nothing was shown, as front() on an empty vector is undefined.
        ASSERT_EQ(alerts->shown.size(), 1u);
        const AlertDescription &alert = alerts->shown.front();
        EXPECT_EQ(alert.style, AlertDescription::Style::warning);
        EXPECT_EQ(alert.message, entry.error.errorDescription());
        EXPECT_EQ(alert.informativeText, entry.error.failureReason() + "\n" + entry.error.recoverySuggestion());
        std::vector<std::string> expectedButtons;
        for (const auto &key : entry.buttonKeys) {
            // Looked up in the current language, so the test does not depend on which one is
            // active.
            expectedButtons.push_back(L10n::string(key));
        }
        EXPECT_EQ(alert.buttons, expectedButtons);
        // Comparing the whole list also catches a reveal where none is expected, or a second one.
        EXPECT_EQ(revealed, entry.expectedReveal ? std::vector<Url>{*entry.expectedReveal} : std::vector<Url>{});
    }
}

TEST_F(ErrorPresenterTest, CancelledShowsAndLogsNothing) {
    ScopedLogCapture log;
    EXPECT_FALSE(present(ArchiveError::cancelled()));
    EXPECT_TRUE(alerts->shown.empty());
    EXPECT_TRUE(log.sink().records().empty());

    // The same capture goes on, so exactly one message now also confirms that the cancelled error
    // added none. The message must name the kind of error but must not contain the path.
    alerts->choice = 0;
    EXPECT_TRUE(present(ArchiveError::permissionDenied("/secret/place")));
    const auto messages = log.sink().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages.front().find("permissionDenied"), std::string::npos);
    EXPECT_EQ(messages.front().find("secret"), std::string::npos);
}

TEST_F(ErrorPresenterTest, CopyDiagnosticsReplacesTheClipboard) {
    // A known text beforehand makes sure the final value was put there by the button.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const ArchiveError error = ArchiveError::engineFailed(EngineID::sevenZip, 2, "Headers Error");
    alerts->choice = 0;
    EXPECT_FALSE(present(error));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), error.diagnostics());
}

TEST_F(ErrorPresenterTest, PassesTheWindowOn) {
    QWidget window;
    alerts->choice = 0;
    present(ArchiveError::notFound("/x"), {}, {}, &window);
    ASSERT_EQ(alerts->windows.size(), 1u);
    EXPECT_EQ(alerts->windows.front(), &window);
}

// The real presenter: a message box opened on the window, its first button the default, Escape the last.
TEST(MessageBoxAlertPresenter, ShowsAWindowModalBoxAndAnswersTheChosenButton) {
    QWidget window;
    window.resize(500, 300);
    window.show();
    const AlertDescription alert{AlertDescription::Style::warning, "Title", "Reason", {"Retry", "OK"}};
    MessageBoxAlertPresenter presenter;
    // The first round clicks the default button and expects index 0; the second presses Escape and
    // expects index 1, the last button.
    for (const bool escape : {false, true}) {
        // The outer optional tells whether the presenter has answered at all, the inner one holds
        // the answer.
        std::optional<std::optional<std::size_t>> choice;
        const auto body = [&]() -> QCoro::Task<> { choice = co_await presenter.show(alert, &window); };
        auto task = body();
        // The box may be deleted while the click is handled; the guarded pointer then turns null
        // instead of dangling.
        QPointer<QMessageBox> box = window.findChild<QMessageBox *>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Kestro"));
        EXPECT_EQ(box->text(), QStringLiteral("Title"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("Reason"));
        for (auto *label : box->findChildren<QLabel *>()) {
            // Labels without text, such as the one for the icon, are passed over.
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a file name is never read as markup";
            }
        }
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Retry"));
        if (escape) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(choice.has_value());
        EXPECT_TRUE(box.isNull() || !box->isVisible()) << "off screen before the caller goes on";
        EXPECT_EQ(*choice, escape ? std::optional<std::size_t>(1) : std::optional<std::size_t>(0));
        // The box may be deleted only once the event loop runs, which this wait does. It must be
        // gone before the next round, where findChild could otherwise return the old one. The 30
        // seconds are a limit, not a delay.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QMessageBox *>() == nullptr; }, 30000));
    }
}

// A minimised or hidden window cannot carry the box, so it must stand by itself even though the
// window is still passed in.
TEST(MessageBoxAlertPresenter, WithoutAWindowOnScreenTheBoxIsApplicationModalAndFreeStanding) {
    const AlertDescription alert{AlertDescription::Style::warning, "Title", "Reason", {"OK"}};
    MessageBoxAlertPresenter presenter;
    for (const auto how : {testing::OffScreenWindow::minimised, testing::OffScreenWindow::hidden}) {
        SCOPED_TRACE(how == testing::OffScreenWindow::minimised ? "minimised" : "hidden");
        QWidget window;
        testing::putOffScreen(window, how);
        std::optional<std::optional<std::size_t>> choice;
        const auto body = [&]() -> QCoro::Task<> { choice = co_await presenter.show(alert, &window); };
        auto task = body();
        QMessageBox *box = nullptr;
        // The box is searched for among the top-level widgets rather than as a child of the
        // window. Only a visible one counts, as a box from the earlier round may still be waiting
        // for deletion.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible()) {
                box = candidate;
            }
        }
        ASSERT_NE(box, nullptr);
        testing::expectFreeStanding(*box);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        // Return presses the default button, here the only one, at index 0.
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(choice.has_value());
        EXPECT_EQ(*choice, std::optional<std::size_t>(0));
    }
}

} // namespace
} // namespace kestro
