/*
 * Pins the JSON form of the Finder menu settings in both directions. Reading is lenient about
 * missing, null and unknown keys but strict about the type of a present value, and writing gives a
 * fixed, sorted text. The tests read through one helper that turns a decoding failure into an
 * empty optional, so good and bad input can be compared in the same way.
 */
#include "KestroCore/FinderMenuConfig.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

// Errors from the project's own decoding and from the JSON library both end as nullopt; another
// kind of exception escapes and fails the test.
std::optional<FinderMenuConfig> decode(std::string_view text) {
    try {
        return nlohmann::json::parse(text).get<FinderMenuConfig>();
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

// The result of the parse is dereferenced unchecked, so pass only well-formed ISO 8601 literals.
Date date(std::string_view text) {
    return *parseIso8601(text);
}

TEST(FinderMenuConfig, MissingOrNullKeysTakeTheirDefaultsAndUnknownKeysAreIgnored) {
    struct Case {
        std::string_view json;
        FinderMenuConfig expected;
    };
    const FinderMenuConfig defaults;
    FinderMenuConfig volumesOff = defaults;
    volumesOff.watchesExternalVolumes = false;
    FinderMenuConfig newer = defaults;
    newer.schemaVersion = 2;
    // Null counts as missing, for the schema version too. Hidden actions are kept as written: the
    // duplicate "file.join" and the unknown "gone.action" both survive, in order.
    const Case cases[] = {
        {R"({})", defaults},
        {R"({"hiddenActions": null, "updatedAt": null, "schemaVersion": null})", defaults},
        {R"({"watchesExternalVolumes": false})", volumesOff},
        {R"({"schemaVersion": 2, "laterSetting": [1, 2]})", newer}, // versions are the readers' business
        {R"({"hiddenActions": ["file.join", "gone.action", "file.join"], "schemaVersion": 1,
             "updatedAt": "2026-03-04T05:06:07Z", "watchesExternalVolumes": true})",
         FinderMenuConfig({"file.join", "gone.action", "file.join"}, true, date("2026-03-04T05:06:07Z"))},
    };
    for (const auto &[json, expected] : cases) {
        EXPECT_EQ(decode(json), expected) << json;
    }
    // The rows above compare against a default-built value, so the defaults themselves need fixing
    // here.
    EXPECT_EQ(defaults.schemaVersion, 1);
    EXPECT_TRUE(defaults.hiddenActions.empty());
    EXPECT_TRUE(defaults.watchesExternalVolumes);
    EXPECT_EQ(defaults.updatedAt, distantPast());
}

TEST(FinderMenuConfig, APresentValueOfTheWrongTypeFailsTheWholeFile) {
    // Nothing is converted: true is not accepted as a number, nor 0 as false, nor 1.5 as a
    // version. In the last row a valid key does not save the file from the bad date beside it.
    for (const std::string_view json : {
             R"([])",
             R"("finder")",
             R"({"hiddenActions": [1]})",
             R"({"hiddenActions": "file.join"})",
             R"({"schemaVersion": "1"})",
             R"({"schemaVersion": true})",
             R"({"schemaVersion": 1.5})",
             R"({"watchesExternalVolumes": "false"})",
             R"({"watchesExternalVolumes": 0})",
             R"({"updatedAt": 0})",
             R"({"updatedAt": "2026-03-04 05:06:07"})",
             R"({"watchesExternalVolumes": false, "updatedAt": "yesterday"})",
         }) {
        EXPECT_EQ(decode(json), std::nullopt) << json;
    }
}

TEST(FinderMenuConfig, EncodesAllFourKeysInSortedOrder) {
    const FinderMenuConfig config({"file.split"}, false, date("2026-12-16T05:27:14Z"));
    EXPECT_EQ(json::prettyText(config), R"({
  "hiddenActions": [
    "file.split"
  ],
  "schemaVersion": 1,
  "updatedAt": "2026-12-16T05:27:14Z",
  "watchesExternalVolumes": false
})");
    EXPECT_EQ(decode(json::prettyText(config)), config);
    // Defaults are written out as well, so an untouched config still has its four keys.
    EXPECT_EQ(nlohmann::json(FinderMenuConfig()).size(), 4U);
}

} // namespace
} // namespace kestro
