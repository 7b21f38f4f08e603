/*
 * Drives LibarchiveReader over archives that command line tools build in a scratch folder, and
 * checks the headers, data and failures it hands back. nextEntry yields one header at a time, and
 * readData or skipData then deals with the contents of the entry it last returned. A zip can also
 * be listed from its central directory; one test lists the same archive both ways and compares the
 * headers as text. The error tests catch LibarchiveFailure and look at its code, errno and entry
 * name.
 */
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OperationTesting.h"

#include "ArchiveFixtures.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"

namespace kestro {

namespace {

using testing::ScratchFolder;

using testing::fileUrl;

// Copies the path bytes without decoding them, so a comparison with a literal compares bytes.
std::string nameOf(const RawEntry &entry) {
    return {entry.rawPath.begin(), entry.rawPath.end()};
}

// Every field of a header, readable in a failure.
std::string described(const RawEntry &entry) {
    std::ostringstream text;
    // The type and mode print in octal; std::dec has to follow them, or the size would print in
    // octal too.
    text << entry.index << " " << nameOf(entry) << " type=" << std::oct << entry.fileType << " mode=" << entry.mode
         << std::dec << " size=" << entry.size << (entry.sizeIsSet ? "" : "(unset)")
         << " time=" << (entry.modifiedAt ? std::to_string(entry.modifiedAt->time_since_epoch().count()) : "none")
         << " link=" << entry.symlinkTarget.value_or("none") << " hardlink=" << entry.hardlinkTarget.value_or("none")
         << " encrypted=" << entry.isDataEncrypted << entry.isMetadataEncrypted
         << " packed=" << (entry.compressedSize ? std::to_string(*entry.compressedSize) : "none")
         << " crc=" << (entry.crc32 ? std::to_string(*entry.crc32) : "none");
    return text.str();
}

struct Listed {
    std::vector<RawEntry> entries;
    std::string formatName;
};

// The flag permits the central directory but does not insist on it: an archive without a usable
// one is still listed by streaming.
Listed listAll(const std::filesystem::path &archive, bool listsZipDirectory) {
    LibarchiveReader reader({fileUrl(archive)}, std::nullopt, false, std::vector<std::int64_t>{}, listsZipDirectory);
    Listed listed;
    while (auto entry = reader.nextEntry()) {
        listed.entries.push_back(std::move(*entry));
        reader.skipData();
    }
    // Asked for after the loop, because libarchive settles the format while it reads the first
    // header.
    listed.formatName = reader.formatName();
    return listed;
}

// An MS-DOS writer's folder without a trailing "/", a read-only file, a name stored twice and a central directory
// in another order than the members.
constexpr const char *dosZipScript = R"(
import zipfile
with zipfile.ZipFile("a.zip", "w") as archive:
    for name, attributes in [("folder", 0x10), ("folder/read-only.txt", 0x01), ("twice.txt", 0), ("twice.txt", 0)]:
        info = zipfile.ZipInfo(name, date_time=(2021, 3, 28, 2, 30, 10))
        info.create_system = 0
        info.external_attr = attributes
        archive.writestr(info, "x" * len(name))
    archive.filelist.reverse()
)";

} // namespace

// Both listings must agree position by position, even for the Python zip, whose directory runs
// against the order of its members.
TEST(LibarchiveReader, ListsAZipFromItsDirectoryAsLibarchiveStreamsIt) {
    // The encrypted zip keeps the file the link leads to: the stream refuses an encrypted link, whose target only
    // the tool decodes.
    const std::vector<std::string> commands{
        "zip -q -r a.zip docs",
        "zip -q -r -fz a.zip docs",
        "zip -q -r -P secret a.zip docs",
        "cat docs/a.txt | zip -q a.zip -",
        "bsdtar --format zip -cf a.zip docs",
        "7zz a -tzip a.zip docs",
        std::string("python3 -c '") + dosZipScript + "'",
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command);
        // A new folder per command, since zip would add to an a.zip left by the command before.
        ScratchFolder folder;
        folder.write("docs/a.txt", "hello\n");
        folder.write("docs/empty/.keep", "");
        folder.write("docs/b.bin", std::string(70000, 'b'));
        // The seconds are odd: the DOS time of a zip counts in steps of two, so 05 can only come
        // from a finer timestamp in an extra field.
        folder.run("ln -s a.txt docs/link && touch -d '2020-01-02 03:04:05' docs/a.txt");
        folder.run(command);

        const Listed streamed = listAll(folder / "a.zip", false);
        const Listed fromDirectory = listAll(folder / "a.zip", true);
        EXPECT_EQ(fromDirectory.formatName, streamed.formatName);
        // An assertion because the loop indexes both lists with one position; a shorter list would
        // be read past its end.
        ASSERT_EQ(fromDirectory.entries.size(), streamed.entries.size());
        for (std::size_t position = 0; position < streamed.entries.size(); ++position) {
            // A copy, so that the fields only one of the listings can know may be levelled before
            // the comparison.
            RawEntry expected = streamed.entries[position];
            const RawEntry &entry = fromDirectory.entries[position];
            SCOPED_TRACE(nameOf(expected));
            EXPECT_TRUE(entry.compressedSize.has_value() && entry.crc32.has_value());
            // Only the data holds a link's target, and only the directory the packed size and checksum.
            expected.symlinkTarget.reset();
            // Taking these two over means they cannot differ below; the check above is what
            // demands that the directory supplied them.
            expected.compressedSize = entry.compressedSize;
            expected.crc32 = entry.crc32;
            EXPECT_EQ(described(entry), described(expected));
        }
    }
}

// A tar has no central directory, and the cut zip has lost its last 22 bytes, the length of an end
// record without a comment. Both must still list, and the absent checksum shows that the stream
// was the source.
TEST(LibarchiveReader, ListsByStreamingWhenTheZipDirectoryCannotBeUsed) {
    ScratchFolder folder;
    folder.write("a.txt", "hello");
    folder.run("zip -q a.zip a.txt && head -c -22 a.zip > cut.zip && bsdtar -cf a.tar a.txt");
    for (const auto *name : {"a.tar", "cut.zip"}) {
        SCOPED_TRACE(name);
        const Listed listed = listAll(folder / name, true);
        ASSERT_EQ(listed.entries.size(), 1u);
        EXPECT_EQ(nameOf(listed.entries.front()), "a.txt");
        EXPECT_FALSE(listed.entries.front().crc32.has_value());
    }
}

// After a.txt is returned, b.txt is still due. A reader that went on serving headers it had
// already fetched would hand it out after close.
TEST(LibarchiveReader, AClosedReaderHandsOutNoMoreHeadersEvenFromADirectoryBatch) {
    ScratchFolder folder;
    folder.write("a.txt", "a");
    folder.write("b.txt", "b");
    folder.run("zip -q a.zip a.txt b.txt");
    LibarchiveReader reader({fileUrl(folder / "a.zip")}, std::nullopt, false, std::vector<std::int64_t>{}, true);
    ASSERT_TRUE(reader.nextEntry());
    // Without this check the test could pass on the streaming path and prove nothing about
    // batches.
    ASSERT_TRUE(reader.listsFromZipDirectory());
    reader.close();
    EXPECT_FALSE(reader.nextEntry());
    EXPECT_TRUE(reader.nextHeaders().empty());
}

TEST(LibarchiveReader, StreamsEntryDataAndSkipsOthers) {
    ScratchFolder folder;
    // 3 MiB and 17 bytes cannot fit in three blocks of 1 MiB, so readData has to call the handler
    // at least four times.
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
    }, [](std::int64_t) {});
    EXPECT_EQ(total, 3u * 1024 * 1024 + 17);
    EXPECT_LE(largestBlock, 1'048'576u);

    auto second = reader.nextEntry();
    ASSERT_TRUE(second);
    // The index counts from 0, so the second entry has 1.
    EXPECT_EQ(second->index, 1);
    EXPECT_EQ(nameOf(*second), "small.txt");
    EXPECT_TRUE(second->sizeIsSet);
    EXPECT_EQ(second->size, 5);
    reader.skipData();
    EXPECT_FALSE(reader.nextEntry());
    // A backward search from position 0 can only match there, which makes this a prefix test; the
    // rest of the name depends on the tar variant.
    EXPECT_EQ(reader.formatName().rfind("POSIX", 0), 0u) << reader.formatName();
}

// The handler's exception must leave readData with its own type, not wrapped in a
// LibarchiveFailure.
TEST(LibarchiveReader, ErrorOfTheBlockHandlerPassesThrough) {
    ScratchFolder folder;
    folder.write("a.txt", "data");
    folder.run("bsdtar -cf a.tar a.txt");
    LibarchiveReader reader({fileUrl(folder / "a.tar")}, std::nullopt, false);
    ASSERT_TRUE(reader.nextEntry());
    EXPECT_THROW(reader.readData([](auto) { throw std::range_error("stop"); }, [](std::int64_t) {}), std::range_error);
}

TEST(LibarchiveReader, SingleCompressedStreamNeedsTheRawFormat) {
    ScratchFolder folder;
    folder.write("note.txt", "plain text, no archive");
    folder.run("gzip -k note.txt");
    const std::vector<Url> urls{fileUrl(folder / "note.txt.gz")};

    // gzip is only a compression filter, and the text inside is no archive. The raw format
    // presents the whole stream as a single entry, so the second call finds nothing.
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

// 600 bytes are padded to two blocks of 512, so an entry takes 1536 bytes with its header. Three
// entries end at 4608, and the cut at 4708 leaves 100 bytes of the fourth header.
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
        // The third entry is the last one read whole. Of its 100 byte name only the last 80 bytes
        // are expected, so the 20 leading letters a are gone.
        EXPECT_EQ(failure.entryName, std::string(80, 'z'));
        EXPECT_FALSE(failure.message.empty());
    }
}

// The constructor opens the archive, so the failure comes before any header is asked for and there
// is no entry to name.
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
