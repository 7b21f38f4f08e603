/*
 * Checks three things about an archive entry: the arithmetic of its compression percentage, the
 * reading of its name under another encoding, and its JSON form. Results are compared as whole
 * entries where possible, so a field that is lost or changed on the way shows up even if no line
 * mentions it.
 */
#include "KestroCore/ArchiveEntry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace kestro {
namespace {

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();

TEST(ArchiveEntry, CompressionPercentRoundsHalvesAwayFromZeroAndNeverOverflows) {
    struct Case {
        std::int64_t size;
        std::optional<std::int64_t> compressedSize;
        std::optional<std::int64_t> percent;
    };
    // A percentage exists only for a known compressed size and a size above zero. The last row
    // must give 100 although int64Max times 100 does not fit 64 bits, so saturation may apply to
    // the result but not to an intermediate product.
    const std::vector<Case> cases{
        {100, 25, 25},
        {8, 1, 13},  // 12.5
        {200, 3, 2}, // 1.5
        {3, 1, 33},
        {100, 250, 250}, // grew: not clamped
        {100, std::nullopt, std::nullopt},
        {0, 5, std::nullopt},
        {-4, 1, std::nullopt},
        {1, int64Max, int64Max}, // forged sizes saturate
        {3, int64Max / 2, int64Max},
        {int64Max, int64Max, 100},
    };
    for (const auto &c : cases) {
        const ArchiveEntry entry{.size = c.size, .compressedSize = c.compressedSize};
        EXPECT_EQ(entry.compressionPercent(), c.percent) << c.size << " / " << c.compressedSize.value_or(-1);
    }
}

TEST(ArchiveEntry, RedecodingChangesOnlyThePath) {
    // The bytes D6 D0 are not valid UTF-8 but spell one character in GB18030, so the right name
    // can appear only if the entry has kept the raw bytes.
    const ArchiveEntry entry{.index = 4,
                             .path = EntryPath(std::vector<std::uint8_t>{0xD6, 0xD0}, NameEncoding::utf8),
                             .size = 9,
                             .crc32 = 0xCAFEF00Du,
                             .isEncrypted = true};
    const ArchiveEntry reread = entry.redecoded(NameEncoding::gb18030);
    EXPECT_EQ(reread.name(), "中");
    ArchiveEntry expected = entry;
    expected.path = EntryPath(std::vector<std::uint8_t>{0xD6, 0xD0}, NameEncoding::gb18030);
    EXPECT_EQ(reread, expected);
}

TEST(ArchiveEntryJson, WritesOptionalsOnlyWhenPresentAndChecksRanges) {
    const ArchiveEntry bare{.index = 1, .path = EntryPath("a/b"), .isDirectory = true};
    const nlohmann::json bareJson = bare;
    // The keys that remain belong to fields that are not optional; they are written even when they
    // hold false or zero.
    EXPECT_EQ(bareJson.size(), 6u);
    for (const auto *key : {"compressedSize", "modifiedAt", "crc32", "permissions", "dataSize"}) {
        EXPECT_FALSE(bareJson.contains(key)) << key;
    }
    EXPECT_EQ(bareJson.get<ArchiveEntry>(), bare);

    const ArchiveEntry full{.index = 2,
                            .path = EntryPath("x.txt"),
                            .isSymbolicLink = true,
                            .size = 10,
                            .compressedSize = 4,
                            .modifiedAt = *parseIso8601("2024-02-29T12:00:00Z"),
                            .crc32 = 0xFFFFFFFFu,
                            .isEncrypted = true,
                            .permissions = 0755,
                            .dataSize = 3};
    const nlohmann::json fullJson = full;
    EXPECT_EQ(fullJson["modifiedAt"], "2024-02-29T12:00:00Z");
    // All 32 bits set must come out as an unsigned number, not as -1.
    EXPECT_EQ(fullJson["crc32"], 4294967295u);
    EXPECT_EQ(fullJson.get<ArchiveEntry>(), full);

    // Each failing case starts from a fresh copy of the valid JSON, so a single change explains
    // the exception. 70000 is above 65535, the largest 16-bit number.
    auto tooWide = fullJson;
    tooWide["permissions"] = 70000;
    EXPECT_THROW((void)tooWide.get<ArchiveEntry>(), JsonDecodeError);
    auto missingSize = fullJson;
    missingSize.erase("size");
    EXPECT_THROW((void)missingSize.get<ArchiveEntry>(), JsonDecodeError);
}

} // namespace
} // namespace kestro
