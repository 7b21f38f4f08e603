/*
 * Follows a fetched answer down to the data a page can show, without building a widget. The status
 * and the JSON decide between loaded and failed, each element becomes an app or is dropped,
 * identifiers are checked before they are looked up, and icon bytes are filtered and scaled.
 * Canned lambdas take the place of the network, and QCoro::waitFor runs each coroutine to its end,
 * so the tests read like plain calls. Many rules are given as tables of input and expected result.
 */
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>

#include <gtest/gtest.h>

#include "Features/Settings/FeaturedApp.h"
#include "Features/Settings/FeaturedAppIcons.h"
#include "Features/Settings/FeaturedAppsLoader.h"

namespace kestro {
namespace {

using State = FeaturedAppsLoader::State;

// The body and status are captured by value because the fetch is called after this function has
// returned. An empty status stands for an answer that carries none.
FeaturedAppsLoader::Fetch answering(QByteArray body, std::optional<int> status = 200) {
    return [body, status](QUrl) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
        co_return HttpsFetch::Response{body, status};
    };
}

// Decodes with a lookup that knows a single identifier. If `lookups` is given, it receives each
// identifier asked for, in order, including those not found; it is only borrowed for the call.
State decodeWith(FeaturedAppsLoader::Fetch fetch, std::vector<std::string> *lookups = nullptr) {
    return QCoro::waitFor(FeaturedAppsLoader::decode(std::move(fetch), [lookups](const std::string &bundleId) {
        if (lookups != nullptr) {
            lookups->push_back(bundleId);
        }
        return bundleId == "com.example.installed" ? std::optional<QString>("/usr/share/applications/x.desktop")
                                                   : std::nullopt;
    }));
}

// Numbers are cut toward zero, so 4.9 gives 4 and -2.5 gives -2. A string counts only if it is a
// whole number with an optional sign and nothing around it. Everything else gives 5, so "4.5" is
// not rounded up but falls back. The range is not enforced here: -1 stays -1.
TEST(FeaturedApp, StarsRule) {
    // Both 1e300 and the twenty-digit string lie beyond a 64-bit integer; they take the fallback
    // instead of wrapping or being clamped.
    const std::vector<std::pair<nlohmann::json, std::int64_t>> cases{
        {3, 3},
        {4.9, 4},
        {-2.5, -2},
        {"4", 4},
        {"+4", 4},
        {"-1", -1},
        {"4.5", 5},
        {" 4", 5},
        {true, 5},
        {nullptr, 5},
        {-1, -1},
        {1e300, 5},
        {"99999999999999999999", 5},
        {nlohmann::json::array(), 5},
    };
    for (const auto &[stars, expected] : cases) {
        const auto app = FeaturedApp::fromJson({{"slug", "a"}, {"name_zh", "甲"}, {"stars", stars}});
        ASSERT_TRUE(app.has_value());
        EXPECT_EQ(app->stars, expected) << stars.dump();
    }
    // A missing key is treated like an unusable value.
    EXPECT_EQ(FeaturedApp::fromJson({{"slug", "a"}, {"name_zh", "甲"}})->stars, 5);
}

TEST(FeaturedApp, RequiredFieldsAndEnglishFallbacks) {
    const auto minimal = FeaturedApp::fromJson({{"slug", "a"}, {"name_zh", "甲"}});
    ASSERT_TRUE(minimal.has_value());
    // The English name is never left empty, as name_zh is required and fills in. The other fields
    // have no such source and stay empty.
    EXPECT_EQ(minimal->nameEn, "甲");
    EXPECT_TRUE(minimal->introEn.empty() && minimal->icon.empty() && minimal->bundleId.empty() &&
                minimal->downloadURLString.empty() && minimal->badgeEn.empty() && minimal->homepageEn.empty());

    // An English field gives way to the Chinese one in three cases, each covered here: it is an
    // empty string, it has the wrong type (the 7), or its key is missing (the badge).
    const auto app = FeaturedApp::fromJson({{"slug", "a"},
                                            {"name_zh", "甲"},
                                            {"name_en", ""},
                                            {"intro_zh", "介绍"},
                                            {"intro_en", " "},
                                            {"homepage_zh", "https://zh.example"},
                                            {"homepage_en", 7},
                                            {"badge_zh", "新"}});
    EXPECT_EQ(app->nameEn, "甲") << "empty English takes the Chinese";
    EXPECT_EQ(app->introEn, " ") << "a space is not empty";
    EXPECT_EQ(app->homepageEn, "https://zh.example");
    EXPECT_EQ(app->badgeEn, "新");

    // In turn: no slug, a name that is not a string, and a value that is not an object. Each
    // yields no app, with no exception thrown.
    EXPECT_FALSE(FeaturedApp::fromJson({{"name_zh", "甲"}}));
    EXPECT_FALSE(FeaturedApp::fromJson({{"slug", "a"}, {"name_zh", 1}}));
    EXPECT_FALSE(FeaturedApp::fromJson(3));
}

TEST(FeaturedApp, WebURLsAndLanguage) {
    // The scheme is compared without regard to case, and plain http passes here although icons are
    // later fetched over https only.
    for (const auto *accepted : {"https://example.com/a.png", "HTTPS://example.com", "http://example.com/x?y=1"}) {
        EXPECT_TRUE(FeaturedApp::webURL(accepted).has_value()) << accepted;
    }
    for (const auto *rejected : {"ftp://example.com/a.png", "/usr/share/icon.png", "not a url", "", "file:///etc"}) {
        EXPECT_FALSE(FeaturedApp::webURL(rejected).has_value()) << rejected;
    }
    // Matches the start of the tag with either separator, but with regard to case, so "ZH" does
    // not count.
    EXPECT_TRUE(FeaturedApp::prefersChinese("zh-Hans"));
    EXPECT_TRUE(FeaturedApp::prefersChinese("zh_TW"));
    EXPECT_FALSE(FeaturedApp::prefersChinese("ZH"));
    EXPECT_FALSE(FeaturedApp::prefersChinese("en"));
}

// Only the boolean true under "ok" loads; the string "true" or a missing key fails even when apps
// are listed. With "ok" set, a missing or misshapen "apps" still loads. A status of 404 or 500
// fails a good body, while no status at all is accepted.
TEST(FeaturedAppsLoader, DocumentTable) {
    const std::vector<std::tuple<const char *, std::optional<int>, bool>> cases{
        {R"({"ok":true,"apps":[]})", 200, true},
        {R"({"ok":true})", 200, true},
        {R"({"ok":true,"apps":{}})", 200, true},
        {R"({"apps":[{"slug":"a","name_zh":"甲"}]})", 200, false},
        {R"({"ok":false,"apps":[{"slug":"a","name_zh":"甲"}]})", 200, false},
        {R"({"ok":"true","apps":[]})", 200, false},
        {R"([{"ok":true}])", 200, false},
        {"", 200, false},
        {"<html>error</html>", 200, false},
        {R"({"ok":true,"apps":[]})", 404, false},
        {R"({"ok":true,"apps":[]})", 500, false},
        {R"({"ok":true,"apps":[]})", std::nullopt, true},
    };
    for (const auto &[body, status, loads] : cases) {
        const auto state = decodeWith(answering(body, status));
        EXPECT_EQ(state.kind, loads ? State::Kind::loaded : State::Kind::failed) << body;
    }
    // Here the fetch brings no response at all, unlike the table row whose response merely lacks a
    // status.
    const auto failedFetch = [](QUrl) -> QCoro::Task<std::optional<HttpsFetch::Response>> { co_return std::nullopt; };
    EXPECT_EQ(decodeWith(failedFetch), State::failed());
}

TEST(FeaturedAppsLoader, BadElementsDropOnlyThemselvesAndOnlyValidIdentifiersAreLookedUp) {
    std::vector<std::string> lookups;
    // Of the five elements, the number 1 and the one without a slug are dropped, which leaves b, d
    // and e. Only b has an identifier to look up: that of d is empty and e has none.
    const auto state =
        decodeWith(answering(R"({"ok":true,"apps":[1,{"slug":"b","name_zh":"乙","bundle_id":"com.example.installed"},
                     {"name_zh":"丙"},{"slug":"d","name_zh":"丁","bundle_id":""},{"slug":"e","name_zh":"戊"}]})"),
                   &lookups);
    ASSERT_EQ(state.kind, State::Kind::loaded);
    ASSERT_EQ(state.entries.size(), 3U);
    EXPECT_EQ(state.entries[0].app.slug, "b");
    EXPECT_EQ(state.entries[0].installedPath, QStringLiteral("/usr/share/applications/x.desktop"));
    EXPECT_FALSE(state.entries[1].installedPath.has_value());
    EXPECT_EQ(lookups, std::vector<std::string>{"com.example.installed"}) << "empty identifiers are not looked up";

    for (const auto *valid : {"com.example.App", "org.gnome.Nautilus", "a-b_c.d"}) {
        EXPECT_TRUE(FeaturedAppsLoader::isValidBundleId(valid)) << valid;
    }
    // The default lookup is asked directly as well: it has to refuse these names itself and not
    // rely on its caller having checked them.
    for (const auto *invalid : {"../../etc/passwd", "com/example", ".hidden", "a..b", "x y", "a;rm", ""}) {
        EXPECT_FALSE(FeaturedAppsLoader::isValidBundleId(invalid)) << invalid;
        EXPECT_FALSE(FeaturedAppsLoader::defaultInstalledLookup()(invalid).has_value()) << invalid;
    }
}

TEST(FeaturedAppsLoader, ListsNoMoreThanItsCap) {
    nlohmann::json apps = nlohmann::json::array();
    // The 40 entries must exceed maximumApps, or nothing would be cut off and the size check would
    // fail.
    for (int index = 0; index < 40; ++index) {
        apps.push_back({{"slug", "app" + std::to_string(index)}, {"name_zh", "应用"}});
    }
    const auto body = nlohmann::json{{"ok", true}, {"apps", apps}}.dump();
    const auto state = decodeWith(answering(QByteArray::fromStdString(body)));
    ASSERT_EQ(state.entries.size(), FeaturedAppsLoader::maximumApps);
    // The cut keeps the front of the list. Numbering starts at 0, so the last one kept is the cap
    // minus one.
    EXPECT_EQ(state.entries.back().app.slug, "app" + std::to_string(FeaturedAppsLoader::maximumApps - 1));
}

// The result of save is not looked at: if Qt has no writer for the format, the bytes come back
// empty, and the caller has to check for that.
QByteArray imageOf(QSize size, const char *format = "PNG") {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngOf(QSize size) {
    return imageOf(size);
}

TEST(FeaturedAppIcons, DecodeScalesWithinThePixelBudgetAndRefusesTheRest) {
    // The longer side is brought to 96 and the ratio kept: 256 becomes 96, and 128 becomes 128 *
    // 96 / 256 = 48.
    const auto icon = FeaturedAppIcons::decode(pngOf({256, 128}), 96);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->size(), QSize(96, 48));
    // One pixel over the limit in width but only 4 high, so the refusal comes from a single side
    // and not from the total area.
    const QSize oversized(FeaturedAppIcons::maximumSourceSide + 1, 4);
    EXPECT_FALSE(FeaturedAppIcons::decode(pngOf(oversized), 96).has_value()) << "never decoded";
    EXPECT_FALSE(FeaturedAppIcons::decode("<svg>not really</svg>", 96).has_value());
    EXPECT_FALSE(FeaturedAppIcons::decode({}, 96).has_value());
}

// Only PNG and JPEG reach a decoder: a well-formed picture in any other format that an installed plugin reads is
// refused by its first bytes.
TEST(FeaturedAppIcons, OnlyPngAndJpegAreDecoded) {
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                           R"(<rect width="64" height="64" fill="red"/></svg>)";
    // One white pixel; Qt reads GIF but does not write it.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00"
                         "\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                         43);
    // The name is printed when a case fails, as the bytes would tell nothing.
    struct Case {
        const char *name;
        QByteArray bytes;
        bool decoded;
    };
    // The last case gets past a check of the first bytes. It is refused only if the decoder is
    // held to the format the signature names and does not go looking for another that fits the
    // rest.
    for (const auto &[name, bytes, decoded] :
         {Case{"png", imageOf({64, 64}), true}, Case{"jpeg", imageOf({64, 64}, "JPEG"), true}, Case{"svg", svg, false},
          Case{"gif", gif, false}, Case{"ico", imageOf({64, 64}, "ICO"), false},
          Case{"xpm", imageOf({64, 64}, "XPM"), false},
          Case{"svg behind a png signature", QByteArray("\x89PNG\r\n\x1a\n", 8) + svg, false}}) {
        // Empty bytes would be refused too, so without this a format that Qt cannot write would
        // pass its case untested.
        ASSERT_TRUE(!bytes.isEmpty()) << name;
        EXPECT_EQ(FeaturedAppIcons::decode(bytes, 32).has_value(), decoded) << name;
    }
}

// Each address is fetched once a run, a failure too, and only over https.
TEST(FeaturedAppIcons, FetchesEachHttpsAddressOnceAndKeepsFailures) {
    // Records the addresses in the order they are requested; it must outlive `icons`, whose fetch
    // refers to it.
    std::vector<QString> fetched;
    FeaturedAppIcons icons([&](QUrl url) -> QCoro::Task<std::optional<HttpsFetch::Response>> {
        fetched.push_back(url.toString());
        if (url.path().endsWith(QStringLiteral("missing.png"))) {
            co_return HttpsFetch::Response{"not found", 404};
        }
        co_return HttpsFetch::Response{pngOf({64, 64}), 200};
    });
    const QUrl good(QStringLiteral("https://example.com/good.png"));
    const QUrl missing(QStringLiteral("https://example.com/missing.png"));
    // The second round has to be answered from what the first one left, for the picture and for
    // the 404 alike.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(QCoro::waitFor(icons.icon(good, 48)).has_value());
        EXPECT_FALSE(QCoro::waitFor(icons.icon(missing, 48)).has_value());
    }
    // Same host and path as the good icon, with only the scheme changed. It gets no picture,
    // neither by a fetch nor from the stored https one, and it does not appear in the list below.
    EXPECT_FALSE(QCoro::waitFor(icons.icon(QUrl(QStringLiteral("http://example.com/good.png")), 48)).has_value());
    EXPECT_EQ(fetched, (std::vector<QString>{good.toString(), missing.toString()}));
}

TEST(FeaturedAppsLoader, StoringAnEqualStateNotifiesNobody) {
    // The body does not matter, as this test sets states directly and starts no fetch.
    FeaturedAppsLoader loader(answering("{}"), [](const std::string &) { return std::nullopt; });
    int changes = 0;
    QObject::connect(&loader, &FeaturedAppsLoader::stateChanged, [&] { ++changes; });
    // A new loader is in the loading state already, so this is no change.
    loader.setState(State::loading());
    EXPECT_EQ(changes, 0);
    // Going from loading to loaded is the one change counted; the second call stores an equal
    // state and stays silent.
    loader.setState(State::loaded({}));
    loader.setState(State::loaded({}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(FeaturedAppsLoader::endpoint().scheme(), QStringLiteral("https"));
    EXPECT_EQ(FeaturedAppsLoader::endpoint().path(), QStringLiteral("/api/apps.php"));
    EXPECT_EQ(FeaturedAppsLoader::endpoint().query(), QStringLiteral("exclude=kestro"));
}

} // namespace
} // namespace kestro
