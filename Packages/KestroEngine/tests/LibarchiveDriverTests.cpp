/*
 * Tests how LibarchiveDriver lists archives and how EntryListBuilder turns raw headers into
 * entries. Archives come from command line tools run in a scratch folder or from shared sample
 * files. A listing carries an unfinished builder; calling finish with a name encoding consumes it
 * and yields the entries, so anything else needed from the builder is read before that. Errors are
 * compared by the case name of the ArchiveError.
 */
#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroCore/ArchiveError.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveDriver.h"
#include "KestroEngine/LibarchiveReader.h"

namespace kestro {

namespace {

using testing::ScratchFolder;

// The names as stored.
std::vector<std::string> namesOf(std::vector<ArchiveEntry> entries) {
    std::vector<std::string> names;
    for (const auto &entry : entries) {
        // Takes the stored bytes instead of the decoded path, so the result does not depend on the
        // encoding given to finish.
        const auto bytes = entry.path.rawBytes();
        names.emplace_back(bytes.begin(), bytes.end());
    }
    return names;
}

// Takes the listing by value because finish uses up its builder.
std::vector<std::string> namesOf(LibarchiveDriver::Listing listing) {
    return namesOf(std::move(listing.entries).finish(NameEncoding::utf8));
}

bool containsName(const std::vector<std::string> &names, const std::string &suffix) {
    // Compares endings, so a leading folder or "./" in the stored name does no harm.
    return std::ranges::any_of(names, [&](const std::string &name) { return name.ends_with(suffix); });
}

LibarchiveDriver::Listing readListing(const std::filesystem::path &path,
                                      const std::optional<std::string> &password = std::nullopt) {
    return LibarchiveDriver::readListing(ArchiveSource::forFile(Url::fileUrl(path.string())), password);
}

// Turns the outcome into a string that can be compared. Exceptions other than ArchiveError pass
// through and fail the test.
std::string errorCase(const std::function<void()> &body) {
    try {
        body();
    } catch (const ArchiveError &error) {
        return std::string(error.caseName());
    }
    return "no error";
}

// The command must create fileName in its working folder; expectedName needs to match just the end
// of one stored name.
struct MadeArchive {
    std::string fileName;
    std::string command; // run in a folder holding "docs/hello.txt"
    std::string expectedName;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// MadeArchive. Without it, a failure would print the parameter less readably.
void PrintTo(const MadeArchive &archive, std::ostream *out) {
    *out << archive.fileName;
}

class ToolMadeArchive : public ::testing::TestWithParam<MadeArchive> {};

} // namespace

TEST_P(ToolMadeArchive, HeadersAreRead) {
    ScratchFolder folder;
    folder.write("docs/hello.txt", "hello, archive\n");
    folder.run(GetParam().command);

    // Not const, since its builder is moved from below.
    auto listing = readListing(folder / GetParam().fileName);
    EXPECT_FALSE(listing.formatName.empty());
    const auto entries = std::move(listing.entries).finish(NameEncoding::utf8);
    const auto names = namesOf(entries);
    EXPECT_TRUE(containsName(names, GetParam().expectedName)) << ::testing::PrintToString(names);
    // Indexes must run 0, 1, 2 and so on without gaps, in list order.
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].index, static_cast<std::int64_t>(i));
}

// A gzip file can store the name of its source, so "hello.txt" is expected there. The bzip2, xz
// and zstd files made here carry no name, and their single entry is called "data".
INSTANTIATE_TEST_SUITE_P(
    EveryWritableFormat, ToolMadeArchive,
    ::testing::Values(MadeArchive{"a.zip", "zip -qr a.zip docs", "docs/hello.txt"},
                      MadeArchive{"a.7z", "7zz a a.7z docs", "docs/hello.txt"},
                      MadeArchive{"a.tar", "bsdtar -cf a.tar docs", "docs/hello.txt"},
                      MadeArchive{"a.tar.gz", "bsdtar -czf a.tar.gz docs", "docs/hello.txt"},
                      MadeArchive{"a.tar.bz2", "bsdtar -cjf a.tar.bz2 docs", "docs/hello.txt"},
                      MadeArchive{"a.tar.xz", "bsdtar -cJf a.tar.xz docs", "docs/hello.txt"},
                      MadeArchive{"a.tar.zst", "bsdtar --zstd -cf a.tar.zst docs", "docs/hello.txt"},
                      MadeArchive{"hello.txt.gz", "gzip -c docs/hello.txt > hello.txt.gz", "hello.txt"},
                      MadeArchive{"hello.txt.bz2", "bzip2 -c docs/hello.txt > hello.txt.bz2", "data"},
                      MadeArchive{"hello.txt.xz", "xz -c docs/hello.txt > hello.txt.xz", "data"},
                      MadeArchive{"hello.txt.zst", "zstd -q -c docs/hello.txt > hello.txt.zst", "data"},
                      MadeArchive{"a.cpio", "find docs | cpio -o -H newc > a.cpio", "docs/hello.txt"},
                      MadeArchive{"a.xar", "bsdtar --format xar -cf a.xar docs", "docs/hello.txt"},
                      MadeArchive{"a.a", "cp docs/hello.txt hello.txt && ar rc a.a hello.txt", "hello.txt"},
                      MadeArchive{"a.iso", "bsdtar --format iso9660 -cf a.iso docs", "docs/hello.txt"}),
    [](const auto &info) { return testing::caseName(info.param.fileName); });

TEST(LibarchiveDriver, ReadsSampleArchivesNoToolHereWrites) {
    const std::vector<std::pair<std::string, std::string>> samples{
        {"rar.rar", "test.txt"},
        {"rar5_compressed.rar", "test.bin"},
        {"lha_lh6.lzh", "dir/"},
        {"cab_1.cab", "dir1/file1"},
        {"zip_lzma.zipx", "vimrc"},
        {"zip_zstd.zipx", "vimrc"},
        {"rar5_multiarchive.part01.rar", ""},
    };
    for (const auto &[file, expectedName] : samples) {
        SCOPED_TRACE(file);
        const auto names = namesOf(readListing(testing::sharedFixture(file)));
        EXPECT_FALSE(names.empty());
        EXPECT_TRUE(containsName(names, expectedName)) << ::testing::PrintToString(names);
    }
}

TEST(LibarchiveDriver, ReadsAVolumeSetAsOneStreamFromAnyOfItsParts) {
    ScratchFolder folder;
    std::string payload;
    // Writes 20000 short lines, about 98 KB. With -mx=0 nothing is compressed, so volumes of 40 KB
    // give three parts, and the third is what the assertion below relies on.
    for (int i = 0; i < 20000; ++i)
        payload += std::to_string(i * 7919 % 10007) + '\n';
    folder.write("docs/numbers.txt", payload);
    folder.write("docs/last.txt", "end");
    folder.run("7zz a -mx=0 -v40k a.7z docs");
    ASSERT_TRUE(std::filesystem::exists(folder / "a.7z.003"));

    // The set is opened through its second part, and the source must go back to the first. A 7z
    // archive keeps its list of members at the end, so reading the names also needs the last part.
    const auto source = ArchiveSource::forFile(Url::fileUrl((folder / "a.7z.002").string()));
    EXPECT_EQ(source.fileName(), "a.7z.001");
    const auto names = namesOf(LibarchiveDriver::readListing(source, std::nullopt));
    EXPECT_TRUE(containsName(names, "docs/numbers.txt"));
    EXPECT_TRUE(containsName(names, "docs/last.txt"));
}

TEST(LibarchiveDriver, MtreeListsOfLocalFilesAreNotRead) {
    ScratchFolder folder;
    folder.write("secret", "local file contents");
    // In an mtree list, contents= names a local file to take the data from. The list is well
    // formed and that file exists, so the expected error shows that the format itself is refused.
    folder.write("list.mtree", "#mtree\n./secret type=file contents=" + (folder / "secret").string() + "\n");
    EXPECT_EQ(errorCase([&] { readListing(folder / "list.mtree"); }), "unsupportedFormat");
}

TEST(LibarchiveDriver, FailuresAreClassified) {
    ScratchFolder folder;
    // The extension says zip but the bytes do not, so the content must decide.
    folder.write("not-an-archive.zip", std::string(4096, 'n'));
    EXPECT_EQ(errorCase([&] { readListing(folder / "not-an-archive.zip"); }), "unsupportedFormat");
    EXPECT_EQ(errorCase([&] { readListing(folder / "missing.zip"); }), "notFound");

    folder.write("docs/a.txt", std::string(5000, 'a'));
    folder.run("bsdtar -czf cut.tar.gz docs");
    // Sixty bytes keep the start of the gzip stream, so the format is still recognised and the
    // early end counts as damage, not as an unsupported format.
    std::filesystem::resize_file(folder / "cut.tar.gz", 60);
    EXPECT_EQ(errorCase([&] { readListing(folder / "cut.tar.gz"); }), "damaged");

    const auto encryptedHeaders = testing::sharedFixture("rar5_encrypted_filenames.rar");
    // Asks just for some error when encrypted names are read without a password; which case it is
    // stays open.
    EXPECT_NE(errorCase([&] { readListing(encryptedHeaders); }), "no error");
}

TEST(LibarchiveDriver, EmptyArchiveHasNoEntriesAndNoFormatName) {
    ScratchFolder folder;
    folder.write("empty.tar", "");
    const auto listing = readListing(folder / "empty.tar");
    // An archive without members is a normal result: readListing returns and does not throw.
    EXPECT_EQ(listing.entries.size(), 0u);
    EXPECT_EQ(listing.formatName, "");
}

TEST(LibarchiveDriver, CancelledJobReadsNoHeader) {
    ScratchFolder folder;
    folder.write("a.txt", "a");
    folder.run("bsdtar -cf a.tar a.txt");
    std::stop_source stop;
    // The stop comes before the read begins and the archive itself is sound, so "cancelled" can
    // only come from a check of the job context.
    stop.request_stop();
    JobControl control;
    JobControl::Scope scope({&control, stop.get_token()});
    EXPECT_EQ(errorCase([&] { readListing(folder / "a.tar"); }), "cancelled");
}

TEST(LibarchiveDriver, ListsAZipDirectoryOfManyBatchesAsLibarchiveStreamsIt) {
    // More members than one batch of the worker holds, of every kind, with names in cp866 (stored without the
    // UTF-8 flag) in every batch: each "@~@" of a name becomes three bytes that read "ВВВ" there.
    ScratchFolder folder;
    // The mark is plain ASCII while zipfile writes it, because zipfile sets the UTF-8 flag for
    // other names. Swapping three bytes for three afterwards keeps all lengths and offsets valid,
    // in the member headers as well as in the directory. Seconds are even because ZIP times count
    // in steps of two.
    folder.run(std::string("python3 -c '") + R"(
import zipfile
with zipfile.ZipFile("many.zip", "w") as archive:
    for number in range(9000):
        name = "d%d/" % (number // 100) if number % 100 == 0 else "d%d/f%d%s" % (number // 100, number, "@~@" * (number % 3))
        info = zipfile.ZipInfo(name, date_time=(2020, 1 + number % 12, 1, 0, 0, 2 * (number % 30)))
        info.external_attr = (0o40755 if name.endswith("/") else 0o100600 + number % 64) << 16
        archive.writestr(info, "" if name.endswith("/") else "x" * (number % 50))
data = open("many.zip", "rb").read()
open("many.zip", "wb").write(data.replace(b"@~@", bytes([0x82, 0x82, 0x82])))
)" + "'");

    auto listing = readListing(folder / "many.zip");
    EXPECT_TRUE(listing.fromZipDirectory);
    // Of 9000 numbers, 6000 are not divisible by 3 and would get a mark. 60 of those belong to
    // directories, whose names carry none, which leaves 5940.
    EXPECT_EQ(listing.entries.foreignNames().size(), 5940u);
    const auto entries = std::move(listing.entries).finish(NameEncoding::cp866);

    // Reads the same file a second time, header by header, as the reference. Both lists are
    // finished in the same encoding, so a difference must come from how the headers were read.
    LibarchiveReader reader({Url::fileUrl((folder / "many.zip").string())}, std::nullopt, false);
    EntryListBuilder streamed;
    while (auto header = reader.nextEntry()) {
        streamed.add(*header);
        reader.skipData();
    }
    auto expected = std::move(streamed).finish(NameEncoding::cp866);
    // The sizes are asserted first because the loop indexes both lists by the same position.
    ASSERT_EQ(entries.size(), 9000u);
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        SCOPED_TRACE(position);
        // Only the directory has the packed size and checksum.
        EXPECT_TRUE(entries[position].compressedSize && entries[position].crc32);
        // Copies the two fields that streaming cannot supply, so that the comparison below covers
        // the remaining ones.
        expected[position].compressedSize = entries[position].compressedSize;
        expected[position].crc32 = entries[position].crc32;
        EXPECT_EQ(entries[position], expected[position]);
    }
    // The remainders of 8997, 8998 and 8999 by 3 are 0, 1 and 2, so these names end in no, one and
    // two groups of "ВВВ".
    EXPECT_EQ(entries[8997].path.path(), "d89/f8997");
    EXPECT_EQ(entries[8998].path.path(), "d89/f8998ВВВ");
    EXPECT_EQ(entries[8999].path.path(), "d89/f8999ВВВВВВ");
}

TEST(EntryListBuilder, EntriesKeepUtf8NamesAndDecodeOthersInTheChosenEncoding) {
    const std::string utf8Name = "表.txt";
    // The second byte, 0x5c, is a backslash in ASCII. Treating the raw bytes as a path before
    // decoding them would split this name.
    const std::vector<std::uint8_t> shiftJisName{0x95, 0x5c, '.', 't', 'x', 't'}; // 表 in Shift JIS
    std::vector<RawEntry> raw(4);
    raw[0] = {.index = 0,
              .rawPath = {utf8Name.begin(), utf8Name.end()},
              .fileType = 0x8000,
              .size = 9,
              .sizeIsSet = true,
              .mode = 0644};
    // Has a size that is not marked as set, and only its metadata is encrypted. Entry 3 has only
    // its data encrypted; either flag must make the entry count as encrypted.
    raw[1] = {.index = 1,
              .rawPath = shiftJisName,
              .fileType = 0x8000,
              .size = 99,
              .sizeIsSet = false,
              .isMetadataEncrypted = true};
    raw[2] = {.index = 2, .rawPath = {'d'}, .fileType = 0x4000, .mode = 0755};
    raw[3] = {.index = 3, .rawPath = {'l'}, .fileType = 0xA000, .isDataEncrypted = true, .crc32 = 7};

    EntryListBuilder builder;
    for (const auto &header : raw)
        builder.add(header);
    // Names that are valid UTF-8, plain ASCII included, are not foreign. This has to be asked
    // before finish, which consumes the builder.
    EXPECT_EQ(builder.foreignNames(), std::vector<std::vector<std::uint8_t>>{shiftJisName});
    const auto entries = std::move(builder).finish(NameEncoding::shiftJIS);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].path.path(), utf8Name);
    EXPECT_EQ(entries[0].size, 9);
    EXPECT_EQ(entries[0].permissions, 0644);
    // Entries 0 and 1 end up with the same decoded path although their stored bytes differ, and
    // the original bytes stay available.
    EXPECT_EQ(entries[1].path.path(), utf8Name);
    EXPECT_EQ(entries[1].path.rawBytes(), shiftJisName);
    EXPECT_EQ(entries[1].size, 0); // a size that is not set counts as none
    EXPECT_TRUE(entries[1].isEncrypted);
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_FALSE(entries[2].isSymbolicLink);
    EXPECT_TRUE(entries[3].isSymbolicLink);
    EXPECT_TRUE(entries[3].isEncrypted);
    EXPECT_EQ(entries[3].crc32, 7u);
}

} // namespace kestro
