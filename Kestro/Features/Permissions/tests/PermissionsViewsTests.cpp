/*
 * Tests the repair box, the settings page and the onboarding window as real widgets over a real
 * PermissionCenter and FinderExtensionStatus. Fixture supplies both models, backed by temporary
 * folders, counters and a flag in place of the desktop. Tests change the flag or the files, let a
 * refresh carry the change into the models, and then read what the widgets show. Work started by a
 * click or by showing a widget finishes later, so the tests wait on a condition in the model
 * before checking the widgets.
 */
#include <atomic>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Shared/Components/LocalizedText.h"

#include "AnsweringAlerts.h"
#include "Features/Permissions/ExtensionRepairBox.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/FinderOnboardingWindow.h"
#include "Features/Permissions/OutcomeLine.h"
#include "Features/Permissions/PermissionCenter.h"
#include "Features/Permissions/PermissionsSettingsView.h"
#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/StatusChip.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;

// Our module installed in the folder the file manager loads, and optionally an older copy elsewhere.
struct Fixture {
    // All three folders exist in each setup. `installed` fills the first and `stale` the second;
    // the third starts empty, so that a test can make a copy appear there later.
    explicit Fixture(bool stale, bool installed = true) {
        fs::create_directories(loaded);
        fs::create_directories(other);
        fs::create_directories(older);
        if (installed) {
            std::ofstream(loaded / "libkestro-nautilus.so") << "module";
        }
        if (stale) {
            std::ofstream(other / "libkestro-nautilus.so") << "old";
        }
        PermissionCenter::Environment environment;
        environment.extensionFolders = {loaded, other, older};
        environment.moduleFileName = "libkestro-nautilus.so";
        // The answer depends on the argument alone and the disk is not consulted, unlike the
        // folder listing, which sees the files written above.
        environment.ownExtension = [own = (loaded / "libkestro-nautilus.so").string(), installed] {
            return installed ? own : std::string();
        };
        environment.fileManager = "/usr/bin/nautilus";
        // This lambda and the one that opens the settings capture `this`, so a fixture must stay
        // at the address where it was built.
        environment.run = [this](const fs::path &, const std::vector<std::string> &) {
            ++fileManagerQuits;
            return std::optional<ProcessRunner::Output>(ProcessRunner::Output{});
        };
        environment.remove = [](const fs::path &path) -> std::optional<std::string> {
            fs::remove(path);
            return std::nullopt;
        };
        environment.notificationSettings = [] { return NotificationStatus::authorized; };
        environment.openNotificationSettings = [this] { ++settingsOpened; };
        // Comes last because the environment is moved into the center and must be complete by
        // then.
        center = std::make_unique<PermissionCenter>(std::move(environment));
    }

    QTemporaryDir root;
    fs::path loaded = fs::path(root.path().toStdString()) / "loaded";
    fs::path other = fs::path(root.path().toStdString()) / "other";
    fs::path older = fs::path(root.path().toStdString()) / "older";
    // Atomic, so that the count may be raised on a thread other than the one the test reads it
    // from.
    std::atomic<int> fileManagerQuits = 0;
    bool enabled = false;
    int settingsOpened = 0;
    FinderExtensionStatus status{[this] { return enabled; }};
    // Declared last and so destroyed first, while the counters and folders its callbacks use still
    // exist.
    std::unique_ptr<PermissionCenter> center;
};

TEST(ExtensionRepairBox, MessageButtonAndOutcome) {
    Fixture setup(true);
    // The box is built before the first refresh, so the message checked below can only come from
    // following the center's later update.
    ExtensionRepairBox box(*setup.center);
    QCoro::waitFor(setup.center->refresh());
    EXPECT_EQ(box.message(), localized("settings.permissions.repair.message.stale"));
    EXPECT_FALSE(box.repairButton()->isHidden());
    EXPECT_TRUE(box.outcomeLine()->isHidden());

    // The restart closes the file manager's windows, so the user is asked first; Cancel leaves everything.
    const auto alerts = std::make_shared<testing::AnsweringAlerts>(1);
    // The presenter is shared by the whole process. The replaced one is kept and put back once the
    // second question has been answered.
    const auto previous = AlertPresenter::replace(alerts);
    box.repairButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->shown.size() == 1; }, 30000));
    EXPECT_EQ(alerts->shown[0].message, L10n::string("settings.permissions.repair.confirm.title"));
    // That nothing happens can't be waited for as a condition, so a repair started despite Cancel
    // gets 50 ms to show itself.
    QTest::qWait(50);
    EXPECT_FALSE(setup.center->repairOutcome().has_value());
    EXPECT_TRUE(fs::exists(setup.other / "libkestro-nautilus.so"));

    // Choice 1 stood for Cancel; 0 is the confirming button, so the same click now leads to the
    // repair.
    alerts->choice = 0;
    box.repairButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.center->repairOutcome().has_value(); }, 30000));
    AlertPresenter::replace(previous);
    // The stale copy is gone and our module remains, so the message moves on from the stale
    // wording while the outcome line reports success.
    EXPECT_EQ(box.message(), localized("settings.permissions.repair.message.unregistered"));
    EXPECT_FALSE(box.outcomeLine()->isHidden());
    EXPECT_EQ(box.outcomeLine()->text(), localized("settings.permissions.repair.done"));

    Fixture missing(false, false);
    // No refresh is made here: the button has to be hidden from construction on.
    ExtensionRepairBox unavailable(*missing.center);
    EXPECT_TRUE(unavailable.repairButton()->isHidden()) << "nothing to repair towards";
}

// A copy that turns up after the box listed its copies is not removed, and the file manager is quit only for
// copies the user agreed to remove; the button rests while the question is open.
TEST(ExtensionRepairBox, RemovesWhatItAskedAboutAndNothingThatAppearedSince) {
    // With no presenter installed, the question arrives as a real QMessageBox below the window,
    // which lets the test look at the box while the question is open.
    const auto previous = AlertPresenter::replace(nullptr);
    struct Case {
        const char *name;
        bool staleWhenListed;
    };
    // In the first case one copy is listed and a second appears before the click. In the second
    // case nothing is listed, so the click runs without a question and must leave the newly
    // appeared copy alone.
    for (const auto &[name, staleWhenListed] :
         {Case{"asked about a copy", true}, Case{"nothing to ask about", false}}) {
        SCOPED_TRACE(name);
        Fixture setup(staleWhenListed);
        QWidget window;
        auto *box = new ExtensionRepairBox(*setup.center, &window);
        (new QVBoxLayout(&window))->addWidget(box);
        window.resize(440, 140);
        window.show();
        QCoro::waitFor(setup.center->refresh());
        const auto appeared = setup.older / "libkestro-nautilus.so";
        // Written after the refresh, so neither the center's list nor the box knows of this copy
        // at the click.
        std::ofstream(appeared) << "old";

        box->repairButton()->click();
        if (staleWhenListed) {
            QMessageBox *question = nullptr;
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return (question = window.findChild<QMessageBox *>()) != nullptr; }, 60000));
            EXPECT_FALSE(box->repairButton()->isEnabled()) << "a second click would ask again";
            for (const auto appearance : {AppearanceMode::light, AppearanceMode::dark}) {
                const testing::AppearanceScope scope(appearance);
                QCoreApplication::processEvents();
                testing::keepRendering(box->grab().toImage(), appearance == AppearanceMode::light
                                                                  ? QStringLiteral("repair-asking-light")
                                                                  : QStringLiteral("repair-asking-dark"));
            }
            // Refreshing under the open question raises the center's stale list from one copy to
            // two. The question still covers only the first, and the update must not enable the
            // button again.
            QCoro::waitFor(setup.center->refresh());
            ASSERT_EQ(setup.center->staleRegistrations().size(), 2U);
            EXPECT_FALSE(box->repairButton()->isEnabled());
            // Picked by label because QMessageBox orders its buttons by platform convention.
            for (auto *button : question->buttons()) {
                if (button->text() ==
                    QString::fromStdString(L10n::string("settings.permissions.repair.confirm.action"))) {
                    button->click();
                }
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.center->repairOutcome().has_value(); }, 30000));
        EXPECT_TRUE(fs::exists(appeared));
        EXPECT_FALSE(fs::exists(setup.other / "libkestro-nautilus.so")) << "the copy asked about is removed";
        // One agreed removal means one quit. Without a removal the file manager keeps running.
        EXPECT_EQ(setup.fileManagerQuits, staleWhenListed ? 1 : 0);
        // In the first case two stale copies less the one removed leave one; in the second the one
        // that appeared is untouched. Either way a copy remains, so the outcome is a failure even
        // though no removal was refused.
        EXPECT_EQ(setup.center->repairOutcome(), PermissionCenter::Outcome::failed) << "a stale copy is left";
        EXPECT_TRUE(box->repairButton()->isEnabled());
    }
    AlertPresenter::replace(previous);
}

TEST(PermissionsSettingsView, ShowsChipRepairBoxAndNotificationStatus) {
    Fixture setup(true);
    PermissionsSettingsView page(setup.status, *setup.center);
    EXPECT_TRUE(page.repairBox()->isHidden()) << "nothing listed yet";
    EXPECT_EQ(page.notificationText(), localized("settings.permissions.notifications.checking"));

    // Showing the page is what starts the refresh; the test makes no refresh of the center itself.
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.center->notificationStatus().has_value(); }, 30000));
    EXPECT_FALSE(page.repairBox()->isHidden());
    EXPECT_EQ(page.notificationText(), localized("settings.permissions.notifications.allowed"));
    page.notificationButton()->click();
    EXPECT_EQ(setup.settingsOpened, 1);

    setup.enabled = true;
    // The probe is read only at a refresh, so setting the flag alone would leave the chip off.
    setup.status.refresh();
    EXPECT_TRUE(page.statusChip()->isOn());
}

TEST(FinderOnboardingWindow, StatesFollowTheStatusAndTheUsersRequest) {
    Fixture setup(true);
    int closed = 0;
    FinderOnboardingWindow window(setup.status, *setup.center, [&] { ++closed; });
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.center->registrations().has_value(); }, 30000));
    EXPECT_TRUE(setup.status.isPolling());
    EXPECT_FALSE(window.isShowingGranted());
    EXPECT_FALSE(window.isShowingRepair()) << "no repair before the user asked how";
    EXPECT_EQ(window.primaryButton()->text(), localized("onboarding.finder.openSettings"));

    // The first press counts as the user's request: it reveals the command and, because a stale
    // copy is listed, the repair box. The button then offers to open the settings again.
    window.primaryButton()->click();
    EXPECT_TRUE(window.isShowingCommand());
    EXPECT_TRUE(window.isShowingRepair());
    EXPECT_EQ(window.primaryButton()->text(), localized("onboarding.finder.openSettings.again"));

    setup.enabled = true;
    // Granted takes precedence over repair: the stale copy is still on disk, yet the repair box
    // goes away.
    setup.status.refresh();
    EXPECT_TRUE(window.isShowingGranted());
    EXPECT_FALSE(window.isShowingRepair());
    EXPECT_EQ(window.primaryButton()->text(), localized("common.done"));

    // Closing by Escape takes the same steps as finishing: the callback runs once, the window
    // hides and polling ends.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(setup.status.isPolling());

    // Switched off and on again elsewhere (the settings page): the window the user closed stays closed.
    for (const bool enabled : {false, true}) {
        // Polling stopped with the window, so both changes are brought in by hand. The hidden
        // window still follows the state without showing itself.
        setup.enabled = enabled;
        setup.status.refresh();
    }
    EXPECT_TRUE(window.isShowingGranted());
    EXPECT_FALSE(window.isVisible());
}

// In every state the buttons sit at the window's bottom, as far from it as the content is from the top.
TEST(FinderOnboardingWindow, ButtonsSitAtTheBottomInEveryState) {
    // The stale copy is needed for the repair box, which makes the second state taller than the
    // first.
    Fixture setup(true);
    FinderOnboardingWindow window(setup.status, *setup.center, [] {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.center->registrations().has_value(); }, 30000));
    // The window follows its content once the posted layout requests have run.
    const auto buttonsAtTheBottom = [&] {
        return QTest::qWaitFor(
            [&] {
                const QWidget *button = window.primaryButton();
                // The button's lower edge is mapped into window coordinates: in a window 400 high
                // with that edge at 380, the gap is the required 20.
                return window.height() - button->mapTo(&window, QPoint(0, button->height())).y() == 20;
            },
            60000);
    };
    EXPECT_TRUE(buttonsAtTheBottom()) << "instructions";
    window.primaryButton()->click();
    EXPECT_TRUE(window.isShowingRepair());
    EXPECT_TRUE(buttonsAtTheBottom()) << "instructions with the repair box";
    setup.enabled = true;
    setup.status.refresh();
    EXPECT_TRUE(buttonsAtTheBottom()) << "granted";
}

// The window opens on its primary button; Return presses it from the text, and Return on Later closes.
TEST(FinderOnboardingWindow, ReturnPressesThePrimaryButtonOrTheFocusedOne) {
    Fixture setup(true);
    int closed = 0;
    FinderOnboardingWindow window(setup.status, *setup.center, [&] { ++closed; });
    window.show();
    window.activateWindow();
    // A widget holds the application's focus only in an active window, so the focus check has to
    // wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.primaryButton());

    // Sent to whichever widget has focus, as a real key press would be. It makes the request and
    // must not close the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(window.isRequested());
    EXPECT_EQ(closed, 0);

    // With focus on Later, Return has to press that button and not the primary one; the close
    // callback tells the two apart.
    window.laterButton()->setFocus();
    QTest::keyClick(window.laterButton(), Qt::Key_Return);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST(PermissionsRendering, PageAndOnboardingInLightAndDark) {
    for (const auto appearance : {AppearanceMode::light, AppearanceMode::dark}) {
        // Declared before the widgets of this pass, so they are created, drawn and destroyed
        // within the chosen appearance.
        const testing::AppearanceScope scope(appearance);
        const auto suffix = appearance == AppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark");
        Fixture setup(true);
        PermissionsSettingsView page(setup.status, *setup.center);
        page.resize(620, 420);
        page.show();
        // Waits until the page has left its checking text, so that the kept picture shows a
        // settled state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup.center->notificationStatus().has_value(); }, 30000));
        auto image = page.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QStringLiteral("permissions-") + suffix);

        FinderOnboardingWindow window(setup.status, *setup.center, [] {});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.primaryButton()->click();
        QTest::qWait(0);
        image = window.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QStringLiteral("onboarding-") + suffix);

        setup.enabled = true;
        setup.status.refresh();
        // The window takes the content's new size once the content's layout asks for it.
        QTest::qWait(0);
        image = window.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QStringLiteral("onboarding-granted-") + suffix);
        window.hide();
    }
}

} // namespace
} // namespace kestro
