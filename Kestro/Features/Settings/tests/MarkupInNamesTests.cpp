#include <gtest/gtest.h>

#include "Features/Settings/FeaturedAppRow.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"

namespace kestro {
namespace {

using testing::hostileName;

TEST(MarkupInNames, OtherAppsRowShowsWhatTheServerSentAsWritten) {
    const std::string text = hostileName.toStdString();
    FeaturedApp app;
    app.slug = "x";
    app.nameZh = app.nameEn = app.introZh = app.introEn = text;
    app.badgeZh = app.badgeEn = "<b>" + text;
    app.homepageZh = app.homepageEn = "https://example.invalid/<b>x</b>";
    const FeaturedAppRow row({app, std::nullopt}, {false});
    testing::expectShownAsWritten(row, hostileName);
    EXPECT_TRUE(row.chipTexts().contains(QStringLiteral("<b>") + hostileName));
    // Markup is no part of a web address: the row offers no homepage at all rather than a link made of it.
    EXPECT_EQ(FeaturedApp::webURL(app.homepageEn), std::nullopt);
    EXPECT_TRUE(row.toolTip().isEmpty());
    EXPECT_EQ(row.cursor().shape(), Qt::ArrowCursor);
}

} // namespace
} // namespace kestro
