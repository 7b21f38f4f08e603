/*
 * Checks the performance page against its environment: the radio buttons, the explanations, the
 * line about the machine's cores, and the way a choice travels. A click goes from the button to
 * the settings store, to settings.json and to the service that plans performance; a change in the
 * store travels back to the buttons. Buttons are looked up by the raw value of their mode, so
 * those values serve as widget names too.
 */
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Settings/PerformanceSettingsView.h"
#include "SettingsTestSupport.h"

namespace kestro {
namespace {

using testing::child;
using testing::SettingsEnvironment;

TEST(PerformanceSettings, ShowsEveryModeWithItsExplanationAndTheCores) {
    SettingsEnvironment e;
    PerformanceSettingsView page(e.context());
    const auto modes = allCases<PerformanceMode>();
    for (PerformanceMode mode : modes) {
        auto *option = child<QRadioButton>(&page, QString::fromUtf8(rawValue(mode).data()));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->text().toStdString(), L10n::string(titleKey(mode)));
        // A fresh environment has automatic chosen, and no other button may be checked beside it.
        EXPECT_EQ(option->isChecked(), mode == PerformanceMode::automatic);
    }
    // The summary: one explanation per mode, in the modes' order.
    const auto lines = child<QWidget>(&page, "settings.performance.footers")->findChildren<QLabel *>();
    ASSERT_EQ(lines.size(), 4);
    for (std::size_t index = 0; index < modes.size(); ++index) {
        EXPECT_EQ(lines[static_cast<int>(index)]->text().toStdString(), L10n::string(footerKey(modes[index])));
        // Comparing with the key catches a missing translation that merely shows its key, which
        // the line above would let pass.
        EXPECT_NE(lines[static_cast<int>(index)]->text().toStdString(), footerKey(modes[index])) << "has a text";
    }
}

// The cores are told by kind only on a machine that has two kinds.
TEST(PerformanceSettings, TellsTheCoresByKindOnlyWhereThereAreTwoKinds) {
    struct Case {
        HardwareProfile machine;
        std::string expected;
    };
    using Thermal = HardwareProfile::ThermalPressure;
    // The first machine has 8 and 2 cores of the two kinds and gets the long sentence; the second
    // has 0 efficiency cores and gets the total alone.
    for (const Case &entry : {
             Case{{10, 8, 2, 16LL << 30, false, Thermal::nominal},
                  "This computer has 10 logical cores: 8 performance and 2 efficiency cores."},
             Case{{8, 8, 0, 16LL << 30, false, Thermal::nominal}, "This computer has 8 logical cores."},
         }) {
        SettingsEnvironment e;
        // Set before the page is built, so that the page describes this machine.
        e.services.machine = entry.machine;
        PerformanceSettingsView page(e.context());
        QLabel *hardware = page.hardwareLine();
        // The line stays hidden until its text is there, so the test waits for it to appear.
        // isHidden() reads the label's own state and works though the page is never shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hardware->isHidden(); }, 60000));
        EXPECT_EQ(hardware->text().toStdString(), entry.expected);
    }
}

TEST(PerformanceSettings, ChoosingAModeStoresItAndReplans) {
    SettingsEnvironment e;
    PerformanceSettingsView page(e.context());
    // Automatic comes last because it is the starting mode: clicking it first would change
    // nothing. It also leaves "auto" in the file for the check below.
    for (PerformanceMode mode : {PerformanceMode::efficient, PerformanceMode::maximum, PerformanceMode::automatic}) {
        child<QRadioButton>(&page, QString::fromUtf8(rawValue(mode).data()))->click();
        SettingsStore fresh(e.container, e.publisher);
        EXPECT_EQ(fresh.settings().performanceMode, mode);
    }
    // One new plan for each of the three clicks.
    EXPECT_EQ(e.services.performancePlans, 3);
    EXPECT_NE(e.readConfig("settings.json").find("\"performanceMode\": \"auto\""), std::string::npos)
        << e.readConfig("settings.json");

    // A change made elsewhere shows at once.
    editSettings(e.settings, [](AppSettings &s) { s.performanceMode = PerformanceMode::balanced; });
    EXPECT_TRUE(child<QRadioButton>(&page, "balanced")->isChecked());
}

} // namespace
} // namespace kestro
