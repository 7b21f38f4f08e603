/*
 * Types into a password prompt and checks what comes back: a PasswordAnswer with the text and the
 * Remember flag, or nullopt when the user cancels. PromptFixture joins the view to a recorder, and
 * the tests act on its field, toggles and confirm button before reading that recorder. The reason
 * passed in decides the wording, the count of attempts left and the shake. The tests also hold the
 * prompt to emptying its field once it is answered, cancelled or closed.
 */
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "Features/Extract/PasswordPromptView.h"
#include "KestroCore/L10n.h"
#include "Shared/Sheets/SheetText.h"
#include "SheetTestSupport.h"

namespace kestro {
namespace {

using testing::Answers;
using testing::showActive;

// answers is declared before view because the view is built with its callback, and so it is also
// destroyed after it. The constructor does not show the prompt; a test calls showActive() when it
// needs focus and keys.
struct PromptFixture {
    Answers<std::optional<PasswordAnswer>> answers;
    PasswordPromptView view;

    explicit PromptFixture(PasswordPromptReason reason = PasswordPromptReason::required(),
                           PasswordPromptAction action = PasswordPromptAction::extract, bool canRemember = true)
        : view("secret.7z", reason, action, canRemember, answers.finish()) {}

    QLineEdit &field() { return *view.findChild<QLineEdit *>(); }
    // Takes the last push button in child order, as its caption changes with the action. A button
    // added after it in the prompt would be returned here instead.
    QPushButton &confirm() { return *view.findChildren<QPushButton *>().back(); }
    // Finds hidden checkboxes too, which lets a test ask whether one is visible.
    QCheckBox &toggle(std::string_view key) { return *testing::childWithText<QCheckBox>(view, localized(key)); }
};

TEST(PasswordPromptView, AnswersTheTypedPasswordOnlyWhenThereIsOne) {
    PromptFixture prompt;
    showActive(prompt.view);
    EXPECT_TRUE(prompt.field().hasFocus());
    EXPECT_FALSE(prompt.confirm().isEnabled());
    // Return in the field does not pass through the disabled button, so the empty case has to be
    // refused on this path as well.
    QTest::keyClick(&prompt.field(), Qt::Key_Return);
    EXPECT_TRUE(prompt.answers.given.empty());

    // Spaces are a password like any other: nothing is trimmed.
    QTest::keyClicks(&prompt.field(), " ");
    EXPECT_TRUE(prompt.confirm().isEnabled());
    QTest::keyClick(&prompt.field(), Qt::Key_Return);
    EXPECT_EQ(prompt.answers.only(), (PasswordAnswer{" ", false}));
    // The typed text does not outlive the answer, and a second answer is not given.
    EXPECT_TRUE(prompt.field().text().isEmpty());
    prompt.view.cancel();
    EXPECT_EQ(prompt.answers.given.size(), 1U);
}

TEST(PasswordPromptView, CancelAndEscapeAnswerNothing) {
    for (const bool byEscape : {false, true}) {
        PromptFixture prompt;
        showActive(prompt.view);
        // With a password typed, the checks below show that cancelling neither answers with it nor
        // leaves it in the field.
        QTest::keyClicks(&prompt.field(), "hunter2");
        if (byEscape) {
            QTest::keyClick(&prompt.field(), Qt::Key_Escape);
        } else {
            testing::childWithText(prompt.view, localized("common.cancel"))->click();
        }
        EXPECT_EQ(prompt.answers.only(), std::nullopt);
        EXPECT_TRUE(prompt.field().text().isEmpty());
    }
}

TEST(PasswordPromptView, ClosingTheWindowForgetsThePassword) {
    PromptFixture prompt;
    showActive(prompt.view);
    QTest::keyClicks(&prompt.field(), "hunter2");
    // Closing the window uses neither the button nor Escape, so the field must be emptied on this
    // path too.
    prompt.view.close();
    EXPECT_TRUE(prompt.field().text().isEmpty());
}

// Showing and hiding the password changes only the echo mode. The text must come through both
// switches unchanged and reach the answer along with the Remember flag.
TEST(PasswordPromptView, RevealingKeepsTheTextAndRememberIsAnsweredAsSet) {
    PromptFixture prompt(PasswordPromptReason::required(), PasswordPromptAction::open);
    showActive(prompt.view);
    QTest::keyClicks(&prompt.field(), "pa55");
    prompt.toggle("password.show").click();
    EXPECT_EQ(prompt.field().echoMode(), QLineEdit::Normal);
    prompt.toggle("password.show").click();
    EXPECT_EQ(prompt.field().echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompt.field().text(), QStringLiteral("pa55"));
    // No accessible name or tooltip carries what was typed.
    EXPECT_FALSE(prompt.field().accessibleName().contains(QStringLiteral("pa55")));
    EXPECT_TRUE(prompt.field().toolTip().isEmpty());

    // Remember starts unticked here, so this one click is what makes the second field of the
    // answer true.
    prompt.toggle("password.remember").click();
    EXPECT_EQ(prompt.confirm().text(), localized("password.action.open"));
    prompt.confirm().click();
    EXPECT_EQ(prompt.answers.only(), (PasswordAnswer{"pa55", true}));
}

TEST(PasswordPromptView, RememberIsOfferedOnlyWhenTheCallerCanSave) {
    PromptFixture prompt(PasswordPromptReason::required(), PasswordPromptAction::test, false);
    showActive(prompt.view);
    // The box exists but is hidden, so it can be looked up without being offered.
    EXPECT_FALSE(prompt.toggle("password.remember").isVisible());
    EXPECT_EQ(prompt.confirm().text(), localized("password.action.test"));
}

// One flag stands for two signs, the label with the attempts left and the shake animation, which
// must appear together or not at all. vaultFailed(3) also carries a number, but tells it in the
// reason text and shows neither sign.
TEST(PasswordPromptView, EachReasonSaysWhyAndOnlyAWrongPasswordShakes) {
    struct Case {
        PasswordPromptReason reason;
        std::string reasonText;
        bool showsAttempts;
    };
    const Case cases[] = {
        {PasswordPromptReason::wrong(2), L10n::string("password.reason.wrong"), true},
        {PasswordPromptReason::vaultFailed(3), L10n::format("password.reason.vaultFailed %lld", {std::int64_t{3}}),
         false},
        {PasswordPromptReason::required(), L10n::string("password.reason.encrypted"), false},
    };
    for (const auto &testCase : cases) {
        PromptFixture prompt(testCase.reason);
        EXPECT_EQ(prompt.view.reasonText().toStdString(), testCase.reasonText);
        showActive(prompt.view);
        auto *attempts = prompt.view.findChild<QLabel *>(QStringLiteral("attemptsLeft"));
        EXPECT_EQ(attempts != nullptr, testCase.showsAttempts);
        EXPECT_EQ(prompt.view.findChild<QVariantAnimation *>(QStringLiteral("shake")) != nullptr,
                  testCase.showsAttempts);
        if (attempts != nullptr) {
            // Only the wrong(2) case has this label, hence the fixed 2.
            EXPECT_EQ(attempts->text(), localized("password.attemptsLeft %lld", {std::int64_t{2}}));
        }
    }
}

// After a wrong password the prompt asks again with the Remember choice the user made the time before.
TEST(PasswordPromptView, AWrongPasswordKeepsTheRememberChoice) {
    for (const bool remember : {false, true}) {
        // The second argument is the earlier choice. It must tick the box and come back in the
        // answer without a click.
        PromptFixture prompt(PasswordPromptReason::wrong(2, remember));
        showActive(prompt.view);
        EXPECT_EQ(prompt.toggle("password.remember").isChecked(), remember);
        QTest::keyClicks(&prompt.field(), "again");
        QTest::keyClick(&prompt.field(), Qt::Key_Return);
        EXPECT_EQ(prompt.answers.only(), (PasswordAnswer{"again", remember}));
    }
}

TEST(PasswordPromptView, RendersAfterAWrongPassword) {
    PromptFixture prompt(PasswordPromptReason::wrong(2));
    showActive(prompt.view);
    testing::expectRendered(prompt.view, QStringLiteral("password-prompt"));
}

} // namespace
} // namespace kestro
