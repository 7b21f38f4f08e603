/*
 * Pins the text ByteCountFormatter::fileStyle gives for a table of byte counts, from zero up to
 * both ends of the 64-bit range.
 */
#include "KestroCore/ByteCountFormatter.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestro {
namespace {

// Rounding happens before the unit is settled: 999'499 stays at 999 KB, while 999'500 rounds up to
// 1000 KB and so reads 1 MB. In these rows KB is whole, MB has at most one decimal and larger
// units at most two.
TEST(ByteCountFormatter, WritesFileSizesInDecimalUnits) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1'000, "1 KB"},
        {1'499, "1 KB"},
        {1'500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'500'000, "1.5 MB"},
        {500'000'000, "500 MB"},
        {2'000'000'000, "2 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'005'000'000'000, "1.01 TB"},
        {-1'500'000, "-1.5 MB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto &[bytes, expected] : cases) {
        EXPECT_EQ(ByteCountFormatter::fileStyle(bytes), expected) << bytes;
    }
}

} // namespace
} // namespace kestro
