/*
 * Pins the ignore patterns from text to match result. The first table checks what compiling a
 * pattern yields: trimmed text, scope, regex and the exclude name for 7-Zip. The second checks the
 * matching of whole paths, and later tests cover very long paths, value equality and the built-in
 * templates whose entries are written in the same pattern syntax.
 */
#include "KestroCore/GlobPattern.h"
#include "KestroCore/IgnoreTemplate.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kestro {
namespace {

struct CompileCase {
    std::string_view input;
    std::string_view text;
    bool componentOnly;
    std::string_view regex;
    // Empty for a pattern that spans components, since that cannot be given as a single name.
    std::optional<std::string> excludeName;
};

TEST(GlobPatternCompile, TrimsSplitsBodyAndTranslates) {
    const CompileCase cases[] = {
        {"  *.log\n", "*.log", true, "[^/]*\\.log", "*.log"},
        {".git/**", ".git/**", true, "\\.git", ".git"},
        {"node_modules/**", "node_modules/**", true, "node_modules", "node_modules"},
        {"build/", "build/", true, "build", "build/"},
        {"docs/*.md", "docs/*.md", false, "docs/[^/]*\\.md", std::nullopt},
        {"**/cache", "**/cache", false, ".*/cache", std::nullopt},
        {"a?c", "a?c", true, "a[^/]c", "a?c"},
        {"*", "*", true, "[^/]*", "*"},
        {"**", "**", true, ".*", "**"},
        {"x.()+|^${}[]\\", "x.()+|^${}[]\\", true, "x\\.\\(\\)\\+\\|\\^\\$\\{\\}\\[\\]\\\\", "x.()+|^${}[]\\"},
        // A star carrying a combining mark is one character, not a wildcard.
        {"a*\u0301", "a*\u0301", true, "a\\*\u0301", "a*\u0301"},
        // An empty body matches nothing, so there is nothing for the tool to exclude either.
        {"/", "/", true, "", std::nullopt},
        {"/**", "/**", true, "", std::nullopt},
        {" \t\n", "", true, "", std::nullopt},
    };
    for (const auto &expected : cases) {
        SCOPED_TRACE(expected.input);
        const GlobPattern pattern(expected.input);
        EXPECT_EQ(pattern.text(), expected.text);
        EXPECT_EQ(pattern.componentOnly(), expected.componentOnly);
        EXPECT_EQ(pattern.regex(), expected.regex);
        EXPECT_EQ(pattern.sevenZipExcludeName(), expected.excludeName);
        EXPECT_EQ(pattern.isEmpty(), expected.text.empty());
    }
}

struct MatchCase {
    std::string_view pattern;
    std::string_view path;
    bool matches;
};

TEST(GlobPatternMatch, FollowsComponentAndPathRules) {
    const MatchCase cases[] = {
        {"*.log", "debug.log", true},
        {"*.log", "src/logs/debug.log", true},
        {"*.log", "debug.log.gz", false},
        {"*.log", "/debug.log", true},
        {".git/**", ".git", true},
        {".git/**", "lib/.git/objects/ab", true},
        {".git/**", "lib/.gitignore", false},
        {"build/", "app/build/out.o", true},
        {"docs/*.md", "docs/readme.md", true},
        {"docs/*.md", "docs/readme.md/inner", true},
        {"docs/*.md", "src/docs/readme.md", false},
        {"docs/*.md", "docs/guide/intro.md", false},
        {"**/cache", "a/cache", true},
        {"**/cache", "a/b/cache/item", true},
        {"**/cache", "cache", false},
        {"*", "anything/at/all", true},
        {"**", "x", true},
        {"/", "a/b", false},
        {"/**", "a//b", false},
        {"", "a", false},
        {"readme", "README", false},
        {"a[1].txt", "a[1].txt", true},
        {"a[1].txt", "a1.txt", false},
        {"f(x)+", "fxx", false},
        {"a/b?d", "a/b/d", false},
        // "?" is one character, not one byte.
        {"caf?.txt", "café.txt", true},
        {"??.txt", "日本.txt", true},
        {"**", "line\nbreak", true},
    };
    for (const auto &expected : cases) {
        SCOPED_TRACE(std::string(expected.pattern) + " ~ " + std::string(expected.path));
        EXPECT_EQ(GlobPattern(expected.pattern).matches(expected.path), expected.matches);
    }
}

TEST(GlobPatternMatch, LongPathsAreMatchedWithoutRecursion) {
    // About a million characters: a matcher using a stack frame for each one would run out of
    // stack.
    const std::string longName(1 << 20, 'a');
    EXPECT_TRUE(GlobPattern("top/**.bin").matches("top/" + longName + ".bin"));
    // Differs in the last letter only, so the failure shows up after the long run has been
    // consumed.
    EXPECT_FALSE(GlobPattern("top/**.bin").matches("top/" + longName + ".bit"));
}

TEST(GlobPatternValue, EqualityAndHashFollowTheTrimmedText) {
    const GlobPattern padded("  *.tmp\n");
    const GlobPattern plain("*.tmp");
    EXPECT_EQ(padded, plain);
    EXPECT_NE(plain, GlobPattern("*.log"));
    // Equal patterns must also hash alike, or the set could keep both.
    const std::unordered_set<GlobPattern> set{padded, plain};
    EXPECT_EQ(set.size(), 1u);
}

TEST(IgnoreTemplates, ListTheirPatternsAndRoundTripByName) {
    EXPECT_EQ(patterns(IgnoreTemplate::macOSHidden).size(), 8u);
    EXPECT_EQ(patterns(IgnoreTemplate::macOSHidden).front(), ".DS_Store");
    // Begin and end come from two separate calls, so patterns() must refer to the same storage
    // each time.
    const std::vector<std::string_view> developer(patterns(IgnoreTemplate::developerFiles).begin(),
                                                  patterns(IgnoreTemplate::developerFiles).end());
    EXPECT_EQ(developer, (std::vector<std::string_view>{".git/**", "node_modules/**", "*.log", "*.tmp"}));
    EXPECT_EQ(nlohmann::json(IgnoreTemplate::developerFiles), "developerFiles");
    EXPECT_EQ(nlohmann::json("macOSHidden").get<IgnoreTemplate>(), IgnoreTemplate::macOSHidden);
    // Names are matched exactly; a capital M is enough to be refused.
    EXPECT_THROW((void)nlohmann::json("MacOSHidden").get<IgnoreTemplate>(), JsonDecodeError);
}

} // namespace
} // namespace kestro
