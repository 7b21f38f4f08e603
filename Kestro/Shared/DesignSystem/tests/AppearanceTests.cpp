/*
 * Checks the appearance switch, the colour tokens, the drawing of indicators and the type scale
 * against the real application palette and font, so a running QApplication is needed. The
 * appearance is one shared object, which is why tests that switch it use the fixture that sets it
 * back to light. Lightness values run from 0 to 255, and the limits are loose bounds, not exact
 * colours.
 */
#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QImage>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include "Shared/DesignSystem/Appearance.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {
namespace {

// Restores the appearance that the test run started with.
class AppearanceTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, so a test that stops while dark does not pass that state on
    // to the next one.
    void TearDown() override { Appearance::shared().setMode(AppearanceMode::light); }
};

TEST_F(AppearanceTest, ForcedSchemesReallySwitchThePaletteAndTheTextTokensFollow) {
    auto &appearance = Appearance::shared();
    // Set explicitly, so that the comparison colours below are light ones whatever the mode was
    // before.
    appearance.setMode(AppearanceMode::light);
    ASSERT_EQ(appearance.scheme(), ColorScheme::light);
    const QColor lightText = KestroColor::text();
    const QColor lightText2 = KestroColor::text2();
    const QColor lightText3 = KestroColor::text3();
    EXPECT_LT(lightText.lightness(), KestroColor::surface().lightness());

    // Created after the switch to light, so the spy counts just the changes that follow.
    QSignalSpy changed(&appearance, &Appearance::schemeChanged);
    appearance.setMode(AppearanceMode::dark);
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
    ASSERT_EQ(changed.count(), 1);
    // Light text on a dark background, and every text token changes.
    EXPECT_GT(KestroColor::text().lightness(), 180);
    // Surface and window are separate palette roles, so both are checked.
    EXPECT_LT(KestroColor::surface().lightness(), 80);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    EXPECT_NE(KestroColor::text(), lightText);
    EXPECT_NE(KestroColor::text2(), lightText2);
    EXPECT_NE(KestroColor::text3(), lightText3);
    // Secondary and tertiary text recede towards the background in that order.
    EXPECT_GT(KestroColor::text().lightness(), KestroColor::text2().lightness());
    EXPECT_GT(KestroColor::text2().lightness(), KestroColor::text3().lightness());

    // Repeats the mode already set; the count must stay at the 1 from the first switch.
    appearance.setMode(AppearanceMode::dark);
    EXPECT_EQ(changed.count(), 1) << "no change, no signal";
}

TEST_F(AppearanceTest, HudColoursAreFixedWhateverTheAppearance) {
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        // The alpha is stored as an integer and does not come back as exactly 0.9, hence the
        // tolerance.
        EXPECT_NEAR(KestroColor::hudBackground().alphaF(), 0.9, 0.001);
        // `rgb` leaves the alpha out and reports an opaque colour, as `qRgb` does, so this
        // compares the three channels alone.
        EXPECT_EQ(KestroColor::hudBackground().rgb(), qRgb(38, 40, 43));
        EXPECT_EQ(KestroColor::hudAction(), QColor(127, 214, 238));
    }
}

// An unselected radio button or check box is outlined so that it stands out from a dark window at least as much as
// the light style's own outline does from a light one.
TEST_F(AppearanceTest, UnselectedIndicatorsStandOutInBothSchemes) {
    // The buttons are created after the switch and never checked, so they are drawn unselected
    // with the palette of the mode under test.
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        QRadioButton radio(QStringLiteral("Radio"));
        QCheckBox check(QStringLiteral("Check"));
        for (const auto &[button, element] :
             {std::pair<QAbstractButton *, QStyle::SubElement>{&radio, QStyle::SE_RadioButtonIndicator},
              {&check, QStyle::SE_CheckBoxIndicator}}) {
            button->adjustSize();
            // Renders the button to an image without showing it on screen.
            const QImage image = button->grab().toImage();
            QStyleOptionButton option;
            option.initFrom(button);
            // Cut to the image, so that the loops below never read a pixel outside it.
            const QRect indicator = button->style()->subElementRect(element, &option, button) & image.rect();
            const int window = QApplication::palette().color(QPalette::Window).lightness();
            int strongest = 0;
            for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
                for (int x = indicator.left(); x <= indicator.right(); ++x) {
                    // Keeps the largest distance from the window's lightness in either direction,
                    // lighter or darker. One pixel is enough to set it, which suits an outline
                    // that is thin compared with the area it encloses.
                    strongest = std::max(strongest, std::abs(QColor(image.pixel(x, y)).lightness() - window));
                }
            }
            // On a window of lightness 50, some pixel must be above 90 or below 10 to pass. The
            // message names the button and the mode, since the loops share this line.
            EXPECT_GT(strongest, 40) << button->text().toStdString() << " " << static_cast<int>(mode);
        }
    }
}

// Just 1 and 2 stand for a scheme; 0 and an unknown number such as 7 both give no value, leaving
// the choice to the caller.
TEST(AppearancePortal, ColorSchemeValues) {
    EXPECT_EQ(Appearance::schemeFromPortalValue(0), std::nullopt);
    EXPECT_EQ(Appearance::schemeFromPortalValue(1), ColorScheme::dark);
    EXPECT_EQ(Appearance::schemeFromPortalValue(2), ColorScheme::light);
    EXPECT_EQ(Appearance::schemeFromPortalValue(7), std::nullopt);
}

TEST(KestroTypography, ScaleFollowsTheSystemFont) {
    const double body = KestroTypography::body().pointSizeF();
    // Holds for an application font sized in points and no smaller than the 7.5 floor, since
    // `scaled` would otherwise replace the size.
    EXPECT_DOUBLE_EQ(body, QApplication::font().pointSizeF());
    EXPECT_GT(KestroTypography::pageTitle().pointSizeF(), body);
    EXPECT_EQ(KestroTypography::pageTitle().weight(), QFont::DemiBold);
    // Needs a body size above 8.125 points: at 10 the sizes are 8.46 and 9.23, but at 8 both would
    // be raised to 7.5 and be equal.
    EXPECT_LT(KestroTypography::caption().pointSizeF(), KestroTypography::secondary().pointSizeF());
    EXPECT_EQ(KestroTypography::captionStrong().weight(), QFont::Medium);
    // Both use the same factor and floor, so fixed-width text lines up in size with captions.
    EXPECT_DOUBLE_EQ(KestroTypography::mono().pointSizeF(), KestroTypography::caption().pointSizeF());
    // The desktop's fixed-width font is asked for; which face the machine's fonts resolve it to is theirs.
    EXPECT_EQ(KestroTypography::mono().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

} // namespace
} // namespace kestro
