/*
 * Pins the user-visible texts: looking up a key, picking the singular, filling placeholders and
 * wording a remaining time. The compiled table is compared with the JSON files in the source tree,
 * so these tests need the checkout at hand and not just the binary. A missing key returns itself
 * instead of an error, which is why several tests ask hasKey separately.
 */
#include "KestroCore/L10n.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/RemainingTime.h"
#include "KestroTesting/TestPaths.h"
#include "L10nTemplate.h"

namespace kestro {
namespace {

TEST(L10nLookup, FallsBackToTheKeyItself) {
    EXPECT_EQ(L10n::string("error.archive.cancelled.title"), "Cancelled");
    EXPECT_TRUE(L10n::hasKey("error.archive.cancelled.title"));

    EXPECT_EQ(L10n::string("no.such.key"), "no.such.key");
    // The key serves as the template; it has no placeholders, so the arguments are dropped.
    EXPECT_EQ(L10n::format("no.such.key", {"ignored", 3}), "no.such.key");
    EXPECT_FALSE(L10n::hasKey("no.such.key"));
    EXPECT_FALSE(L10n::hasKey(""));
}

TEST(L10nLookup, EveryFormatHasADisplayName) {
    EXPECT_EQ(L10n::formatName(ArchiveFormat::tarGzip), "TAR (gzip)");
    // A new archive format without a "format." text in the tables fails here.
    for (const auto format : allCases<ArchiveFormat>()) {
        EXPECT_TRUE(L10n::hasKey("format." + std::string(rawValue(format)))) << rawValue(format);
    }
}

// The generated table must hand back each text of the JSON tables byte for byte, quotes, backslashes and
// non-ASCII characters included.
TEST(L10nLookup, CompiledTableMatchesTheJsonTables) {
    const std::filesystem::path folder =
        std::filesystem::path(kestro::testing::sourceDir()) / "Packages/KestroCore/resources/l10n";
    std::size_t keys = 0;
    for (const auto &file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".json") {
            continue;
        }
        std::ifstream stream(file.path());
        const auto table = nlohmann::json::parse(stream);
        for (const auto &[key, text] : table.items()) {
            // A key missing from the compiled table would come back as itself and so differ from
            // its text.
            EXPECT_EQ(L10n::string(key), text.get<std::string>()) << key;
            ++keys;
        }
    }
    // Without this, a folder with no tables in it would pass unnoticed.
    EXPECT_GT(keys, 0u);
}

// English has one form for one and another for every other count, zero included; the first count decides.
TEST(L10nLookup, ACountOfOneTakesTheSingularForm) {
    // The singular is picked by the first number, not the first argument: in the partial report
    // "a.zip" is passed over and the 1 decides. With counts 1, 0 and 1 the later zero has no say.
    const std::vector<std::pair<std::string, std::string>> cases{
        {L10n::format("browser.status.searchResults %lld", {1}), "1 result"},
        {L10n::format("browser.status.searchResults %lld", {0}), "0 results"},
        {L10n::format("browser.status.searchResults %lld", {11}), "11 results"},
        {L10n::format("report.title.partial %@ %lld", {"a.zip", 1}), "“a.zip” was extracted with 1 problem"},
        {L10n::format("report.title.partial %@ %lld", {"a.zip", 0}), "“a.zip” was extracted with 0 problems"},
        {L10n::format("extract.title.selection %lld", {2}), "Extract 2 items"},
        {L10n::format("extract.title.selection %lld", {1}), "Extract 1 item"},
        {L10n::format("tasks.counts %lld %lld %lld", {1, 0, 1}), "1 running · 0 queued · 1 finished"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(text, expected);
    }
    // A singular form belongs to a key of the tables, and counts something.
    constexpr std::string_view singularSuffix = "#one";
    for (const auto &file : std::filesystem::directory_iterator(std::filesystem::path(kestro::testing::sourceDir()) /
                                                                "Packages/KestroCore/resources/l10n")) {
        std::ifstream stream(file.path());
        const auto table = nlohmann::json::parse(stream);
        for (const auto &[key, text] : table.items()) {
            if (key.ends_with(singularSuffix)) {
                const std::string plural = key.substr(0, key.size() - singularSuffix.size());
                // Needed beside the next check: a missing plural would return its key, whose own
                // "%lld" would satisfy the search.
                EXPECT_TRUE(L10n::hasKey(plural)) << key;
                EXPECT_NE(L10n::string(plural).find("lld"), std::string::npos) << key;
            }
        }
    }
}

// A choice the Settings and the sheets both offer has one name in both, mnemonics aside.
TEST(L10nLookup, ASettingHasTheNameItsSheetsGiveIt) {
    // Takes the text by value, so the erasing works on a copy.
    const auto withoutMnemonic = [](std::string text) {
        std::erase(text, '&');
        return text;
    };
    // Add a row for each further setting that a sheet offers too.
    for (const auto &[setting, sheet] : {std::pair{"settings.extract.flatten", "extract.flatten"}}) {
        EXPECT_EQ(withoutMnemonic(L10n::string(setting)), withoutMnemonic(L10n::string(sheet))) << setting;
    }
}

// Seconds under a minute, then minutes, then hours and minutes, each rounded up.
TEST(RemainingTime, WordsAnEstimateInTheLargestUnitThatFitsRoundedUp) {
    // The three keys are given in the order seconds, minutes, hours with minutes.
    const RemainingTime wording{"tasks.remaining %lld", "tasks.remaining.minutes %lld",
                                "tasks.remaining.hours %lld %lld"};
    // Rounding comes before the choice of unit: 59.5 rounds to 60 seconds and so reads "1 min",
    // and 3541 seconds round to 60 minutes and read "1 h 0 min". 3661 seconds are a little over 61
    // minutes, hence "1 h 2 min". Negative and NaN estimates give "0 s", and a huge one is capped
    // at 8784 hours, which keeps the conversion to an integer in range.
    const std::vector<std::pair<double, std::string>> cases{
        {-3, "0 s"},      {0.2, "1 s"},        {59, "59 s"},        {59.5, "1 min"},         {908, "16 min"},
        {3540, "59 min"}, {3541, "1 h 0 min"}, {3661, "1 h 2 min"}, {1e300, "8784 h 0 min"}, {std::nan(""), "0 s"},
    };
    for (const auto &[seconds, expected] : cases) {
        EXPECT_EQ(wording.text(seconds), expected) << seconds;
    }
}

struct TemplateCase {
    std::string templateText;
    std::vector<L10n::Argument> arguments;
    std::string expected;
};

TEST(L10nTemplate, FillsSequentialAndPositionalPlaceholders) {
    // Positions start at 1 and may repeat or swap, so "%1$lld/%1$lld" uses one argument twice. A
    // placeholder without an argument stays visible, as in "one and %@", and spare arguments are
    // ignored. Text that is not a known placeholder, such as "%d", "%0$@" or a final "%", is
    // copied unchanged, while "%%" becomes one percent sign. The negative number lies outside 32
    // bits, so it must be carried in 64.
    const std::vector<TemplateCase> cases{
        {"%@ of %lld", {"a.txt", 3}, "a.txt of 3"},
        {"%2$@ before %1$@", {"first", "second"}, "second before first"},
        {"%1$lld/%1$lld", {7}, "7/7"},
        {"%lld", {std::int64_t{-9'000'000'000}}, "-9000000000"},
        {"100%% of %@", {"it"}, "100% of it"},
        {"no placeholders", {"extra", 1}, "no placeholders"},
        {"%@ and %@", {"one"}, "one and %@"},
        {"%3$@", {"one"}, "%3$@"},
        {"50% off, %d, %0$@ and a trailing %", {"x"}, "50% off, %d, %0$@ and a trailing %"},
        {"“%@” ü", {"名前"}, "“名前” ü"},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(fillL10nTemplate(testCase.templateText, testCase.arguments), testCase.expected)
            << testCase.templateText;
    }
}

} // namespace
} // namespace kestro
