/*
 * Checks that masking turns a value of up to eight characters into stars and cuts a longer one to
 * four characters at each end around three stars.
 */
#include "KestroSupport/Redaction.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(RedactionMask, CountsUserPerceivedCharacters) {
    struct Case {
        std::string value;
        std::string masked;
    };
    // The last row has 13 characters, and the final é with its extra accent counts as one.
    const Case cases[] = {
        {"", ""},
        {"abcdefgh", "********"},
        {"abcdefghi", "abcd***fghi"},
        {"\U0001F44D\U0001F3FD" "bcdefgh", "********"}, // a thumb with its skin tone is one character
        {"\U0001F44D\U0001F3FD" "bcdefghijkl\u00e9\u0301", "\U0001F44D\U0001F3FD" "bcd***jkl\u00e9\u0301"},
    };
    for (const auto &[value, masked] : cases) {
        EXPECT_EQ(Redaction::mask(value), masked) << value;
    }
}

} // namespace
} // namespace kestro
