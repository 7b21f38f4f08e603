/*
 * Checks how the Finder configuration store loads, changes and announces "finder.json". Each test
 * opens a store over a temporary environment with a clock the test moves by hand, which makes the
 * saved time stamps predictable. The tests then compare the store's configuration with the text on
 * disk, the signals and the posted notifications. Time matters to the results: a setter called
 * with an unchanged value still saves once the clock has moved.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroSupport/Log.h"
#include "Services/Stores/FinderConfigStore.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using testing::StoreEnvironment;
using Hidden = std::vector<std::string>;

struct FinderStoreFixture {
    StoreEnvironment environment;
    // The store's clock reads this field, so adding seconds to it moves the store's time as well.
    Date time = *parseIso8601("2026-03-01T10:00:00Z");

    FinderConfigStore open() {
        // The clock captures this fixture, so the fixture must outlive any store it opens.
        return {environment.container, environment.publisher, [this] { return time; }};
    }
    nlohmann::json saved() const { return nlohmann::json::parse(environment.readConfig("finder.json")); }
    void waitForPost() const {
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 30000));
    }
};

TEST(FinderConfigStore, FirstStartWritesAndAnnouncesTheDefaults) {
    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "corrupt file" : "no file");
        FinderStoreFixture fixture;
        if (corrupt) {
            // This is well-formed JSON, but a string where a boolean belongs already makes the
            // file count as corrupt.
            fixture.environment.writeConfig("finder.json", R"({"watchesExternalVolumes":"no"})");
        }
        ScopedLogCapture log;

        const auto store = fixture.open();

        EXPECT_EQ(store.config(), FinderMenuConfig::standard(fixture.time));
        EXPECT_EQ(fixture.saved(), (nlohmann::json{{"schemaVersion", 1},
                                                   {"hiddenActions", nlohmann::json::array()},
                                                   {"watchesExternalVolumes", true},
                                                   {"updatedAt", "2026-03-01T10:00:00Z"}}));
        // The message must appear for the corrupt file and must be absent when there was no file.
        EXPECT_EQ(log.sink().contains("finder.json was corrupt; defaults restored"), corrupt);
        fixture.waitForPost();
    }
}

TEST(FinderConfigStore, ValidFileIsNeitherWrittenNorAnnounced) {
    FinderStoreFixture fixture;
    // Two keys are missing and the version differs from the default of 1, yet the file counts as
    // valid and its version is kept.
    const std::string text = R"({"schemaVersion":3,"hiddenActions":["x"]})";
    fixture.environment.writeConfig("finder.json", text);

    const auto store = fixture.open();

    EXPECT_EQ(store.config().schemaVersion, 3);
    EXPECT_EQ(store.config().hiddenActions, Hidden{"x"});
    // Gives an unwanted post time to arrive before its absence is checked.
    StoreEnvironment::settle();
    EXPECT_EQ(fixture.environment.readConfig("finder.json"), text);
    EXPECT_EQ(fixture.environment.postCount(), 0U);
}

TEST(FinderConfigStore, HidingMovesToTheEndAndShowingRemovesEveryCopy) {
    const std::string a(rawValue(FinderAction::extractHere));
    const std::string b(rawValue(FinderAction::compressZip));
    FinderStoreFixture fixture;
    fixture.environment.writeConfig("finder.json", nlohmann::json{{"hiddenActions", {a, "unknown", b, a}}}.dump());
    auto store = fixture.open();

    fixture.time += std::chrono::seconds(1);
    store.setHidden(FinderAction::extractHere, true);
    // Both copies of `a` go and one is appended: a, unknown, b, a becomes unknown, b, a. The name
    // that matches no action is kept.
    EXPECT_EQ(store.config().hiddenActions, (Hidden{"unknown", b, a}));
    store.setHidden(FinderAction::extractHere, true);
    EXPECT_EQ(store.config().hiddenActions, (Hidden{"unknown", b, a}));

    // Puts duplicates back for the opposite case; a second store is opened because the first has
    // already loaded its list.
    fixture.environment.writeConfig("finder.json", nlohmann::json{{"hiddenActions", {a, b, a}}}.dump());
    auto reloaded = fixture.open();
    fixture.time += std::chrono::seconds(1);
    reloaded.setHidden(FinderAction::extractHere, false);
    EXPECT_EQ(reloaded.config().hiddenActions, Hidden{b});
    // The braces make an array holding one string, the form the file has.
    EXPECT_EQ(fixture.saved()["hiddenActions"], nlohmann::json{b});
    // The clock moved by one second twice, from 10:00:00 to 10:00:02.
    EXPECT_EQ(fixture.saved()["updatedAt"], "2026-03-01T10:00:02Z");
}

TEST(FinderConfigStore, EveryCallAtALaterInstantSavesAndAnnounces) {
    FinderStoreFixture fixture;
    // An empty object is a valid file without a time stamp, so the first setter call has a stamp
    // to change.
    fixture.environment.writeConfig("finder.json", "{}");
    auto store = fixture.open();
    // Attached after opening, so the spy counts only what the setters cause.
    QSignalSpy changes(&store, &FinderConfigStore::configChanged);

    store.setWatchesExternalVolumes(true);
    EXPECT_EQ(changes.count(), 1) << "the stamp replaces the distant past of the file";
    store.setWatchesExternalVolumes(true);
    EXPECT_EQ(changes.count(), 1) << "same instant, same value: nothing to save";
    // With the value still true, the later time alone must bring the second signal and the stamp
    // 10:00:05.
    fixture.time += std::chrono::seconds(5);
    store.setWatchesExternalVolumes(true);

    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(fixture.saved()["updatedAt"], "2026-03-01T10:00:05Z");
    fixture.waitForPost();
}

} // namespace
} // namespace kestro
