/*
 * Checks the Unicode text helpers: white space, UTF-8 validation, grapheme clusters,
 * normalisation, case and file-manager ordering. A shared theme is input that is not valid UTF-8,
 * as file names can be. Decoding to code points replaces the bad bytes, while trimming,
 * clustering, normalising and case mapping pass them through unchanged. Where two functions must
 * agree, such as a comparison and its sort key, one table drives both. The last test runs the
 * comparison on several threads at once.
 */
#include "KestroSupport/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace kestro::text {
namespace {

TEST(TextWhiteSpace, SetsDifferInLineBreaksOnly) {
    struct Case {
        char32_t codePoint;
        bool horizontal;   // whitespaces
        bool withNewlines; // whitespacesAndNewlines
        bool unicode;
    };
    // The last two columns agree in each row; line breaks are what sets the first one apart. The
    // zero-width characters U+200B and U+FEFF are in none of the sets.
    const Case cases[] = {
        {U' ', true, true, true},         {U'\t', true, true, true},        {U'\u00A0', true, true, true},
        {U'\u3000', true, true, true},    {U'\u202F', true, true, true},    {U'\n', false, true, true},
        {U'\r', false, true, true},       {U'\u000B', false, true, true},   {U'\u0085', false, true, true},
        {U'\u2028', false, true, true},   {U'\u2029', false, true, true},   {U'\u200B', false, false, false},
        {U'\uFEFF', false, false, false}, {U'\u180E', false, false, false}, {U'a', false, false, false},
        {U'\u0000', false, false, false},
    };
    for (const auto &c : cases) {
        // The cast makes the trace print a number, such as 160 for U+00A0.
        SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
        EXPECT_EQ(isWhiteSpace(c.codePoint, WhiteSpace::whitespaces), c.horizontal);
        EXPECT_EQ(isWhiteSpace(c.codePoint, WhiteSpace::whitespacesAndNewlines), c.withNewlines);
        EXPECT_EQ(isWhiteSpace(c.codePoint, WhiteSpace::unicode), c.unicode);
    }
}

TEST(TextWhiteSpace, TrimsBothEndsOnlyAndStopsAtInvalidBytes) {
    // The trailing newline is not in this set, so trimming stops there at once and the spaces
    // before it stay.
    EXPECT_EQ(trimmed(" \t a  b \u3000\n", WhiteSpace::whitespaces), "a  b \u3000\n");
    EXPECT_EQ(trimmed(" \t a  b \u3000\n", WhiteSpace::whitespacesAndNewlines), "a  b");
    EXPECT_EQ(trimmed("\u2028x\u00A0", WhiteSpace::unicode), "x");
    // The invalid bytes count as content. E2 80 is also how U+2028 begins, so a truncated sequence
    // must not be taken for white space.
    EXPECT_EQ(trimmed(" \xFF \xE2\x80 ", WhiteSpace::unicode), "\xFF \xE2\x80");
    EXPECT_EQ(trimmed("\u200Bx", WhiteSpace::unicode), "\u200Bx");
    EXPECT_EQ(trimmed(" \n ", WhiteSpace::whitespacesAndNewlines), "");

    // Blank means that nothing is left after trimming, which includes the empty string.
    EXPECT_TRUE(isBlank("", WhiteSpace::whitespaces));
    EXPECT_TRUE(isBlank("   ", WhiteSpace::whitespaces));
    EXPECT_FALSE(isBlank(" \n ", WhiteSpace::whitespaces));
    EXPECT_TRUE(isBlank(" \n ", WhiteSpace::whitespacesAndNewlines));
    EXPECT_FALSE(isBlank(" \xFF", WhiteSpace::unicode));
}

TEST(TextCodePoints, ValidatesAndReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string_view text;
        bool valid;
        std::vector<char32_t> codePoints;
    };
    // One U+FFFD stands for the longest run that could still have begun a valid sequence. E2 82 is
    // such a run and gives one. C0 can begin nothing and A0 may not follow ED, so those bytes are
    // replaced one by one. The row with a NUL passes its length, because the view would otherwise
    // end at the NUL.
    const Case cases[] = {
        {"", true, {}},
        {"a\u00E9\u20AC\U0001F600", true, {U'a', U'\u00E9', U'\u20AC', U'\U0001F600'}},
        {"\xC3", false, {U'\uFFFD'}},
        {"a\xE2\x82z", false, {U'a', U'\uFFFD', U'z'}},                            // truncated three-byte sequence
        {"\xC0\x80", false, {U'\uFFFD', U'\uFFFD'}},                               // overlong NUL
        {"\xED\xA0\x80", false, {U'\uFFFD', U'\uFFFD', U'\uFFFD'}},                // surrogate
        {"\xF4\x90\x80\x80", false, {U'\uFFFD', U'\uFFFD', U'\uFFFD', U'\uFFFD'}}, // above U+10FFFF
        {std::string_view("a\0b", 3), true, {U'a', U'\0', U'b'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
        EXPECT_EQ(codePoints(c.text), c.codePoints);
    }
}

TEST(TextCodePoints, EncodesScalarsAndReplacesNonScalars) {
    EXPECT_EQ(utf8(U'A'), "A");
    EXPECT_EQ(utf8(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(utf8(U'\U0001F600'), "\xF0\x9F\x98\x80");
    // Surrogates are not scalar values, and 0x110000 is one past the last code point.
    EXPECT_EQ(utf8(0xD800), "\uFFFD");
    EXPECT_EQ(utf8(0x110000), "\uFFFD");
}

TEST(TextGraphemes, CountsUserPerceivedCharacters) {
    struct Case {
        std::string_view text;
        std::vector<std::string> clusters;
    };
    // Regional indicators pair up from the left, so four of them make two flags. Invalid bytes get
    // clusters of their own and are kept as they are: FF is one, the truncated E2 82 another.
    const Case cases[] = {
        {"", {}},
        {"abc", {"a", "b", "c"}},
        {"e\u0301\u0323x", {"e\u0301\u0323", "x"}},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
        {"\U0001F44D\U0001F3FD", {"\U0001F44D\U0001F3FD"}},
        {"\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7", {"\U0001F1EF\U0001F1F5", "\U0001F1EB\U0001F1F7"}},
        {"\u1100\u1161\u11A8", {"\u1100\u1161\u11A8"}},
        {"\r\n", {"\r\n"}},
        {"a\xFF\xE2\x82z", {"a", "\xFF", "\xE2\x82", "z"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(graphemeClusters(c.text), c.clusters);
        // The count has to match the list, so that either can be used for a length limit.
        EXPECT_EQ(graphemeCount(c.text), c.clusters.size());
    }
}

TEST(TextNormalization, ComposesCanonicallyAndKeepsInvalidBytes) {
    EXPECT_EQ(nfc("Cafe\u0301"), "Caf\u00E9");
    EXPECT_EQ(nfc("\u212B"), "\u00C5");              // Angstrom sign is a singleton decomposition
    EXPECT_EQ(nfc("\u1100\u1161"), "\uAC00");        // conjoining jamo compose to a syllable
    EXPECT_EQ(nfc("a\u0323\u0307"), "\u1EA1\u0307"); // marks are reordered before composing
    EXPECT_EQ(nfc("\uFB01"), "\uFB01");              // compatibility forms stay
    // The invalid byte separates the accent from its letter, so the two must not compose across
    // it.
    EXPECT_EQ(nfc("e\xFF\u0301"), "e\xFF\u0301");
}

TEST(TextCase, FoldsSimplyAndLowercasesPerCodePoint) {
    struct Case {
        std::string_view text;
        std::string_view folded;
        std::string_view lowered;
    };
    // The length in bytes can change: the Kelvin sign shrinks from three bytes to one, and the
    // lower-case form of U+0130 grows from two to three. A caller cannot reuse offsets from the
    // original text.
    const Case cases[] = {
        {"README.TXT", "readme.txt", "readme.txt"},
        {"Stra\u00DFE", "stra\u00DFe", "stra\u00DFe"},                                        // simple folding keeps ß
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C3", "\u03BF\u03B4\u03BF\u03C3"}, // no final-sigma context
        {"\u212A", "k", "k"},                                                                 // Kelvin sign
        {"\u0130", "\u0130", "i\u0307"}, // only the full lower-case mapping expands
        {"\u01C5", "\u01C6", "\u01C6"},
        {"A\xFF"
         "B\xC3",
         "a\xFF"
         "b\xC3",
         "a\xFF"
         "b\xC3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(foldCase(c.text), c.folded);
        EXPECT_EQ(lowercased(c.text), c.lowered);
    }
}

TEST(TextCase, ComparesIgnoringCaseWithoutMergingInvalidBytes) {
    EXPECT_TRUE(equalsIgnoringCase("Archive.PART1.rar", "archive.part1.RAR"));
    EXPECT_TRUE(equalsIgnoringCase("\u0421\u043B\u043E\u0432\u043E", "\u0441\u043B\u043E\u0412\u041E"));
    EXPECT_FALSE(equalsIgnoringCase("stra\u00DFe", "STRASSE"));
    EXPECT_FALSE(equalsIgnoringCase("a", "a\u0301"));
    // Replacing bad bytes with U+FFFD before comparing would make these two equal, and two
    // different files would look like one.
    EXPECT_FALSE(equalsIgnoringCase("x\xFF", "x\xFE"));
    EXPECT_TRUE(equalsIgnoringCase("X\xFF", "x\xFF"));
}

TEST(TextOrder, ComparesLikeAFileManager) {
    struct Case {
        std::string_view a;
        std::string_view b;
        std::weak_ordering expected;
    };
    // Digit runs compare as numbers, so 9 comes before 10. Accents count and case does not: "été"
    // sorts after "ETE", while "Readme" and "README" are equivalent.
    const Case cases[] = {
        {"file9", "file10", std::weak_ordering::less},
        {"file10", "file9", std::weak_ordering::greater},
        {"File2.txt", "file10.txt", std::weak_ordering::less},
        {"x2y100", "x2y20", std::weak_ordering::greater},
        {"a", "A", std::weak_ordering::equivalent},
        {"Readme", "README", std::weak_ordering::equivalent},
        {"a", "B", std::weak_ordering::less},
        {"Zeta", "alpha", std::weak_ordering::greater},
        {"e", "\u00E9", std::weak_ordering::less},
        {"\u00E9", "e\u0301", std::weak_ordering::equivalent},
        {"\u00E9t\u00E9", "ETE", std::weak_ordering::greater},
        {"", "a", std::weak_ordering::less},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(localizedStandardCompare(c.a, c.b), c.expected);
        // Comparing two keys byte by byte must give the same answer as comparing the texts, so a
        // list can be sorted by keys made once. The string comparison yields a strong ordering and
        // is converted to match the table.
        EXPECT_EQ(std::weak_ordering(localizedStandardSortKey(c.a) <=> localizedStandardSortKey(c.b)), c.expected);
    }
    // Unlike equalsIgnoringCase, the ordering does not tell invalid bytes apart. Equivalent here
    // does not mean the same name.
    EXPECT_EQ(localizedStandardCompare("\xFF", "\xFE"), std::weak_ordering::equivalent);

    // Keys appended to one buffer, short and longer than its spare room, are each the key made alone.
    std::string keys = "kept";
    const std::string longName(300, 'x');
    for (const std::string_view text : {std::string_view("file10"), std::string_view(longName), std::string_view("")}) {
        // The key begins where the buffer ended before the call, so the offset is taken first.
        const std::size_t start = keys.size();
        appendLocalizedStandardSortKey(text, keys);
        EXPECT_EQ(keys.substr(start), localizedStandardSortKey(text)) << text.size();
    }
    // The first four bytes must survive both the appending and any growth of the buffer.
    EXPECT_TRUE(keys.starts_with("kept"));
    // A text that is the start of another sorts first, even at 300 characters.
    EXPECT_LT(localizedStandardSortKey(longName), localizedStandardSortKey(longName + "y"));
}

TEST(TextOrder, SortsConsistentlyOnConcurrentThreads) {
    // No two of these names are equivalent, so only one sorted order exists. Ties would make the
    // result depend on the shuffle, as std::sort is not stable.
    const std::vector<std::string> expected{"a1", "A2", "a10", "b", "B3", "b20", "file9", "File10", "z"};
    std::vector<std::vector<std::string>> sorted(4);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < sorted.size(); ++index) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, index] {
            for (int round = 0; round < 200; ++round) {
                auto names = expected;
                // The seed comes from round and index, so a failing order can be repeated.
                std::shuffle(names.begin(), names.end(), std::mt19937(static_cast<unsigned>(round + index)));
                std::sort(names.begin(), names.end(),
                          [](const auto &a, const auto &b) { return localizedStandardCompare(a, b) < 0; });
                // Each thread writes only its own element and the outer vector keeps its size, so
                // no lock is needed. A wrong order is stored before the early return and is
                // reported after the join.
                sorted[index] = names;
                if (names != expected) {
                    return;
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    for (const auto &result : sorted) {
        EXPECT_EQ(result, expected);
    }
}

} // namespace
} // namespace kestro::text
