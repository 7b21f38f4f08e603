#include "KestroCore/L10n.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "KestroTesting/TestPaths.h"
#include "L10nTemplate.h"

namespace kestro {
namespace {

TEST(L10nLookup, FallsBackToTheKeyItself) {
    EXPECT_EQ(L10n::string("error.archive.cancelled.title"), "Cancelled");
    EXPECT_TRUE(L10n::hasKey("error.archive.cancelled.title"));

    EXPECT_EQ(L10n::string("no.such.key"), "no.such.key");
    EXPECT_EQ(L10n::format("no.such.key", {"ignored", 3}), "no.such.key");
    EXPECT_FALSE(L10n::hasKey("no.such.key"));
    EXPECT_FALSE(L10n::hasKey(""));
}

TEST(L10nLookup, EveryFormatHasADisplayName) {
    EXPECT_EQ(L10n::formatName(ArchiveFormat::tarGzip), "TAR (gzip)");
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
            EXPECT_EQ(L10n::string(key), text.get<std::string>()) << key;
            ++keys;
        }
    }
    EXPECT_GT(keys, 0u);
}

struct TemplateCase {
    std::string templateText;
    std::vector<L10n::Argument> arguments;
    std::string expected;
};

TEST(L10nTemplate, FillsSequentialAndPositionalPlaceholders) {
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
