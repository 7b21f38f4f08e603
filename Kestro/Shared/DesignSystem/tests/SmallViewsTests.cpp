/*
 * Builds small widgets, changes their state by calls, clicks, keys or a running animation, and
 * reads back texts, colours, sizes and positions. Painting and animation depend on the event loop,
 * so the tests that need them show a window first and let events run before they measure.
 * AppearanceScope switches an appearance that the whole process shares and sets light again when
 * it ends, so its place among a test's variables decides which widgets live through the switch.
 * GroupFixture supplies the collapsible group tests with a shown window and a count of content
 * builds.
 */
#include <cstdlib>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/CollapsibleGroup.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/SegmentedChoice.h"
#include "Shared/DesignSystem/ShakeEffect.h"
#include "Shared/DesignSystem/StatusChip.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

TEST(StatusChip, TextTintAndAccessibleNameSwitchTogether) {
    StatusChip chip(false, "common.ok", "common.cancel");
    EXPECT_EQ(chip.text().toStdString(), L10n::string("common.cancel"));
    EXPECT_EQ(chip.tint(), KestroColor::text3(chip.palette()));
    EXPECT_EQ(chip.accessibleName(), chip.text());
    // Taken while the chip still shows its off text. The last check asks for a different width,
    // not a larger one, because which of the two words is wider depends on the language.
    const QSize offSize = chip.sizeHint();

    chip.setOn(true);
    EXPECT_EQ(chip.text().toStdString(), L10n::string("common.ok"));
    EXPECT_EQ(chip.tint(), KestroColor::success(chip.palette()));
    EXPECT_EQ(chip.accessibleName(), chip.text());
    EXPECT_NE(chip.sizeHint().width(), offSize.width()) << "the chip fits its new text";
}

// The mean colour of a widget's pixels.
QColor meanColour(QWidget &widget) {
    // RGB32 gives the loop one opaque pixel layout whatever format grab() delivered. The widget
    // must not be empty, as the sums are divided by the number of pixels.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    double red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
        }
    }
    // Converted before multiplying, so the divisions below keep their fraction until int() cuts it
    // off: a mean of 127.9 becomes 127.
    const double count = double(image.width()) * image.height();
    return QColor(int(red / count), int(green / count), int(blue / count));
}

// The chosen segment must read as chosen at a glance, in the dark appearance too, where the style's sunken look of a
// checked button all but vanishes.
TEST(SegmentedChoice, TheChosenSegmentStandsOutInBothAppearances) {
    for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const testing::AppearanceScope appearance(mode);
        // Declared after the appearance scope and so destroyed before it: the row never sees the
        // return to light.
        QWidget row;
        // The values 4 and 9 are not positions, so button(9) finds the second segment only when
        // each value serves as its button's id in the group.
        auto *group = SegmentedChoice::create(&row, {{QStringLiteral("ZIP"), 4}, {QStringLiteral("7Z"), 9}});
        group->button(9)->setChecked(true);
        row.show();
        QCoreApplication::processEvents();

        EXPECT_TRUE(group->exclusive());
        EXPECT_EQ(group->button(4)->accessibleName(), QStringLiteral("ZIP"));
        const QColor accent = KestroColor::accent(group->button(9)->palette());
        const auto distanceToAccent = [&](QAbstractButton *button) {
            const QColor mean = meanColour(*button);
            return std::abs(mean.red() - accent.red()) + std::abs(mean.green() - accent.green()) +
                   std::abs(mean.blue() - accent.blue());
        };
        // The distance sums three channel differences and so lies between 0 and 765. With the
        // other segment at 300 and the chosen one at 250 the gap is 50 and passes; at 300 and 270
        // it is 30 and fails.
        EXPECT_GE(distanceToAccent(group->button(4)) - distanceToAccent(group->button(9)), 40)
            << "the chosen segment is drawn in the accent's tint";
    }
}

TEST(SecondaryLabel, FollowsALiveSwitchOfTheAppearance) {
    QWidget window;
    auto *label = new SecondaryLabel(QStringLiteral("3 items"), &window);
    window.show();
    // Created after the window is shown, so the label already exists in the earlier appearance and
    // has to react to the change instead of merely starting out dark.
    const testing::AppearanceScope dark(AppearanceMode::dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), KestroColor::text2(QApplication::palette()))
        << "a window open while the desktop turns dark must not keep its light-scheme secondary text";
}

// The builder captures this, so a fixture has to stay where it was constructed. The window and
// label are declared before the group because the group's initializer reads both; the window is
// the group's parent and deletes it.
struct GroupFixture {
    int builds = 0;
    QWidget window;
    QPointer<QLabel> label = new QLabel(QStringLiteral("Advanced"));
    CollapsibleGroup *group;

    explicit GroupFixture(bool expanded, int chevronWidth = 12)
        : group(new CollapsibleGroup(
              expanded, label,
              [this] {
                  ++builds;
                  return new QLabel(QStringLiteral("Content"));
              },
              chevronWidth, &window)) {
        // The window is given no layout here, so the group gets its size by hand; the click near
        // the header's right end relies on that width.
        group->resize(300, 200);
        window.resize(300, 200);
        window.show();
    }
};

TEST(CollapsibleGroup, CollapsedGroupBuildsNoContentAndAClickRightOfTheLabelToggles) {
    GroupFixture fixture(false);
    auto *group = fixture.group;
    EXPECT_EQ(fixture.builds, 0);
    EXPECT_EQ(group->content(), nullptr);
    // The baseline for both directions: unfolding must exceed this height and folding must come
    // back to exactly it.
    const int collapsedHeight = group->sizeHint().height();

    QSignalSpy toggled(group, &CollapsibleGroup::expandedChanged);
    // Far right of the header line, past the label's text.
    QTest::mouseClick(group->header(), Qt::LeftButton, {}, QPoint(group->header()->width() - 5, 5));
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(group->isExpanded());
    EXPECT_EQ(fixture.builds, 1);
    ASSERT_NE(group->content(), nullptr);
    EXPECT_TRUE(group->content()->isVisibleTo(group));
    EXPECT_GT(group->sizeHint().height(), collapsedHeight);
    // The wait ends as soon as the angle matches; 30 seconds is only the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return group->header()->chevronAngle() == 90.0; }, 30000));

    // Space on the focused header folds it again; the content is kept, only hidden, and built once.
    group->header()->setFocus();
    QTest::keyClick(group->header(), Qt::Key_Space);
    EXPECT_FALSE(group->isExpanded());
    EXPECT_FALSE(group->content()->isVisibleTo(group));
    EXPECT_EQ(group->sizeHint().height(), collapsedHeight);
    group->setExpanded(true);
    EXPECT_EQ(fixture.builds, 1);
}

TEST(CollapsibleGroup, ContentLinesUpWithTheLabel) {
    GroupFixture fixture(true, 12);
    EXPECT_EQ(fixture.builds, 1);
    QTest::qWait(0);
    fixture.group->adjustSize();
    const int contentLeft = fixture.group->content()->mapTo(fixture.group, QPoint(0, 0)).x();
    // With a chevron 12 wide, both the content and the label start at 16, which is the chevron and
    // 4 more.
    EXPECT_EQ(contentLeft, 16);
    EXPECT_EQ(fixture.label->mapTo(fixture.group, QPoint(0, 0)).x(), 16);
}

TEST(ShakeEffect, OffsetsAlongTheSine) {
    struct Case {
        double shakes;
        double expectedX;
    };
    const double amplitude = 8;
    // The cases fit amplitude * sin(6 * pi * shakes), three waves to a shake: 1/12 gives sin(pi/2)
    // and so 8, 0.25 gives sin(3 * pi/2) and so -8, and half or whole shakes give 0 up to
    // rounding.
    for (const Case &entry :
         {Case{0, 0}, Case{0.5, 0}, Case{1, 0}, Case{1.0 / 12, amplitude}, Case{0.25, -amplitude}, Case{2, 0}}) {
        SCOPED_TRACE(entry.shakes);
        const QPointF offset = ShakeEffect{entry.shakes, amplitude}.offset();
        EXPECT_NEAR(offset.x(), entry.expectedX, 1e-9);
        EXPECT_EQ(offset.y(), 0);
    }
}

TEST(ShakeEffect, RunMovesTheWidgetAndLeavesItWhereItRested) {
    QWidget parent;
    auto *field = new QWidget(&parent);
    field->setGeometry(20, 10, 100, 20);
    parent.show();
    std::vector<int> xs;
    auto *animation = ShakeEffect::run(field, 8, std::chrono::milliseconds(120));
    // Both runs append to the same list, so the range check at the end also covers the handover
    // between them.
    QObject::connect(animation, &QVariantAnimation::valueChanged, field, [&] { xs.push_back(field->x()); });
    // A second shake while the first runs starts from the resting place, not from the shifted one.
    QTest::qWait(30);
    animation = ShakeEffect::run(field, 8, std::chrono::milliseconds(120));
    QObject::connect(animation, &QVariantAnimation::valueChanged, field, [&] { xs.push_back(field->x()); });
    QSignalSpy finished(animation, &QVariantAnimation::finished);
    EXPECT_TRUE(finished.wait(2000));
    EXPECT_EQ(field->pos(), QPoint(20, 10));
    ASSERT_FALSE(xs.empty());
    // Needed beside the range check, which a widget that never moved would pass.
    EXPECT_TRUE(std::any_of(xs.begin(), xs.end(), [](int x) { return x != 20; }));
    // The rest position 20 plus or minus the amplitude 8. A second shake that started from a
    // shifted 26 could reach 34 and would fail here.
    EXPECT_TRUE(std::all_of(xs.begin(), xs.end(), [](int x) { return x >= 12 && x <= 28; }));
}

} // namespace
} // namespace kestro
