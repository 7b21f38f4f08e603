/*
 * Checks how ignore rules turn into patterns and how their store reads and writes
 * ignore-rules.json. The first test works on the rules alone; the others put raw text into a
 * temporary config folder, open a store on it and compare the text read back. Loading happens in
 * the constructor, so the file and the log capture have to be in place before the store is built.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KestroSupport/Log.h"
#include "Services/Stores/IgnoreRuleStore.h"
#include "StoreTestSupport.h"

namespace kestro {
namespace {

using testing::StoreEnvironment;
using Patterns = std::vector<std::string>;

TEST(IgnoreRules, PatternsCombineTemplateAndTrimmedCustomOnes) {
    struct Case {
        const char *name;
        IgnoreRules rules;
        Patterns expected;
    };
    // Template patterns come first, then the custom ones in their given order. Spaces, tabs and
    // no-break spaces are trimmed at the ends, blank entries drop out and duplicates stay: the
    // five custom strings of the second case give three patterns, with *.bak twice.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"developer files, padded and empty custom ones",
         {.developerFiles = true, .custom = {" \t*.bak\u00a0\t ", "", "   ", "build/", "*.bak"}},
         {".git/**", "node_modules/**", "*.log", "*.tmp", "*.bak", "build/", "*.bak"}},
        {"line breaks are kept", {.custom = {"\nx\n"}}, {"\nx\n"}},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.rules.patterns(), testCase.expected);
    }
}

TEST(IgnoreRuleStore, LoadsTolerantlyButRejectsWrongTypes) {
    struct Case {
        const char *name;
        std::string text;
        IgnoreRules expected;
        bool corrupt;
    };
    // Missing and null fields take their defaults, and a different schema version is kept in
    // memory. One value of the wrong type discards the whole file, so the valid "a" before the 1
    // is lost too.
    const std::vector<Case> cases{
        {"only custom", R"({"custom":["*.o"]})", {.custom = {"*.o"}}, false},
        {"nulls and unknown keys", R"({"schemaVersion":null,"developerFiles":null,"extra":1})", {}, false},
        {"other schema version",
         R"({"schemaVersion":4,"developerFiles":true})",
         {.schemaVersion = 4, .developerFiles = true, .custom = {}},
         false},
        {"developer files as text", R"({"developerFiles":"yes"})", {}, true},
        {"number among patterns", R"({"custom":["a",1]})", {}, true},
        {"fractional schema version", R"({"schemaVersion":1.5})", {}, true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        StoreEnvironment environment;
        environment.writeConfig("ignore-rules.json", testCase.text);
        ScopedLogCapture log;

        const IgnoreRuleStore store(environment.container, environment.publisher);

        EXPECT_EQ(store.rules(), testCase.expected);
        EXPECT_EQ(store.recoveredFromCorruptFile(), testCase.corrupt);
        EXPECT_EQ(log.sink().contains("ignore-rules.json was corrupt; defaults restored"), testCase.corrupt);
        if (!testCase.corrupt) {
            EXPECT_EQ(environment.readConfig("ignore-rules.json"), testCase.text) << "loading rewrites nothing";
        }
    }
}

TEST(IgnoreRuleStore, SavesEachRealChangeWithoutAnnouncingIt) {
    StoreEnvironment environment;
    environment.writeConfig("ignore-rules.json", R"({"schemaVersion":4,"custom":["*.o"]})");
    IgnoreRuleStore store(environment.container, environment.publisher);
    QSignalSpy changes(&store, &IgnoreRuleStore::rulesChanged);

    // Equal rules must not reach the file: a write would change both its layout and its version 4.
    store.setRules(store.rules());
    EXPECT_EQ(environment.readConfig("ignore-rules.json"), R"({"schemaVersion":4,"custom":["*.o"]})");

    auto rules = store.rules();
    rules.developerFiles = true;
    store.setRules(rules);
    // Saving puts version 1 in place of the loaded 4 and writes sorted keys with two-space
    // indentation.
    EXPECT_EQ(environment.readConfig("ignore-rules.json"),
              "{\n  \"custom\": [\n    \"*.o\"\n  ],\n  \"developerFiles\": true,\n  \"schemaVersion\": 1\n}");
    rules.developerFiles = false;
    store.setRules(rules);
    EXPECT_EQ(nlohmann::json::parse(environment.readConfig("ignore-rules.json"))["developerFiles"], false);

    EXPECT_EQ(changes.count(), 2);
    // An announcement is posted later from the event loop, so a count of zero means something only
    // after this wait.
    StoreEnvironment::settle();
    EXPECT_EQ(environment.postCount(), 0U);
}

} // namespace
} // namespace kestro
