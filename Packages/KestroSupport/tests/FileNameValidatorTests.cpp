/*
 * Tests the rules for file names from two sides: validation names the first problem it finds, and
 * sanitizing turns a name into one that fits. Both measure length in UTF-8 bytes with a limit of
 * 255, so characters of several bytes appear beside plain ASCII.
 */
#include "KestroSupport/FileNameValidator.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

using Kind = FileNameProblem::Kind;

// The count is in pieces, not bytes: 100 times the three-byte euro sign gives 300 bytes.
std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) {
        text += piece;
    }
    return text;
}

TEST(FileNameValidation, ReportsTheFirstProblemInOrder) {
    struct Case {
        std::string name;
        std::optional<FileNameProblem> problem;
    };
    // Several names break two rules at once, which pins the order of the checks: white space,
    // separator, control character, then length.
    const Case cases[] = {
        {"", FileNameProblem{Kind::empty}},
        {"   ", FileNameProblem{Kind::onlyWhitespace}},
        {"\t\n", FileNameProblem{Kind::onlyWhitespace}},                // white space before control characters
        {"\u3000\u2029", FileNameProblem{Kind::onlyWhitespace}},        // Unicode white space, not only ASCII
        {" / ", FileNameProblem{Kind::containsPathSeparator}},
        {"a/\tb", FileNameProblem{Kind::containsPathSeparator}},        // separator before control characters
        {"a\tb", FileNameProblem{Kind::containsControlCharacter}},
        {"a\x7f", FileNameProblem{Kind::containsControlCharacter}},
        {"a\u0085b\u009f", std::nullopt},                              // C1 controls pass
        {".", FileNameProblem{Kind::reservedName}},
        {"..", FileNameProblem{Kind::reservedName}},
        {" .. ", std::nullopt},
        {repeated("\x01", 300), FileNameProblem{Kind::containsControlCharacter}}, // before the length
        {repeated("a", 255), std::nullopt},
        {repeated("a", 256), FileNameProblem::tooLong(256)},
        {repeated("\u20ac", 100), FileNameProblem::tooLong(300)},      // bytes, not characters
    };
    for (const auto &[name, problem] : cases) {
        EXPECT_EQ(FileNameValidator::validate(name), problem) << name;
        EXPECT_EQ(FileNameValidator::isValid(name), !problem) << name;
    }
}

TEST(FileNameSanitizing, RepairsSeparatorsControlsWhiteSpaceAndLength) {
    struct Case {
        const char *description;
        std::string name;
        std::string sanitized;
    };
    // Length is cut by whole characters. Of 300 two-byte letters 127 stay (254 bytes), as one more
    // would make 256. After 254 bytes a two-byte letter is skipped, yet the one-byte letter behind
    // it still fits. A letter and its combining mark count as one, so 253 + 3 bytes is too long
    // and both go.
    const Case cases[] = {
        {"separators", "a/b:c", "a-b-c"},
        {"controls removed, C1 kept", "a\x01" "b\x7f\u0085c", "ab\u0085c"},
        {"surrounding white space", " \t\u3000name file\n ", "name file"},
        {"reserved names stay", "..", ".."},
        {"only whole characters that fit", repeated("\u00e9", 300), repeated("\u00e9", 127)},
        {"a shorter character after one that does not fit", repeated("a", 254) + "\u00e9b", repeated("a", 254) + "b"},
        {"combining marks stay with their letter", repeated("a", 253) + "e\u0301x", repeated("a", 253) + "x"},
    };
    for (const auto &[description, name, sanitized] : cases) {
        EXPECT_EQ(FileNameValidator::sanitized(name), sanitized) << description;
    }
}

} // namespace
} // namespace kestro
