/*
 * Pins the texts that pass between the Finder side and the app. A request travels as a URL
 * carrying nothing but a UUID, and the tests check that the URL is built and read back under
 * strict rules. The raw values, order and term keys of the Finder actions are fixed too, since raw
 * values are what JSON holds.
 */
#include "KestroCore/FinderAction.h"
#include "KestroCore/IPCContracts.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Contains letters as well as digits, so the case of the written id is visible.
constexpr std::string_view idText = "ACDE4800-1234-4ABC-9DEF-0123456789AB";

TEST(IPCContracts, RequestURLCarriesTheUpperCaseIdAndReadsBack) {
    const auto id = *Uuid::parse(idText);
    EXPECT_EQ(IPCContracts::requestURL(id).absoluteString(), "kestro://request?id=" + std::string(idText));
    // Random ids cover the round trip beyond the one fixed text.
    for (int round = 0; round < 20; ++round) {
        const auto random = Uuid::random();
        EXPECT_EQ(IPCContracts::requestID(IPCContracts::requestURL(random)), random);
    }
}

TEST(IPCContracts, RequestIDTakesOnlyTheFirstIdItemOfAnExactSchemeAndHost) {
    const auto id = *Uuid::parse(idText);
    const std::string lower = "acde4800-1234-4abc-9def-0123456789ab";
    const std::string upper(idText);
    // Scheme and host are compared with case, while the id itself may be in lower case. Items with
    // other names are passed over, but the first "id" item settles the result: in "id=x&id=..."
    // the valid second one is not tried.
    const struct {
        std::string url;
        std::optional<Uuid> expected;
    } cases[] = {
        {"kestro://request?id=" + upper, id},
        {"kestro://request?id=" + lower, id},
        {"KESTRO://request?id=" + upper, std::nullopt},
        {"kestro://Request?id=" + upper, std::nullopt},
        {"kestro://open?id=" + upper, std::nullopt},
        {"kestro://request?from=finder&id=" + upper, id},
        {"kestro://request?id", std::nullopt},
        {"kestro://request?id=", std::nullopt},
        {"kestro://request?id=not-a-uuid", std::nullopt},
        {"kestro://request?id&id=" + upper, std::nullopt},
        {"kestro://request?id=x&id=" + upper, std::nullopt},
        {"kestro://request", std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(IPCContracts::requestID(*Url::parse(testCase.url)), testCase.expected) << testCase.url;
    }
}

TEST(FinderAction, RawValuesMatchExactlyAndUnknownTextFailsDecoding) {
    EXPECT_EQ(enumFromRaw<FinderAction>("archive.test"), FinderAction::testArchive);
    EXPECT_EQ(enumFromRaw<FinderAction>("archive.Test"), std::nullopt);
    // The raw value is not built from the case name: testArchive is written "archive.test".
    EXPECT_EQ(enumFromRaw<FinderAction>("archive.testArchive"), std::nullopt);
    EXPECT_EQ(nlohmann::json("file.join").get<FinderAction>(), FinderAction::joinFiles);
    EXPECT_THROW(nlohmann::json("file.joinFiles").get<FinderAction>(), JsonDecodeError);

    constexpr auto all = allCases<FinderAction>();
    // Adding or removing an action changes this count. The checks of the first and last case below
    // pin the ends of the order.
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all.front(), FinderAction::openInKestro);
    EXPECT_EQ(all.back(), FinderAction::openSettings);
}

TEST(FinderAction, TermKeysFollowTheCaseNameExceptForTheTwoCompressFormats) {
    // The two compress formats get an extra "To" that the case name compressZip lacks; the
    // remaining checks show the plain rule of "term." plus case name.
    EXPECT_EQ(termKey(FinderAction::compressZip), "term.compressToZip");
    EXPECT_EQ(termKey(FinderAction::compress7z), "term.compressTo7z");
    EXPECT_EQ(termKey(FinderAction::testArchive), "term.testArchive");
    EXPECT_EQ(termKey(FinderAction::splitFile), "term.splitFile");
    EXPECT_EQ(termKey(FinderAction::openSettings), "term.openSettings");
}

} // namespace
} // namespace kestro
