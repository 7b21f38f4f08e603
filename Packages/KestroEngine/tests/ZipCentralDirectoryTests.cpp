/*
 * Builds zip files byte by byte, has the directory reader open them, and compares the records it
 * gives with the expected ones. The builders nest: little-endian fields make headers and end
 * records, these make a whole file as a string, and the string is written to a scratch folder
 * because the reader takes a path. An empty optional stands for a refused directory, which is not
 * the same as an empty list of records. The crafted files hold no member data, so their sizes and
 * checksums are plain numbers with nothing behind them.
 */
#include "KestroEngine/ZipCentralDirectory.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"

namespace kestro {
namespace {

using Record = ZipCentralDirectory::Record;
using Records = std::vector<Record>;

// In a 32-bit size or offset field this value says that the real one stands in a ZIP64 structure.
// A size with no ZIP64 block to replace it is read as the plain number 4,294,967,295.
constexpr std::uint32_t marker32 = 0xFFFFFFFF;

// Writes the low `width` bytes of the value, lowest first: le(0x031E, 2) gives 1E 03. Higher bytes
// are dropped silently, so a length above 65,535 does not survive a two-byte field. The width must
// not exceed 8, since shifting a 64-bit value by 64 or more is undefined.
std::string le(std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// The fixed part takes 46 bytes: 4 + 12 + 12 + 6 + 12. Tests count on that number when they cut a
// header short or fill it to a given size. The three lengths come from the strings themselves, so
// a header that lies about them has to be made by cutting the result.
std::string fileHeader(const std::string &name, std::uint32_t crc, std::uint32_t compressed, std::uint32_t uncompressed,
                       const std::string &extra = "", const std::string &comment = "") {
    return le(0x02014B50, 4) + std::string(12, '\0') + le(crc, 4) + le(compressed, 4) + le(uncompressed, 4) +
           le(name.size(), 2) + le(extra.size(), 2) + le(comment.size(), 2) + std::string(12, '\0') + name + extra +
           comment;
}

// Id and length take 4 bytes, so 16 bytes of data make a block of 20.
std::string extraBlock(std::uint16_t id, const std::string &data) {
    return le(id, 2) + le(data.size(), 2) + data;
}

// Takes 22 bytes before the comment. The count is written twice, for this disk and for the whole
// archive. Size and offset are written as given, unchecked, so that a case can state a directory
// that is not there.
std::string endRecord(std::uint16_t count, std::uint32_t size, std::uint32_t offset, const std::string &comment = "") {
    return le(0x06054B50, 4) + le(0, 4) + le(count, 2) + le(count, 2) + le(size, 4) + le(offset, 4) +
           le(comment.size(), 2) + comment;
}

// A zip file whose directory starts at offset 0: the reader never looks at local headers.
std::string zipWithDirectory(const std::string &directory, std::uint16_t count, const std::string &comment = "") {
    return directory + endRecord(count, static_cast<std::uint32_t>(directory.size()), 0, comment);
}

// The directory at offset 0, then the ZIP64 end record and its locator, then an end record of markers.
std::string zip64WithDirectory(const std::string &directory, std::uint64_t count) {
    // The record takes 56 bytes and states 44, because its size field leaves out the signature and
    // itself (12 bytes).
    const std::string record = le(0x06064B50, 4) + le(44, 8) + le(0x031E, 2) + le(45, 2) + le(0, 8) + le(count, 8) +
                               le(count, 8) + le(directory.size(), 8) + le(0, 8);
    // The directory starts at 0, so its size is also the offset of the ZIP64 end record that
    // follows it.
    const std::string locator = le(0x07064B50, 4) + le(0, 4) + le(directory.size(), 8) + le(1, 4);
    return directory + record + locator + endRecord(0xFFFF, marker32, marker32);
}

// `zip` with its end record's count and directory offset stated instead of at their markers.
std::string statingInEndRecord(std::string zip, std::uint16_t count, std::uint32_t offset) {
    // Counted from the end of the file, so the end record must have no comment: of its 22 bytes,
    // the two counts start at 8 (22 - 14) and the offset at 16 (22 - 6). The directory size
    // between them keeps its marker.
    zip.replace(zip.size() - 14, 4, le(count, 2) + le(count, 2));
    zip.replace(zip.size() - 6, 4, le(offset, 4));
    return zip;
}

// Takes its arguments in the order of fileHeader, so an expected record reads like the header it
// comes from.
Record record(const std::string &name, std::uint32_t crc, std::int64_t compressed, std::int64_t uncompressed) {
    return Record{.rawName = std::vector<std::uint8_t>(name.begin(), name.end()),
                  .compressedSize = compressed,
                  .uncompressedSize = uncompressed,
                  .crc32 = crc};
}

// Every member's record, or nothing when the directory cannot be opened.
std::optional<Records> readRecords(const std::filesystem::path &zip) {
    const auto directory = ZipCentralDirectory::open(zip);
    if (!directory) {
        return std::nullopt;
    }
    Records records;
    for (std::size_t position = 0; position < directory->size(); ++position) {
        records.push_back(directory->record(position));
    }
    return records;
}

// The records are returned by value and do not depend on the folder once the call ends.
std::optional<Records> readBytes(const std::string &bytes) {
    testing::ScratchFolder folder;
    folder.write("test.zip", bytes);
    return readRecords(folder / "test.zip");
}

TEST(ZipCentralDirectory, ReadsTheMembersOfZipsWrittenByTheZipTool) {
    // "-fz" forces ZIP64: an end record of markers, the ZIP64 end record and ZIP64 extra blocks.
    for (const std::string command : {"zip -q test.zip a.txt b.txt", "zip -q -fz test.zip a.txt b.txt"}) {
        SCOPED_TRACE(command);
        testing::ScratchFolder folder;
        folder.write("a.txt", "hello\n");
        folder.write("b.txt", std::string(1000, 'x'));
        folder.run(command);

        const auto records = readRecords(folder / "test.zip");
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(records->size(), 2u);
        const Record &first = (*records)[0];
        EXPECT_EQ(std::string(first.rawName.begin(), first.rawName.end()), "a.txt");
        EXPECT_EQ(first.crc32, 0x363A3020U);
        // Six bytes are too few to gain from compression, so both sizes are the length of
        // "hello\n".
        EXPECT_EQ(first.compressedSize, 6);
        EXPECT_EQ(first.uncompressedSize, 6);
        const Record &second = (*records)[1];
        EXPECT_EQ(std::string(second.rawName.begin(), second.rawName.end()), "b.txt");
        EXPECT_EQ(second.uncompressedSize, 1000);
        // The exact compressed size is up to the zip tool; only that a thousand equal bytes shrink
        // is certain.
        EXPECT_GT(second.compressedSize, 0);
        EXPECT_LT(second.compressedSize, 1000);
    }
}

TEST(ZipCentralDirectory, KeepsNamesAsTheirStoredBytes) {
    const auto records = readRecords(testing::sharedFixture("zip_filename_cp866.zip"));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    // "ПРИВЕТ" and "привет" in DOS code page 866.
    EXPECT_EQ((*records)[0].rawName, (std::vector<std::uint8_t>{0x8F, 0x90, 0x88, 0x82, 0x85, 0x92}));
    EXPECT_EQ((*records)[1].rawName, (std::vector<std::uint8_t>{0xAF, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}));
}

TEST(ZipCentralDirectory, AcceptsOnlyADirectoryThatCanBeFoundAndTrusted) {
    // This header takes 47 bytes and the one for "bb" takes 48; the offsets and cuts in the cases
    // build on these sizes.
    const std::string one = fileHeader("a", 7, 1, 2);
    const std::string two = one + fileHeader("bb", 8, 3, 4);
    const Records oneRecord{record("a", 7, 1, 2)};
    const Records twoRecords{record("a", 7, 1, 2), record("bb", 8, 3, 4)};
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<Records> expected;
    };
    // Several cases sit one byte from a limit. An end record needs 22 bytes, so 21 cannot hold
    // one. With a 47-byte directory the file is 69 bytes long, and a stated offset of 23 makes the
    // directory end at 23 + 47 = 70. The header for "c" with its comment "xy" takes 49 bytes, of
    // which 48 are kept, so the comment loses its last byte.
    const Case cases[] = {
        {"21 bytes", std::string(21, '\0'), std::nullopt},
        {"no end record", std::string(100, 'x'), std::nullopt},
        // libarchive takes the last end record whatever its comment says, and so does the reader.
        {"bytes after the end record's comment", zipWithDirectory(one, 1, "note") + "x", oneRecord},
        {"a comment longer than the file", zipWithDirectory(one, 1) + "x", oneRecord},
        // libarchive never looks for the end record at the first byte it scans.
        {"an end record alone", endRecord(0, 0, 0), std::nullopt},
        {"an empty directory", "x" + endRecord(0, 0, 1), Records{}},
        {"a count without a directory", "x" + endRecord(3, 0, 1), std::nullopt},
        {"a disk number",
         one + le(0x06054B50, 4) + le(1, 2) + le(1, 2) + le(1, 2) + le(1, 2) + le(one.size(), 4) + le(0, 4) + le(0, 2),
         std::nullopt},
        {"an end record beyond the last 16 KiB", zipWithDirectory(one, 1, std::string(16'400, 'c')), std::nullopt},
        {"a directory before its stated place", "x" + zipWithDirectory(one, 1), std::nullopt},
        {"a directory that stops short of the end record", zipWithDirectory(one + "x", 1), std::nullopt},
        {"a directory ending one byte past the file", one + endRecord(1, static_cast<std::uint32_t>(one.size()), 23),
         std::nullopt},
        {"a comment with the end record", zipWithDirectory(two, 2, "a comment"), twoRecords},
        {"fewer headers than announced", zipWithDirectory(two, 9), std::nullopt},
        {"a signature block after the headers", zipWithDirectory(one + le(0x05054B50, 4) + le(3, 2) + "sig", 1),
         std::nullopt},
        {"the last comment one byte past the directory",
         zipWithDirectory((one + fileHeader("c", 0, 0, 0, "", "xy")).substr(0, one.size() + 48), 2), std::nullopt},
        // The last end record with room for a whole record wins, even inside another's comment.
        {"an empty end record ending the comment", zipWithDirectory(one, 1, endRecord(0, 0, 0)), std::nullopt},
        {"a signature inside the comment", zipWithDirectory(one, 1, le(0x06054B50, 4) + "xx"), oneRecord},
        {"ZIP64 end record", zip64WithDirectory(two, 2), twoRecords},
        {"ZIP64 count with the top bit set", zip64WithDirectory(one, 0x8000000000000000), oneRecord},
        {"ZIP64 markers without a locator", zipWithDirectory(one, 0xFFFF), std::nullopt},
        // libarchive follows a locator whatever the end record says: its fields must agree.
        {"a ZIP64 locator with an end record that agrees", statingInEndRecord(zip64WithDirectory(two, 2), 2, 0),
         twoRecords},
        {"a ZIP64 locator with an end record that does not", statingInEndRecord(zip64WithDirectory(two, 2), 2, 1),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readBytes(c.bytes), c.expected);
    }
}

TEST(ZipCentralDirectory, TakesLargeSizesFromTheZip64ExtraBlock) {
    const std::string sixteen = le(5'000'000'000, 8) + le(7'000'000'000, 8);
    // Nine bytes in all, so the ZIP64 block after it is found only by following the block's stated
    // length.
    const std::string otherBlock = extraBlock(0x7875, "12345");
    struct Case {
        const char *name;
        std::string extra;
        std::int64_t compressed;
        std::int64_t uncompressed;
    };
    const Case cases[] = {
        {"both sizes, uncompressed first", extraBlock(1, sixteen), 7'000'000'000, 5'000'000'000},
        {"after another block", otherBlock + extraBlock(1, sixteen), 7'000'000'000, 5'000'000'000},
        {"no ZIP64 block", otherBlock, marker32, marker32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sizes are markers, so a ZIP64 block has to supply both of them.
        const std::string directory = fileHeader("big", 1, marker32, marker32, c.extra);
        EXPECT_EQ(readBytes(zipWithDirectory(directory, 1)), Records{record("big", 1, c.compressed, c.uncompressed)});
    }
}

// An extra field that libarchive refuses makes it refuse the whole archive: the reader gives no directory then.
TEST(ZipCentralDirectory, RefusesExtraFieldsThatLibarchiveRefuses) {
    struct Case {
        const char *name;
        std::string extra;
        bool accepted;
    };
    // The cut block states 16 bytes of data but keeps only 8 of them (12 - 4). A size of 2^63 is
    // one more than a signed 64-bit integer holds. The Unicode path literal is split in two
    // because "abcd" are hex digits and would otherwise be taken into the \x01 escape.
    const Case cases[] = {
        {"two zero bytes", std::string(2, '\0'), true},
        {"two other bytes", "\x01\x02", false},
        {"a block running past the extra field", extraBlock(1, le(1, 8) + le(2, 8)).substr(0, 12), false},
        {"a ZIP64 block with room for one size", extraBlock(1, le(42, 8)), false},
        {"a ZIP64 size of 2^63", extraBlock(1, le(1, 8) + le(0x8000000000000000, 8)), false},
        {"two ZIP64 blocks", extraBlock(1, le(1, 8) + le(2, 8)) + extraBlock(1, le(1, 8) + le(2, 8)), false},
        {"an empty time block", extraBlock(0x5455, ""), false},
        {"a short AES block", extraBlock(0x9901, "AE"), false},
        {"a Unicode path block, which libarchive reads from the local header",
         extraBlock(0x7075, "\x01"
                            "abcdx"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = fileHeader("big", 1, marker32, marker32, c.extra);
        // Only acceptance is compared here; the test above covers the sizes.
        EXPECT_EQ(readBytes(zipWithDirectory(directory, 1)).has_value(), c.accepted);
    }
}

TEST(ZipCentralDirectory, ReadsDirectoriesOfUpTo64MiB) {
    for (const std::uint64_t size :
         {ZipCentralDirectory::maximumDirectorySize, ZipCentralDirectory::maximumDirectorySize + 1}) {
        SCOPED_TRACE(size);
        // Headers of 65,536 bytes (their comments filling them), the last one longer by what the size exceeds.
        constexpr std::size_t headerSize = 65'536;
        // Derived from the maximum and not from `size`, so both rounds have the same 1,024 headers
        // and differ only in length.
        const std::size_t count = ZipCentralDirectory::maximumDirectorySize / headerSize;
        std::string directory;
        for (std::size_t index = 0; index < count; ++index) {
            // A header with a one-byte name needs 65,536 - 46 - 1 = 65,489 bytes of comment. In
            // the second round the last comment gets one more, 65,490, which still fits its
            // two-byte length field.
            const std::size_t commentLength = headerSize - 46 - 1 + (index + 1 == count ? size % headerSize : 0);
            directory += fileHeader("a", 7, 1, 2, "", std::string(commentLength, 'c'));
        }
        // Guards the arithmetic above: with any other size the test would no longer probe the
        // limit itself.
        ASSERT_EQ(directory.size(), size);
        testing::ScratchFolder folder;
        folder.write("big.zip", zipWithDirectory(directory, static_cast<std::uint16_t>(count)));

        const auto records = readRecords(folder / "big.zip");
        if (size == ZipCentralDirectory::maximumDirectorySize) {
            ASSERT_TRUE(records.has_value());
            EXPECT_EQ(records->size(), count);
        } else {
            EXPECT_EQ(records, std::nullopt);
        }
    }
}

TEST(ZipCentralDirectory, GivesNothingForAMissingFile) {
    testing::ScratchFolder folder;
    // A file that cannot be opened gives the same empty result as a refused directory, and an
    // exception would fail the test.
    EXPECT_EQ(readRecords(folder / "absent.zip"), std::nullopt);
}

} // namespace
} // namespace kestro
