/*
 * Pins the stored texts, backend numbers and label keys of the option enumerations, and the JSON
 * form of ExtractDestination. Enumeration values travel between a raw text, JSON and a
 * localisation key, and the tests check these conversions against fixed strings because saved
 * settings depend on them. ExtractDestination is written as an object with one member named after
 * its case, and reading accepts such an object only when exactly one known case is present.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/AppearanceMode.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/ConflictPolicy.h"
#include "KestroCore/DoubleClickAction.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroCore/ExtractDestination.h"
#include "KestroCore/L10n.h"
#include "KestroCore/SolidMode.h"

namespace kestro {
namespace {

TEST(OptionEnumerations, RawValuesAreCaseSensitiveAndUnknownTextFails) {
    // The same kind of mismatch shows up in two ways: enumFromRaw returns an empty optional, while
    // decoding from JSON throws JsonDecodeError.
    EXPECT_EQ(enumFromRaw<ConflictPolicy>("overwrite"), ConflictPolicy::overwrite);
    EXPECT_EQ(enumFromRaw<ConflictPolicy>("Overwrite"), std::nullopt);
    EXPECT_THROW((void)nlohmann::json("Dark").get<AppearanceMode>(), JsonDecodeError);
    EXPECT_EQ(nlohmann::json(DoubleClickAction::extractToNamedFolder), "extractToNamedFolder");
    EXPECT_EQ(nlohmann::json(EncryptionMethod::aes256), "aes256");
    // The keyword-clashing case keeps its stored text.
    EXPECT_EQ(nlohmann::json(SolidMode::automatic), "auto");
    EXPECT_EQ(nlohmann::json("auto").get<SolidMode>(), SolidMode::automatic);
}

TEST(OptionEnumerations, CompressionLevelsMapToEachBackend) {
    struct Levels {
        CompressionLevel level;
        int deflate;
        int sevenZip;
    };
    // The two scales differ in the middle: normal is 6 for deflate but 5 for 7z, so one number
    // cannot serve both.
    for (const auto &[level, deflate, sevenZip] : std::vector<Levels>{{CompressionLevel::store, 0, 0},
                                                                      {CompressionLevel::fast, 1, 1},
                                                                      {CompressionLevel::normal, 6, 5},
                                                                      {CompressionLevel::ultra, 9, 9}}) {
        EXPECT_EQ(zipDeflateLevel(level), deflate) << rawValue(level);
        EXPECT_EQ(sevenZipLevel(level), sevenZip) << rawValue(level);
    }
}

TEST(OptionEnumerations, EveryPickerLabelHasAText) {
    EXPECT_EQ(termKey(ConflictPolicy::rename), "term.conflict.rename");
    EXPECT_EQ(termKey(CompressionLevel::ultra), "term.level.ultra");
    // Walking all cases makes a newly added one fail here until its label has a text.
    for (const auto policy : allCases<ConflictPolicy>()) {
        EXPECT_TRUE(L10n::hasKey(termKey(policy))) << termKey(policy);
    }
    for (const auto level : allCases<CompressionLevel>()) {
        EXPECT_TRUE(L10n::hasKey(termKey(level))) << termKey(level);
    }
}

TEST(ExtractDestinationJson, WritesOneKeyedMemberPerCase) {
    const auto folder = Url::fileUrl("/tmp/out", true);
    EXPECT_EQ(json::compactText(ExtractDestination::here()), R"({"here":{}})");
    EXPECT_EQ(json::compactText(ExtractDestination::namedFolder()), R"({"namedFolder":{}})");
    // The path ends in a slash because folder was built as a directory URL. The payload sits under
    // the key "_0".
    EXPECT_EQ(json::compactText(ExtractDestination::custom(folder)), R"({"custom":{"_0":"file:///tmp/out/"}})");
    for (const auto &destination :
         {ExtractDestination::here(), ExtractDestination::namedFolder(), ExtractDestination::custom(folder)}) {
        EXPECT_EQ(nlohmann::json(destination).get<ExtractDestination>(), destination);
    }
}

TEST(ExtractDestinationJson, ReadsExactlyOneKnownCase) {
    const std::string invalidCount = "Invalid number of keys found, expected one.";
    struct Case {
        std::string text;
        std::optional<ExtractDestination> expected; // none: decoding fails
        std::string message = {};                   // the failure's text, where it matters
    };
    // Only known case names are counted, so "unrelated" beside "here" is ignored, while
    // "unrelated" alone counts as zero and two known names count as two; both give invalidCount. A
    // single known name can still fail on its content: true is not an object, and "custom" without
    // "_0" has no URL.
    const std::vector<Case> cases{
        {R"({"namedFolder":{}})", ExtractDestination::namedFolder()},
        {R"({"here":{"ignored":1},"unrelated":true})", ExtractDestination::here()},
        {R"({"custom":{"_0":"file:///tmp/out/"}})", ExtractDestination::custom(Url::fileUrl("/tmp/out", true))},
        {R"({"here":{},"namedFolder":{}})", std::nullopt, invalidCount},
        {R"({})", std::nullopt, invalidCount},
        {R"({"unrelated":{}})", std::nullopt, invalidCount},
        {R"({"here":true})", std::nullopt},
        {R"({"custom":{}})", std::nullopt},
        {R"("here")", std::nullopt},
    };
    for (const auto &testCase : cases) {
        const auto value = nlohmann::json::parse(testCase.text);
        if (testCase.expected) {
            EXPECT_EQ(value.get<ExtractDestination>(), *testCase.expected) << testCase.text;
            continue;
        }
        // A try block is used instead of EXPECT_THROW so that the message can be compared.
        // Reaching ADD_FAILURE means that decoding succeeded, and an exception of another type
        // leaves the test body and fails the test.
        try {
            (void)value.get<ExtractDestination>();
            ADD_FAILURE() << "decoded " << testCase.text;
        } catch (const JsonDecodeError &error) {
            // An empty message means that the case asks for a failure but not for a particular
            // text.
            if (!testCase.message.empty()) {
                EXPECT_EQ(std::string(error.what()), testCase.message) << testCase.text;
            }
        }
    }
}

} // namespace
} // namespace kestro
