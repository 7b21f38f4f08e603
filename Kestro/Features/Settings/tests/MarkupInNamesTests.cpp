#include <gtest/gtest.h>

#include "Features/Settings/FeaturedAppRow.h"
#include "Shared/DesignSystem/tests/PlainTextChecks.h"

namespace kestro {
namespace {

using testing::hostileName;

TEST(MarkupInNames, DISABLED_OtherAppsRowShowsWhatTheServerSentAsWritten) {
    const std::string text = hostileName.toStdString();
    FeaturedApp app;
    app.slug = "x";
    app.nameZh = app.nameEn = app.introZh = app.introEn = text;
    app.badgeZh = app.badgeEn = "<b>" + text;
    app.homepageZh = app.homepageEn = "https://example.invalid/<b>x</b>";
    const FeaturedAppRow row({app, std::nullopt}, {false});
    testing::expectShownAsWritten(row, hostileName);
    EXPECT_TRUE(row.chipTexts().contains(QStringLiteral("<b>") + hostileName));
    EXPECT_EQ(testing::visibleText(row.toolTip()), FeaturedApp::webURL(app.homepageEn)->toString());
}

} // namespace
} // namespace kestro
