/*
 * Pins down the JSON form of the application settings and the store that keeps them in
 * settings.json. The AppSettings tests convert between text and value without any file; the
 * SettingsStore tests add the file, the change signal and the announcement. Decoding either yields
 * a complete value, with defaults filling the gaps, or throws, and the store answers a throw by
 * falling back to defaults for everything.
 */
#include <filesystem>
#include <string>

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroSupport/Log.h"
#include "Services/Stores/SettingsStore.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using testing::StoreEnvironment;

// Throws both for malformed JSON and for values of the wrong type; the tests rely on the second.
AppSettings decoded(const std::string &text) {
    return nlohmann::json::parse(text).get<AppSettings>();
}

TEST(AppSettings, TolerantDecoding) {
    AppSettings customFolder;
    customFolder.extractDestination = ExtractDestination::custom(Url::fileUrl("/tmp/out", true));
    AppSettings keptSevenZip;
    keptSevenZip.compressFormat = ArchiveFormat::sevenZip;
    AppSettings filteredOrder;
    // The repeated value is intended: decoding filters the order but does not remove duplicates.
    filteredOrder.encodingOrder = {NameEncoding::big5, NameEncoding::big5};
    AppSettings newerSchema;
    newerSchema.schemaVersion = 3;

    // Some known values are replaced or dropped without failing the file: tarGzip and rar give the
    // default format, and utf8 and isoLatin1 leave the encoding order, so four names become big5
    // twice.
    const struct {
        const char *text;
        AppSettings expected;
    } cases[] = {
        {R"({})", AppSettings{}},
        {R"({"vaultAutoTry": null, "unknownKey": 5})", AppSettings{}},
        {R"({"compressFormat": "tarGzip"})", AppSettings{}},
        {R"({"compressFormat": "rar"})", AppSettings{}},
        {R"({"compressFormat": "sevenZip"})", keptSevenZip},
        {R"({"encodingOrder": ["utf8", "big5", "isoLatin1", "big5"]})", filteredOrder},
        {R"({"extractDestination": {"custom": {"_0": "file:///tmp/out/"}}})", customFolder},
        {R"({"schemaVersion": 3})", newerSchema},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(decoded(text), expected) << text;
    }
}

TEST(AppSettings, WrongValuesFailTheWholeFile) {
    // A name that is no encoding at all throws, unlike utf8 above, which is merely dropped. A
    // destination naming two choices at once is rejected as well, and a number does not pass for a
    // boolean.
    for (const char *text : {
             R"([])",
             R"({"vaultAutoTry": "yes"})",
             R"({"encodingOrder": ["big5", "klingon"]})",
             R"({"extractDestination": {"here": {}, "namedFolder": {}}})",
             R"({"appearance": "sepia"})",
             R"({"extractAfter": {"notify": 1}})",
         }) {
        EXPECT_THROW(decoded(text), std::exception) << text;
    }
}

TEST(AppSettings, WritesEveryFieldUnderItsName) {
    const auto json = nlohmann::json(AppSettings{});
    // The exact count catches a field that is left out when writing. A new setting has to raise
    // it.
    EXPECT_EQ(json.size(), 20U);
    EXPECT_EQ(json["extractDestination"], nlohmann::json::parse(R"({"namedFolder": {}})"));
    EXPECT_EQ(json["encodingOrder"],
              nlohmann::json::parse(R"(["gb18030", "big5", "shiftJIS", "eucKR", "windows1251", "cp866"])"));
    EXPECT_EQ(json["performanceMode"], "auto");
    EXPECT_EQ(json["extractAfter"],
              nlohmann::json::parse(R"({"notify": false, "openDestination": false, "playSound": false,
                                         "trashSource": false})"));
    // Reading back the written form must give an equal value, or settings would change by being
    // saved and loaded.
    EXPECT_EQ(json.get<AppSettings>(), AppSettings{});
}

TEST(SettingsStore, CorruptFileIsMovedAsideAndDefaultsAreUsed) {
    StoreEnvironment environment;
    environment.writeConfig("settings.json", R"({"vaultAutoTry": "yes", "appearance": "dark"})");
    ScopedLogCapture log;

    SettingsStore store(environment.container, environment.publisher);

    EXPECT_TRUE(store.recoveredFromCorruptFile());
    // The appearance beside the bad value is not rescued; one wrong field costs the whole file.
    EXPECT_EQ(store.settings(), AppSettings{});
    EXPECT_TRUE(log.sink().contains("settings.json was corrupt; defaults restored"));
    EXPECT_FALSE(std::filesystem::exists(environment.configPath("settings.json")));
    const auto folder = environment.configPath("settings.json").parent_path();
    const auto backups =
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    // The one file in the folder is the corrupt original under a new name. Opening the store
    // writes no fresh settings.json, so defaults reach the disk with the next change.
    EXPECT_EQ(backups, 1);

    AppSettings changed = store.settings();
    // Has to differ from the defaults, since equal settings are not saved.
    changed.appearance = AppearanceMode::light;
    store.setSettings(changed);
    EXPECT_TRUE(std::filesystem::exists(environment.configPath("settings.json")));
}

TEST(SettingsStore, OnlyRealChangesNotifyWriteAndAnnounce) {
    StoreEnvironment environment;
    environment.writeConfig("settings.json", R"({"schemaVersion": 3})");
    SettingsStore store(environment.container, environment.publisher);
    EXPECT_FALSE(store.recoveredFromCorruptFile());
    QSignalSpy changes(&store, &SettingsStore::settingsChanged);

    // Setting an equal value must leave signal, file and announcement alone. The compact text with
    // version 3 would show a write at once.
    store.setSettings(store.settings());
    StoreEnvironment::settle();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(environment.postCount(), 0U);
    EXPECT_EQ(environment.readConfig("settings.json"), R"({"schemaVersion": 3})");

    AppSettings changed = store.settings();
    changed.vaultAutoTry = false;
    store.setSettings(changed);
    changed.conflictPolicy = ConflictPolicy::rename;
    // Two changes in quick succession give two signals and two saves, but they share one
    // announcement.
    store.setSettings(changed);

    EXPECT_EQ(changes.count(), 2);
    // The value passed in still carried version 3; the store sets it to 1 in memory as well as in
    // the file.
    EXPECT_EQ(store.settings().schemaVersion, 1);
    const auto written = nlohmann::json::parse(environment.readConfig("settings.json"));
    EXPECT_EQ(written["schemaVersion"], 1);
    EXPECT_EQ(written["conflictPolicy"], "rename");
    EXPECT_EQ(written["vaultAutoTry"], false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.postCount() > 0; }, 30000));
    // The wait above ends with the first announcement. This one gives a second the time to show
    // up, so that a count of 1 proves the merging.
    StoreEnvironment::settle();
    EXPECT_EQ(environment.postCount(), 1U);
}

} // namespace
} // namespace kestro
