/*
 * Checks the rules that keep archive entries inside the extraction folder. An entry path goes
 * through PathSafety::sanitize, which yields either a list of name components or one refusal
 * reason; PathSafety::destination joins such components to a root, and symlinkTargetIsInside
 * judges where a link would point. Since several rules can fail on one input, many cases fix which
 * reason is reported.
 */
#include "KestroCore/EntryPath.h"
#include "KestroCore/PathSafety.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using PathSafety::Components;
using Reason = UnsafePathReason;

// Puts the separator between pieces and not at the ends: "d" three times with "/" gives "d/d/d",
// which has a depth of three.
std::string repeated(std::string_view piece, std::size_t count, std::string_view separator = "") {
    std::string result;
    for (std::size_t index = 0; index < count; ++index) {
        result += (index == 0 ? "" : std::string(separator)) + std::string(piece);
    }
    return result;
}

struct SanitizeCase {
    std::string path;
    std::variant<Components, Reason> expected;
};

// Slash and backslash both split the path, and empty or "." pieces are dropped; if nothing is
// left, the reason is empty. A ".." is refused even where the path would stay inside, as in
// a/../b. One letter before a colon is a drive, so a:b is refused but ab:c is a plain name.
TEST(PathSafetySanitize, AcceptsOrRefusesEachPathByTheFirstFailingRule) {
    // Name length is counted in bytes: 128 two-byte characters make 256, one over the limit of
    // 255. Depth stops at 64 components. Components are judged from left to right, so a\tb/../c
    // reports the control character and a/../c\td reports the parent reference. The NUL case
    // passes its length because a plain literal would end at the zero.
    const std::vector<SanitizeCase> cases = {
        {"a/b/c.txt", Components{"a", "b", "c.txt"}},
        {"./a//b/", Components{"a", "b"}},
        {"a\\b", Components{"a", "b"}},
        {"ab:c", Components{"ab:c"}},
        {"a/./b", Components{"a", "b"}},
        {"/etc/passwd", Reason::absolute},
        {"\\\\server\\share\\x", Reason::absolute},
        {"C:\\x", Reason::driveLetter},
        {"c:", Reason::driveLetter},
        {"a:b", Reason::driveLetter},
        {"a/../b", Reason::parentReference},
        {"..", Reason::parentReference},
        {"inside/../still-inside", Reason::parentReference},
        {".", Reason::empty},
        {"./.", Reason::empty},
        {"", Reason::empty},
        {"a\tb", Reason::invalidComponent},
        {"a\x7f", Reason::invalidComponent},
        {std::string("a\0b", 3), Reason::containsNUL},
        {repeated("x", 255), Components{repeated("x", 255)}},
        {repeated("x", 256), Reason::invalidComponent},
        {repeated("\xc3\xa9", 128), Reason::invalidComponent},
        {repeated("d", 64, "/"), Components(64, "d")},
        {repeated("d", 65, "/"), Reason::tooDeep},
        {"a\tb/../c", Reason::invalidComponent},
        {"a/../c\td", Reason::parentReference},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(PathSafety::sanitize(testCase.path, std::nullopt), testCase.expected) << testCase.path;
    }
}

TEST(PathSafetySanitize, StoredBytesWithZeroAreRefusedEvenWhenTheDecodedNameLooksClean) {
    // The decoded name "ab" holds no zero, so only the stored bytes can reveal it; the same name
    // with matching bytes is accepted.
    const std::vector<std::uint8_t> stored{'a', 0, 'b'};
    EXPECT_EQ(PathSafety::sanitize("ab", stored), PathSafety::SanitizeResult(Reason::containsNUL));
    EXPECT_EQ(PathSafety::sanitize("ab", std::vector<std::uint8_t>{'a', 'b'}),
              PathSafety::SanitizeResult(Components{"ab"}));
}

TEST(PathSafetyFileNameProblem, ReportsTheFirstProblemInOrder) {
    using Kind = PathSafety::FileNameProblem::Kind;
    EXPECT_EQ(PathSafety::FileNameProblem::check("")->kind, Kind::empty);
    EXPECT_EQ(PathSafety::FileNameProblem::check("a\nb")->kind, Kind::containsControlCharacter);
    EXPECT_EQ(PathSafety::FileNameProblem::check("..")->kind, Kind::reservedName);
    // A name that is too long also reports its length, here 300.
    EXPECT_EQ(PathSafety::FileNameProblem::check(repeated("x", 300)),
              (PathSafety::FileNameProblem{Kind::tooLong, 300}));
    EXPECT_EQ(PathSafety::FileNameProblem::check("fine.txt"), std::nullopt);
}

TEST(PathSafetyDestination, KeepsEntriesInsideTheRoot) {
    const auto root = Url::fileUrl("/tmp/out", true);
    // The root is given without the directory flag here, and the result is still /tmp/out/a/b.
    EXPECT_EQ(PathSafety::destination({"a", "b"}, Url::fileUrl("/tmp/out")),
              PathSafety::DestinationResult(Url::fileUrl("/tmp/out/a/b")));
    EXPECT_TRUE(std::holds_alternative<Url>(PathSafety::destination({"a"}, root)));
    // No components would name the root itself, which counts as an escape. With "/" as root even a
    // plain "a" is refused.
    EXPECT_EQ(PathSafety::destination({}, root), PathSafety::DestinationResult(Reason::escapesDestination));
    EXPECT_EQ(PathSafety::destination({"..", "x"}, root), PathSafety::DestinationResult(Reason::escapesDestination));
    EXPECT_EQ(PathSafety::destination({"a"}, Url::fileUrl("/", true)),
              PathSafety::DestinationResult(Reason::escapesDestination));
}

// Resolution starts in the folder holding the link, so dir/link begins one level below the root:
// "../x" lands at the root level and is inside, "../../x" climbs above it. For a/b/link,
// "../../x/../y" goes from depth 2 to 0, 1, 0 and 1 without passing the root. Unlike sanitize, a
// backslash does not split here. Absolute targets and targets with a NUL are outside, and an empty
// one is inside.
TEST(PathSafetySymlinks, TargetsAreResolvedFromTheLinksFolder) {
    const auto root = Url::fileUrl("/tmp/out", true);
    const struct {
        Components link;
        std::string target;
        bool inside;
    } cases[] = {
        {{"dir", "link"}, "../x", true},
        {{"dir", "link"}, "../../x", false},
        {{"dir", "link"}, "a\\..\\..\\x", true},
        // A backslash is an ordinary character of a name: "a\b" is one folder, so two ".." climb out.
        {{"link"}, "a\\b/../../x", false},
        {{"link"}, "a\\b/../x", true},
        {{"dir", "link"}, "./x", true},
        {{"dir", "link"}, "", true},
        {{"dir", "link"}, "/x", false},
        {{"dir", "link"}, std::string("x\0y", 3), false},
        {{"link"}, "../x", false},
        {{"a", "b", "link"}, "../../x/../y", true},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(PathSafety::symlinkTargetIsInside(root, testCase.link, testCase.target), testCase.inside)
            << testCase.target;
    }
}

TEST(UnsafePathReasonNames, UnknownOrMiscasedTextGivesNoReason) {
    EXPECT_EQ(enumFromRaw<Reason>("symlinkEscapes"), Reason::symlinkEscapes);
    EXPECT_EQ(enumFromRaw<Reason>("SymlinkEscapes"), std::nullopt);
}

} // namespace
} // namespace kestro

namespace kestro {
namespace {

TEST(PathSafetySanitize, EntryPathsMarkedAbsoluteAreRefusedWhateverTheirText) {
    // The overload taking an EntryPath has to agree with the text overload: a leading slash is
    // refused as absolute, and a relative path is split into names.
    EXPECT_EQ(PathSafety::sanitize(EntryPath(std::string_view("/etc/passwd"))),
              PathSafety::SanitizeResult(UnsafePathReason::absolute));
    EXPECT_EQ(PathSafety::sanitize(EntryPath(std::string_view("dir/file"))),
              PathSafety::SanitizeResult(PathSafety::Components{"dir", "file"}));
}

} // namespace
} // namespace kestro
