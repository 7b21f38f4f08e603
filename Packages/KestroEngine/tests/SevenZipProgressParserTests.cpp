/*
 * Checks both ways into the progress parser: parse reads one decoded text and returns its last
 * usable reading, while consume takes raw bytes in pieces and calls back when the reading changes.
 * Backspaces, carriage returns and line feeds separate the readings.
 */
#include <gtest/gtest.h>

#include "SevenZip/SevenZipProgressParser.h"

namespace kestro {
namespace {

using Progress = SevenZipDriver::Progress;

TEST(SevenZipProgressParserTests, ReadsTheLastUsablePercentage) {
    struct Case {
        std::u32string text;
        std::optional<Progress> expected;
    };
    // Unusable pieces are dropped singly: the 20-digit count overflows 64 bits, yet 12% and the
    // name "x" survive, and 1234% is held to 100.
    const std::vector<Case> cases{
        {U"  7% 12 - docs/a.txt", Progress{7, "docs/a.txt", 12}},
        // Adding: the files taken so far, then the one being read; a name may hold the marks itself.
        {U" 33% 33 + f129.bin", Progress{33, "f129.bin", 33}},
        {U"  0% + e/h1.bin", Progress{0, "e/h1.bin"}},
        {U"  9% 4 + a - b.txt ", Progress{9, "a - b.txt", 4}},
        {U" 12% 99999999999999999999 + x", Progress{12, "x"}},
        {U" 45%", Progress{45, std::nullopt}},
        {U"100%", Progress{100, std::nullopt}},
        {U"1234%", Progress{100, std::nullopt}},
        {U"abc%", std::nullopt},
        {U"50% - ", Progress{50, std::nullopt}},
        {U" 20% 1 - a\b\b\b 30% 2 - b.txt\r", Progress{30, "b.txt", 2}},
        {U" 60% - x\n nothing%", Progress{60, "x"}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(SevenZipProgressParser::parse(testCase.text), testCase.expected);
    }
}

TEST(SevenZipProgressParserTests, ReportsEachChangedReadingOnce) {
    std::vector<Progress> readings;
    SevenZipProgressParser parser([&readings](const Progress &progress) { readings.push_back(progress); });
    parser.consume("  0%");
    parser.consume(" 5% - a\xC3");
    // C3 A9 is one UTF-8 character cut over two calls. Each piece is decoded by itself, so the
    // name ends in two replacement characters.
    parser.consume("\xA9");
    // Spells out the reading already reported, so no callback may follow.
    parser.consume("\b\b\b\b  5% - a\xEF\xBF\xBD\xEF\xBF\xBD");
    // A long run without a percentage reports nothing, and the old name does not return with the
    // 9% after it.
    parser.consume(std::string(9000, 'x'));
    parser.consume(" 9%");
    EXPECT_EQ(readings, (std::vector<Progress>{{5, "a\uFFFD"}, {5, "a\uFFFD\uFFFD"}, {9, std::nullopt}}));
}

} // namespace
} // namespace kestro
