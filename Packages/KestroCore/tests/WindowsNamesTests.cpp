/*
 * Checks how names are made acceptable to Windows, singly or part by part along a path, and how a
 * name is judged compatible as it stands.
 */
#include "KestroCore/WindowsNames.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(WindowsNamesTest, Sanitize) {
    // Device names match in any letter case up to the first dot: con.txt gains an underscore,
    // COM10 does not. Trailing dots and spaces go, and an emptied name becomes an underscore.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a<b>c", "a_b_c"},
        {"q?:*|\"\\.txt", "q______.txt"},
        {"name. . .", "name"},
        {"...", "_"},
        {"", "_"},
        {"con.txt", "_con.txt"},
        {"LPT9", "_LPT9"},
        {"Aux", "_Aux"},
        {"COM10", "COM10"},
        {"LPT0", "LPT0"},
        {".CON", ".CON"},
        {"CONSOLE", "CONSOLE"},
        {"con .txt", "con .txt"},
        {"a\tb", "a_b"},
        {"a\x7f", "a\x7f"},
        {"line\r\nbreak", "line__break"},
        {"a<\u0301", "a_\u0301"},
        {"Cafe\u0301", "Caf\u00e9"},
    };
    for (const auto &[name, expected] : cases) {
        EXPECT_EQ(WindowsNames::sanitize(name), expected) << name;
    }
}

TEST(WindowsNamesTest, SanitizePathKeepsEmptyPartsAsUnderscores) {
    EXPECT_EQ(WindowsNames::sanitizePath("a//b"), "a/_/b");
    EXPECT_EQ(WindowsNames::sanitizePath("dir/"), "dir/_");
    EXPECT_EQ(WindowsNames::sanitizePath("nul/x:y./ok"), "_nul/x_y/ok");
}

TEST(WindowsNamesTest, CompatibilityIgnoresNormalisationForm) {
    EXPECT_FALSE(WindowsNames::isCompatible("aux"));
    EXPECT_TRUE(WindowsNames::isCompatible("auxiliary"));
    // Sanitize would compose the accent and so change the bytes, yet that difference alone does
    // not make a name incompatible.
    EXPECT_TRUE(WindowsNames::isCompatible("Cafe\u0301.txt"));
    EXPECT_FALSE(WindowsNames::isCompatible("trailing "));
}

} // namespace
} // namespace kestro
