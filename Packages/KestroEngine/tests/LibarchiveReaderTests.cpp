#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"

namespace kestro {

namespace {

using testing::ScratchFolder;

Url fileUrl(const std::filesystem::path &path) {
    return Url::fileUrl(path.string());
}

std::string nameOf(const RawEntry &entry) {
    return {entry.rawPath.begin(), entry.rawPath.end()};
}

} // namespace

TEST(LibarchiveReader, StreamsEntryDataAndSkipsOthers) {
    ScratchFolder folder;
    folder.write("big.bin", std::string(3 * 1024 * 1024 + 17, 'x'));
    folder.write("small.txt", "hello");
    folder.run("bsdtar -cf a.tar big.bin small.txt");

    LibarchiveReader reader({fileUrl(folder / "a.tar")}, std::nullopt, false);
    auto first = reader.nextEntry();
    ASSERT_TRUE(first);
    std::size_t total = 0, largestBlock = 0;
    reader.readData([&](std::span<const std::byte> block) {
        total += block.size();
        largestBlock = std::max(largestBlock, block.size());
    });
    EXPECT_EQ(total, 3u * 1024 * 1024 + 17);
    EXPECT_LE(largestBlock, 1'048'576u);

    auto second = reader.nextEntry();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->index, 1);
    EXPECT_EQ(nameOf(*second), "small.txt");
    EXPECT_TRUE(second->sizeIsSet);
    EXPECT_EQ(second->size, 5);
    reader.skipData();
    EXPECT_FALSE(reader.nextEntry());
    EXPECT_EQ(reader.formatName().rfind("POSIX", 0), 0u) << reader.formatName();
}

TEST(LibarchiveReader, ErrorOfTheBlockHandlerPassesThrough) {
    ScratchFolder folder;
    folder.write("a.txt", "data");
    folder.run("bsdtar -cf a.tar a.txt");
    LibarchiveReader reader({fileUrl(folder / "a.tar")}, std::nullopt, false);
    ASSERT_TRUE(reader.nextEntry());
    EXPECT_THROW(reader.readData([](auto) { throw std::range_error("stop"); }), std::range_error);
}

TEST(LibarchiveReader, SingleCompressedStreamNeedsTheRawFormat) {
    ScratchFolder folder;
    folder.write("note.txt", "plain text, no archive");
    folder.run("gzip -k note.txt");
    const std::vector<Url> urls{fileUrl(folder / "note.txt.gz")};

    LibarchiveReader raw(urls, std::nullopt, true);
    ASSERT_TRUE(raw.nextEntry());
    EXPECT_FALSE(raw.nextEntry());

    EXPECT_THROW(
        {
            LibarchiveReader strict(urls, std::nullopt, false);
            strict.nextEntry();
        },
        LibarchiveFailure);
}

TEST(LibarchiveReader, HeaderFailureNamesTheEndOfThePreviousEntry) {
    ScratchFolder folder;
    const std::string longName = std::string(20, 'a') + std::string(80, 'z'); // 100 bytes
    folder.write("one", std::string(600, '1'));
    folder.write("two", std::string(600, '2'));
    folder.write(longName, std::string(600, '3'));
    folder.write("four", std::string(600, '4'));
    folder.run("bsdtar --format ustar -cf a.tar one two " + longName + " four");
    // Cut the archive in the middle of the fourth header: one header and two data blocks per entry.
    std::filesystem::resize_file(folder / "a.tar", 3 * 3 * 512 + 100);

    LibarchiveReader reader({fileUrl(folder / "a.tar")}, std::nullopt, false);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.nextEntry());
        reader.skipData();
    }
    try {
        reader.nextEntry();
        FAIL() << "a truncated header was read as the end of the archive";
    } catch (const LibarchiveFailure &failure) {
        EXPECT_LT(failure.code, -20);
        EXPECT_EQ(failure.entryName, std::string(80, 'z'));
        EXPECT_FALSE(failure.message.empty());
    }
}

TEST(LibarchiveReader, OpenFailureIsThrownWithoutAnEntryName) {
    ScratchFolder folder;
    try {
        LibarchiveReader reader({fileUrl(folder / "missing.zip")}, std::nullopt, false);
        FAIL() << "a missing file was opened";
    } catch (const LibarchiveFailure &failure) {
        EXPECT_EQ(failure.errnoCode, ENOENT);
        EXPECT_FALSE(failure.entryName);
    }
}

TEST(LibarchiveReader, NonAsciiNamesKeepTheirUtf8Bytes) {
    ScratchFolder folder;
    folder.write("Grüße 表.txt", "x");
    folder.run("zip -q a.zip 'Grüße 表.txt'");
    LibarchiveReader reader({fileUrl(folder / "a.zip")}, std::nullopt, false);
    auto entry = reader.nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(nameOf(*entry), "Grüße 表.txt");
}

} // namespace kestro
