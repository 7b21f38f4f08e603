/*
 * Checks the volume size menu and its text field against the two values they are bound to. `Host`
 * owns a preset and a text and gives the picker getters and setters for them; the picker's choice
 * on opening follows from those values. The tests choose menu entries or type, then compare the
 * host's values with what the widgets show.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "KestroCore/VolumeSize.h"
#include "Shared/Sheets/SheetText.h"
#include "Shared/Sheets/VolumeSizePicker.h"

namespace kestro {
namespace {

using Choice = VolumeSizePicker::Choice;
using Kind = Choice::Kind;

// A host holding the two bound values, as the split and compress models do.
struct Host {
    std::optional<std::int64_t> preset;
    std::string customText;
    QWidget window;
    // Owned by `window`, which it is installed on.
    QFormLayout *form = new QFormLayout(&window);
    std::optional<VolumeSizePicker> picker;

    Host(bool allowsNone, std::optional<std::int64_t> initialPreset, std::string initialText)
        : preset(initialPreset), customText(std::move(initialText)) {
        // The callbacks capture `this`, so a host must stay where it was built.
        picker.emplace("compress.volumes.size", allowsNone,
                       VolumeSizePicker::Binding{
                           [this] { return preset; }, [this](std::optional<std::int64_t> value) { preset = value; },
                           [this] { return customText; }, [this](std::string text) { customText = std::move(text); }},
                       form);
        // `isVisible()` is false for a child widget whose window is hidden, so the field checks
        // need the window shown.
        window.show();
    }

    QComboBox &menu() { return *picker->menu(); }
    QLineEdit &field() { return *picker->customField(); }
    void choose(const QString &text) { menu().setCurrentIndex(menu().findText(text)); }
};

TEST(VolumeSizePicker, OffersNoneOnlyWhereAllowedThenThePresetsThenCustom) {
    Host withNone(true, std::nullopt, "");
    Host withoutNone(false, std::nullopt, "");
    // Seven presets and the custom entry make 8, and the none entry adds one in front, which puts
    // the presets at indexes 1 to 7.
    ASSERT_EQ(withNone.menu().count(), 9);
    ASSERT_EQ(withoutNone.menu().count(), 8);
    EXPECT_EQ(withNone.menu().itemText(0), localized("compress.volumes.none"));
    EXPECT_EQ(withNone.menu().itemText(1), QStringLiteral("10 MB"));
    EXPECT_EQ(withNone.menu().itemText(7), QStringLiteral("4 GB"));
    EXPECT_EQ(withNone.menu().itemText(8), localized("compress.volumes.custom"));
    EXPECT_EQ(withoutNone.field().placeholderText(), QStringLiteral("500M · 2G · 4096M"));
}

TEST(VolumeSizePicker, OpensOnWhatTheBindingsHold) {
    struct Case {
        bool allowsNone;
        std::optional<std::int64_t> preset;
        std::string text;
        Choice shown;
        bool fieldShown;
    };
    // Without a preset, text means custom; empty text means none where that is allowed and custom
    // otherwise. Only a preset choice carries a size, the others hold 0.
    const Case cases[] = {
        {false, std::nullopt, "", {Kind::custom, 0}, true},
        {true, std::nullopt, "", {Kind::none, 0}, false},
        {true, std::nullopt, "700M", {Kind::custom, 0}, true},
        {true, VolumeSize::gibibyte, "", {Kind::preset, VolumeSize::gibibyte}, false},
    };
    for (const auto &testCase : cases) {
        Host host(testCase.allowsNone, testCase.preset, testCase.text);
        EXPECT_EQ(host.picker->selection(), testCase.shown);
        EXPECT_EQ(host.field().isVisible(), testCase.fieldShown);
        EXPECT_EQ(host.field().text().toStdString(), testCase.text);
    }
}

TEST(VolumeSizePicker, ChoicesWriteOnlyTheirBindings) {
    Host host(true, std::nullopt, "");
    host.choose(localized("compress.volumes.custom"));
    EXPECT_TRUE(host.field().isVisible());
    QTest::keyClicks(&host.field(), "300M");
    EXPECT_EQ(host.customText, "300M");

    // A preset keeps the typed text for when the user comes back to the custom size.
    host.choose(QStringLiteral("1 GB"));
    EXPECT_EQ(host.preset, VolumeSize::gibibyte);
    EXPECT_FALSE(host.field().isVisible());
    host.choose(localized("compress.volumes.custom"));
    EXPECT_EQ(host.preset, std::nullopt);
    EXPECT_EQ(host.field().text(), QStringLiteral("300M"));

    // Choosing none must clear the text as well, because no preset with "300M" left over would
    // read as custom.
    host.choose(localized("compress.volumes.none"));
    EXPECT_EQ(host.customText, "");
    EXPECT_FALSE(host.field().isVisible());
}

} // namespace
} // namespace kestro
