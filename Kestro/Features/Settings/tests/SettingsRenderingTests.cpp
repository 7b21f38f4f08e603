/*
 * Draws the settings window once in the light and once in the dark appearance, going through the
 * pages and then the vault's add sheet. The stores are filled with sample data first, so that the
 * vault, the ignore rules and the custom extract folder have something to show. Pages whose
 * content arrives late are waited for, because a grab takes whatever is painted at that moment.
 * The pictures go to keepRendering() under names that carry the page and the scheme, which keeps
 * the two runs apart.
 */
#include <set>

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Settings/FeaturedAppRow.h"
#include "Features/Settings/SettingsRootView.h"
#include "Features/Settings/SettingsWindowController.h"
#include "SettingsTestSupport.h"
#include "Shared/DesignSystem/Appearance.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

using testing::SettingsEnvironment;

// Every built page in the whole window, saved for a person to look at, and checked not to be blank.
class SettingsRendering : public ::testing::TestWithParam<AppearanceMode> {
protected:
    void SetUp() override { Appearance::shared().setMode(GetParam()); }
    // The appearance is shared by the whole process, so a dark run would otherwise colour the
    // tests after it.
    void TearDown() override { Appearance::shared().setMode(AppearanceMode::light); }
};

TEST_P(SettingsRendering, EveryPage) {
    SettingsEnvironment e;
    e.vault.add("correct horse", "Holiday photos");
    // One entry gets a last use 26 hours back, which falls on an earlier calendar day; the other
    // has none, so both forms of that column are drawn.
    e.vault.markUsed(e.vault.add("battery staple", "Invoices")->id, now() - std::chrono::hours(26));
    e.ignoreRules.setRules({IgnoreRules::currentSchemaVersion, true, {"build/**", "*.bak"}});
    editSettings(e.settings, [](AppSettings &s) {
        s.extractDestination = ExtractDestination::custom(Url::fileUrl("/home/ada/Unpacked", true));
    });
    // Declared after the environment, so the window is destroyed before the stores and services it
    // works on.
    SettingsWindowController controller(e.context());
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.window()));

    const QString scheme = GetParam() == AppearanceMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (SettingsPage page : availableSettingsPages) {
        controller.select(page);
        // Pages that read something off the main thread are drawn once they have it.
        if (page == SettingsPage::performance) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    auto *line = controller.window().findChild<QWidget *>("settings.performance.hardware");
                    return line != nullptr && !line->isHidden();
                },
                60000));
        }
        if (page == SettingsPage::permissions) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return e.permissions.notificationStatus().has_value(); }, 60000));
        }
        if (page == SettingsPage::apps) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Looked up again on each turn, so a row created during the wait is found.
                    auto *row = controller.window().findChild<FeaturedAppRow *>();
                    return row != nullptr && row->isVisible();
                },
                60000));
        }
        // The page alone is judged: the sidebar beside it has colours enough to hide a blank page.
        const QImage pageImage = controller.window().currentPage()->grab().toImage();
        std::set<QRgb> colours;
        // Every third pixel both ways is enough: a page of 600 by 600 gives 200 by 200 samples. A
        // plain background has one colour, while the smoothed edges of text bring in many more.
        for (int y = 0; y < pageImage.height(); y += 3) {
            for (int x = 0; x < pageImage.width(); x += 3) {
                colours.insert(pageImage.pixel(x, y));
            }
        }
        EXPECT_GT(colours.size(), 20u) << rawValue(page) << " is blank";
        const QImage image = controller.window().grab().toImage();
        testing::keepRendering(image,
                               QStringLiteral("settings-%1-%2").arg(QString::fromUtf8(rawValue(page).data()), scheme));
    }

    // The vault's add sheet, with a password typed.
    controller.select(SettingsPage::vault);
    // The sheet is looked up right after the click, so click() has to return with the sheet open;
    // a sheet that ran its own blocking loop would stop the test here.
    controller.window().findChild<QPushButton *>("settings.vault.add")->click();
    auto *sheet = controller.window().findChild<QDialog *>("settings.vault.add.sheet");
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->findChild<QLineEdit *>("settings.vault.add.password"), "secret");
    QTest::keyClicks(sheet->findChild<QLineEdit *>("settings.vault.add.note"), "Tax papers");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Enter presses a dialog's default button. The comparison fails both when Save is not the
    // default and when another button is.
    for (auto *button : sheet->findChildren<QPushButton *>()) {
        EXPECT_EQ(button->isDefault(), button->objectName() == QStringLiteral("settings.vault.add.save"))
            << button->text().toStdString();
    }
    const QImage sheetImage = sheet->grab().toImage();
    EXPECT_GT(sheetImage.width(), 300);
    testing::keepRendering(sheetImage, QStringLiteral("settings-vault-add-%1").arg(scheme));
    sheet->reject();
}

INSTANTIATE_TEST_SUITE_P(Appearances, SettingsRendering, ::testing::Values(AppearanceMode::light, AppearanceMode::dark),
                         [](const auto &info) { return info.param == AppearanceMode::dark ? "dark" : "light"; });

} // namespace
} // namespace kestro
