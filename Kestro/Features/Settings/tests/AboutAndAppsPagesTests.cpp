/*
 * Shows the About page and the featured apps page as real widgets while lambdas stand in for the
 * network, the installed-app lookup and the version tool. A canned JSON answer passes through the
 * loader into its state, and the page turns each entry into a row widget that the tests find with
 * findChildren. The loader is declared before the pages that use it and outlives them, so what one
 * page fetched can be seen by the next. Results arrive through the event loop, so a test waits for
 * them with qWaitFor, up to 30 seconds, before it checks.
 */
#include <atomic>

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "Shared/Components/LocalizedText.h"

#include "Features/Settings/AboutInfo.h"
#include "Features/Settings/AboutView.h"
#include "Features/Settings/FeaturedAppRow.h"
#include "Features/Settings/FeaturedAppsView.h"
#include "Features/Settings/SevenZipVersionCache.h"
#include "KestroCore/L10n.h"
#include "WindowRendering.h"

namespace kestro {
namespace {

// The two entries cover both ends of the star scale, 7 above it and -3 below it. The first alone
// has a badge and a bundle identifier, and that identifier is the one installedTally knows.
const char *sampleDocument = R"({"ok":true,"apps":[
    {"slug":"tally","name_zh":"记账","name_en":"Tally","intro_en":"Keeps your household books in order.",
     "stars":7,"badge_en":"New","bundle_id":"com.example.tally","homepage_en":"https://example.com/tally"},
    {"slug":"lumen","name_zh":"流明","name_en":"Lumen","intro_en":"A calm photo viewer.","stars":-3,
     "homepage_en":"https://example.com/lumen"}]})";

// The returned lambda holds a pointer to this object, so the object must outlive every request
// made through it. Both members are read or changed at request time: flipping `fails` later
// changes the next answer without a new loader.
struct CountingFetch {
    int requests = 0;
    bool fails = false;
    FeaturedAppsLoader::Fetch fetch() {
        return [this](QUrl) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
            ++requests;
            // The count has gone up already, so a failed request counts as well.
            if (fails) {
                co_return std::nullopt;
            }
            co_return HttpsFetch::Response{sampleDocument, 200};
        };
    }
};

// Finds exactly one application, so the other sample entry stays not installed whatever this
// machine has.
std::optional<QString> installedTally(const std::string &bundleId) {
    return bundleId == "com.example.tally" ? std::optional<QString>("/usr/share/applications/tally.desktop")
                                           : std::nullopt;
}

TEST(FeaturedAppsView, FetchesOncePerRunAndAgainOnRetry) {
    // The count starts at 0 and the first request is set to fail, which brings up the retry
    // button.
    CountingFetch source{0, true};
    FeaturedAppsLoader loader(source.fetch(), installedTally);
    {
        FeaturedAppsView page(loader, {});
        page.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loader.state() == FeaturedAppsLoader::State::failed(); }, 30000));
        auto *retry = page.findChild<QPushButton *>(QStringLiteral("retry"));
        ASSERT_NE(retry, nullptr);
        source.fails = false;
        retry->click();
        // No event loop runs between the click and this check, so the click itself has to move the
        // state to loading.
        EXPECT_EQ(loader.state().kind, FeaturedAppsLoader::State::Kind::loading) << "the spinner at once";
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return loader.state().kind == FeaturedAppsLoader::State::Kind::loaded; }, 30000));
        EXPECT_EQ(page.findChildren<FeaturedAppRow *>().size(), 2);
        // Hiding and showing twice would raise the count if showing alone started a fetch. The
        // zero wait lets work queued by the showing run first. The 2 requests are the failed one
        // and the retry.
        for (int showing = 0; showing < 2; ++showing) {
            page.hide();
            page.show();
            QTest::qWait(0);
        }
        EXPECT_EQ(source.requests, 2) << "showing the page again after a retry fetches nothing";
    }
    // The first page is destroyed by now, so the rows can come only from the state the loader
    // kept.
    FeaturedAppsView again(loader, {});
    again.show();
    QTest::qWait(0);
    EXPECT_EQ(source.requests, 2) << "a new page shows what is loaded";
    EXPECT_EQ(again.findChildren<FeaturedAppRow *>().size(), 2);
}

// The page shown again while the first fetch is still under way (Settings closed and opened again) waits for that
// fetch's answer instead of asking a second time.
TEST(FeaturedAppsView, APageShownWhileTheListLoadsStartsNoSecondFetch) {
    int requests = 0;
    // Serves as a gate: the fetch below sleeps until this object's name changes. It is declared
    // before the loader, so it is still there while the loader's fetch refers to it.
    QObject answer;
    FeaturedAppsLoader loader(
        [&](QUrl) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
            ++requests;
            co_await qCoro(&answer, &QObject::objectNameChanged);
            co_return HttpsFetch::Response{sampleDocument, 200};
        },
        installedTally);
    {
        FeaturedAppsView page(loader, {});
        page.show();
        // The count and the co_await run in one go, so once the count is 1 the fetch is already
        // waiting for the signal and cannot miss it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 1; }, 30000));
        page.hide();
        page.show();
    }
    FeaturedAppsView again(loader, {});
    again.show();
    // Gives the new page's pending events a chance to run before the answer, so that a second
    // request would show in the count.
    QCoreApplication::processEvents();

    // The name was empty, so this is a real change and the signal is emitted. The page that began
    // the fetch is gone; the answer must still reach the loader and the page made later.
    answer.setObjectName(QStringLiteral("answered"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.state().kind == FeaturedAppsLoader::State::Kind::loaded; }, 30000));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(again.findChildren<FeaturedAppRow *>().size(), 2);
}

// A listed icon replaces its row's placeholder once it arrives; a row whose icon cannot be had keeps the placeholder.
TEST(FeaturedAppsView, RowsShowTheirIconsOnceFetched) {
    // One entry for each outcome: an icon that decodes, one that arrives but is no picture, and no
    // icon at all.
    const QByteArray document = R"({"ok":true,"apps":[
        {"slug":"tally","name_zh":"记账","icon":"https://example.com/tally.png"},
        {"slug":"lumen","name_zh":"流明","icon":"https://example.com/broken.png"},
        {"slug":"plain","name_zh":"平"}]})";
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The same fetch answers for the list and for the icons, so it tells them apart by the path
    // and treats any other address as the list.
    FeaturedAppsLoader loader(
        [&](QUrl url) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
            if (url.path().endsWith(QStringLiteral("tally.png"))) {
                co_return HttpsFetch::Response{png, 200};
            }
            if (url.path().endsWith(QStringLiteral("broken.png"))) {
                // Status 200 makes the bytes themselves the reason for the failure, not the HTTP
                // answer.
                co_return HttpsFetch::Response{"garbage", 200};
            }
            co_return HttpsFetch::Response{document, 200};
        },
        installedTally);
    FeaturedAppsView page(loader, {});
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.findChildren<FeaturedAppRow *>().size() == 3; }, 30000));
    // The pointers are used across the waits below, so the page must keep these row widgets when
    // an icon arrives. Their order is taken to be the order of the list.
    const auto rows = page.findChildren<FeaturedAppRow *>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows[0]->showsIcon(); }, 30000));
    // There is no event to wait for when an icon stays away, so the broken one gets 50 ms to turn
    // up wrongly.
    QTest::qWait(50);
    EXPECT_FALSE(rows[1]->showsIcon());
    EXPECT_FALSE(rows[2]->showsIcon());
}

TEST(FeaturedAppRow, StarsChipsAndButtons) {
    // The temporary CountingFetch lives until the end of this full statement, and waitFor finishes
    // the decoding within it, so the lambda's pointer stays good.
    const auto state = QCoro::waitFor(FeaturedAppsLoader::decode(CountingFetch{}.fetch(), installedTally));
    ASSERT_EQ(state.entries.size(), 2U);
    const FeaturedAppRow installed(state.entries[0], {true});
    // The 7 stars of the document are shown as 5, the top of the scale.
    EXPECT_EQ(installed.starsText(), QStringLiteral("5/5"));
    EXPECT_EQ(installed.chipTexts(), (QStringList{QStringLiteral("New"), localized("settings.apps.installed")}));
    EXPECT_EQ(installed.button()->text(), localized("settings.apps.open"));
    EXPECT_EQ(installed.toolTip(), QStringLiteral("https://example.com/tally"));

    // Without a bundle identifier the entry is never looked up, so it gets no installed chip, and
    // it has no badge either. Its -3 stars are shown as 0.
    const FeaturedAppRow download(state.entries[1], {true});
    EXPECT_EQ(download.starsText(), QStringLiteral("0/5"));
    EXPECT_TRUE(download.chipTexts().isEmpty());
    EXPECT_EQ(download.button()->text(), localized("settings.apps.download"));
    // The same entry with the flag off: only the flag decides between the download and the
    // learn-more label here.
    EXPECT_EQ(FeaturedAppRow(state.entries[1], {false}).button()->text(), localized("settings.apps.learnMore"));
}

TEST(AboutView, NamesTheVersionsFound) {
    const AboutView page;
    EXPECT_EQ(page.versionLine().toStdString(),
              L10n::format("about.version %@ %@", {AboutInfo::shortVersion(), AboutInfo::buildNumber()}));
    EXPECT_TRUE(page.enginesLine().contains(QString::fromStdString(AboutInfo::libarchiveVersion())));
    // If no tool is found, the page has to show a question mark in place of the version. The
    // libarchive version is there at once, but this one may come later, hence the wait.
    const QString sevenZip = QString::fromStdString(AboutInfo::sevenZipVersion().value_or("?"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.enginesLine().contains(sevenZip); }, 30000));
}

// Running the tool takes a while: it runs once for every page built, and never on the main thread.
TEST(AboutView, ReadsTheToolsVersionOnceOffTheMainThread) {
    // Atomic because the reader below writes them from another thread while the test runs on this
    // one.
    std::atomic<int> reads = 0;
    std::atomic<bool> onMainThread = false;
    SevenZipVersionCache cache([&]() -> std::optional<std::string> {
        ++reads;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // The delay keeps the first page without a version long enough for the check after its
        // construction, and lets the second page be built while the read is still under way.
        QThread::msleep(100);
        return "26.02";
    });
    const AboutView first(cache);
    EXPECT_FALSE(first.enginesLine().contains(QStringLiteral("26.02"))) << "the page is built before the tool ends";
    const AboutView second(cache);
    for (const AboutView *page : {&first, &second}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->enginesLine().contains(QStringLiteral("26.02")); }, 30000));
    }
    // Built after the read has ended, so this page covers the stored result, where the second
    // covered joining a running read.
    const AboutView third(cache);
    EXPECT_TRUE(QTest::qWaitFor([&] { return third.enginesLine().contains(QStringLiteral("26.02")); }, 30000));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(onMainThread);
}

TEST(AboutAndAppsPagesRendering, LightAndDark) {
    CountingFetch source;
    FeaturedAppsLoader loader(source.fetch(), installedTally);
    for (const auto appearance : {AppearanceMode::light, AppearanceMode::dark}) {
        // Entered before the widgets are built, so they are created and painted under this
        // appearance.
        const testing::AppearanceScope scope(appearance);
        const auto suffix = appearance == AppearanceMode::light ? QStringLiteral("light") : QStringLiteral("dark");
        AboutView about;
        about.resize(620, 520);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        auto image = about.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QStringLiteral("about-") + suffix);

        FeaturedAppsView apps(loader, {});
        apps.resize(620, 300);
        apps.show();
        // In the second round the loader is loaded already and this returns at once; both pictures
        // come from one fetch.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return loader.state().kind == FeaturedAppsLoader::State::Kind::loaded; }, 30000));
        // Lets events still queued after the state change run before the picture is taken.
        QTest::qWait(0);
        image = apps.grab().toImage();
        EXPECT_FALSE(testing::isFlat(image));
        testing::keepRendering(image, QStringLiteral("apps-") + suffix);
    }
}

} // namespace
} // namespace kestro
