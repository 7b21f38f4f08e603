/*
 * Pins down the conversions between typed sizes, byte counts and part names. Parse reads what a
 * user types, and editableText writes a size so that parse gets the same bytes back, whereas
 * format rounds for display and cannot be reversed. PartCount and partName number the pieces of a
 * split file, and joinedName takes such a number off again.
 */
#include "KestroCore/VolumeSize.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(VolumeSizeTest, ParseReadsTypedSizes) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> bytes;
    };
    // Units are powers of 1024 however they are spelt, so 100kb and 100 KiB both give 102,400. The
    // smallest size accepted is 65,536 bytes: 63.9k is about 65,434 and is refused. A fraction
    // needs a point with digits on both sides. 8388607t is 2^63 - 2^40 and still fits, while one
    // more tebibyte does not.
    const Case cases[] = {
        {"700m", 734'003'200},
        {"1.5 GiB", 1'610'612'736},
        {"  4G\n", 4'294'967'296},
        {"\t4g ", 4'294'967'296},
        {"100kb", 102'400},
        {"100 KiB", 102'400},
        {"0.5t", 549'755'813'888},
        {"64k", 65'536},
        {"65536", 65'536},
        {"64.0004k", 65'536}, // 65,536.4096 bytes, rounded
        {"8388607t", 9'223'370'937'343'148'032},
        {"65535", std::nullopt},
        {"2 KB", std::nullopt},
        {"63.9k", std::nullopt},
        {"-1g", std::nullopt},
        {"1,5g", std::nullopt},
        {"1e9", std::nullopt},
        {".5g", std::nullopt},
        {"5.g", std::nullopt},
        {"100 k b", std::nullopt},
        {"100 mbb", std::nullopt},
        {"8388608t", std::nullopt}, // exactly 2^63
        {std::string(400, '9'), std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
    };
    for (const Case &testCase : cases) {
        // The quotes make white space in a failing input visible.
        EXPECT_EQ(VolumeSize::parse(testCase.text), testCase.bytes) << '"' << testCase.text << '"';
    }
}

TEST(VolumeSizeTest, FormatRoundsToOneDecimalInTheFittingUnit) {
    // The unit is chosen before rounding, so 1,048,575 stays in KB and becomes 1024 KB, not 1 MB.
    // KB is the smallest unit, even for 0, and GB the largest. A zero decimal is dropped.
    const std::pair<std::int64_t, std::string> cases[] = {
        {1'073'741'824, "1 GB"},
        {1'610'612'736, "1.5 GB"},
        {1'181'116'006, "1.1 GB"}, // 1.1000000000 GB
        {1'127'428'915, "1 GB"},   // 1.0499999998 GB
        {1'342'177'280, "1.3 GB"}, // exactly 1.25 GB: halves go away from zero
        {52'428'800, "50 MB"},
        {1'048'576, "1 MB"},
        {1'048'575, "1024 KB"}, // the rounding reaches a whole number
        {65'536, "64 KB"},
        {1'126, "1.1 KB"}, // 1.0996 KB
        {1'075, "1 KB"},   // 1.0498 KB stays below the half
        {1'076, "1.1 KB"}, // 1.0508 KB
        {0, "0 KB"},
        {std::numeric_limits<std::int64_t>::max(), "8589934592 GB"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(VolumeSize::format(bytes), text) << bytes;
    }
}

TEST(VolumeSizeTest, EditableTextIsShortestExactTextThatParsesBack) {
    // Takes the largest unit that divides the size exactly: 1.5 GiB becomes 1536M, and 100,000,
    // which is not a multiple of 1024, stays a bare number. Zero divides by everything and gives
    // 0G.
    const std::pair<std::int64_t, std::string> cases[] = {
        {1'073'741'824, "1G"}, {3 * VolumeSize::gibibyte, "3G"},
        {734'003'200, "700M"}, {1'536 * VolumeSize::mebibyte, "1536M"},
        {102'400, "100K"},     {100'000, "100000"},
        {65'537, "65537"},     {0, "0G"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(VolumeSize::editableText(bytes), text) << bytes;
        // Parse refuses sizes below the minimum, so 0G cannot make the round trip.
        if (bytes >= VolumeSize::minimumVolumeBytes) {
            EXPECT_EQ(VolumeSize::parse(text), bytes) << text;
        }
    }
}

TEST(VolumeSizeTest, PartCountIsCeilingWithoutOverflow) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t total;
        std::int64_t volume;
        std::int64_t count;
    };
    // 250 bytes in volumes of 100 need 3 parts. A total or volume of zero or less counts as one
    // part. With the largest total, adding volume - 1 before dividing would overflow.
    const Case cases[] = {
        {250, 100, 3},         {200, 100, 2},         {1, 100, 1},  {0, 100, 1},
        {250, 0, 1},           {-5, 100, 1},          {250, -1, 1}, {largest, largest - 1, 2},
        {largest, largest, 1}, {largest, 1, largest},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(VolumeSize::partCount(testCase.total, testCase.volume), testCase.count)
            << testCase.total << " in " << testCase.volume;
    }
}

TEST(VolumeSizeTest, PartNamePadsToThreeDigitsOrTheCountsWidth) {
    // The count 12 has two digits, so the minimum of three applies; 1234 widens the number to
    // four. A longer index is never cut.
    EXPECT_EQ(VolumeSize::partName("movie.mkv", 7, 12), "movie.mkv.007");
    EXPECT_EQ(VolumeSize::partName("movie.mkv", 7, 1234), "movie.mkv.0007");
    EXPECT_EQ(VolumeSize::partName("movie.mkv", 12345, 12), "movie.mkv.12345");
    EXPECT_EQ(VolumeSize::partName("a b", 1, 1), "a b.001");
}

TEST(VolumeSizeTest, JoinedNameStripsTheNumberedSuffix) {
    // One suffix is removed, so a.001.002 becomes a.001. Nothing would remain of .001, so it has
    // no joined name.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"movie.mkv.001", "movie.mkv"},
        {"archive.7z.001", "archive.7z"},
        {"a.001.002", "a.001"},
        {"movie.mkv.01", std::nullopt},
        {"movie.mkv", std::nullopt},
        {".001", std::nullopt},
        {"..001", "."},
    };
    for (const auto &[name, joined] : cases) {
        EXPECT_EQ(VolumeSize::joinedName(name), joined) << name;
    }
}

} // namespace
} // namespace kestro
