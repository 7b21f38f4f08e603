/*
 * Checks how the text of a technical listing becomes a Listing: facts about the archive, the
 * member entries in listing order, and a map of hard links between entry indexes. Text goes in
 * whole through parse, or in pieces through feed followed by finish, and both routes must give
 * equal results. Lines before the dashed separator describe the archive, and blocks after it
 * describe members. Most inputs are written inline so that one odd value can be traced to one
 * expectation, while the fixture supplies a complete listing. Tests that compare modification
 * times hold a UtcZone while they parse, because the zone is process-wide state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "KestroEngine/SevenZipListParser.h"
#include "KestroTesting/TestPaths.h"

namespace kestro {
namespace {

// Dates of the listing are local times; pin the zone so that expectations are exact.
class UtcZone {
public:
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not survive a change to the environment. tzset then makes the C library's time functions
    // take up the new zone.
    UtcZone() {
        if (const char *zone = std::getenv("TZ")) {
            previous_ = zone;
        }
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // An unset variable is removed again rather than set to an empty string, which the C library
    // would treat as a setting of its own. The second tzset is needed so that later tests don't
    // keep computing in UTC.
    ~UtcZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from a TZ that was set to an empty string.
    std::optional<std::string> previous_;
};

// sys_days counts from the epoch in UTC, so the result doesn't depend on TZ. The sum has whole
// seconds, and the cast brings it to microseconds.
Date utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    return time_point_cast<microseconds>(sys_days(std::chrono::year(year) / month / day) + hours(hour) +
                                         minutes(minute) + seconds(second));
}

// A file that can't be opened gives an empty string instead of an error, so a wrong path shows up
// in the golden test as failed comparisons with an empty listing.
std::string readFixture(const std::string &name) {
    std::ifstream file(std::string(kestro::testing::sourceDir()) + "/Packages/KestroEngine/tests/fixtures/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SevenZipListParserTests, GoldenListingOfTheTool) {
    // Has to be constructed before the parse and stay in scope through it, or the 14:07:09
    // expected below would shift with the machine's zone.
    const UtcZone zone;
    const auto listing = SevenZipListParser::parse(readFixture("technical-listing.txt"));
    // Comparing the whole struct also proves that the volume fields and the error keep their
    // defaults for an ordinary archive.
    EXPECT_EQ(listing.archive, (SevenZipListParser::ArchiveInfo{.type = "7z"}));

    std::vector<std::string> paths;
    for (const auto &entry : listing.entries) {
        paths.push_back(entry.path.path());
    }
    // The name "tree/a = b.txt" contains the same " = " that parts a key from its value, so a line
    // must be split at the first one only. The order is the listing's own, and the at() indexes
    // below depend on it.
    EXPECT_EQ(paths, (std::vector<std::string>{"tree", "tree/docs", "tree/empty", "tree/a = b.txt",
                                               "tree/docs/a.txt", "tree/docs/Ünïcødé ß.txt", "tree/link"}));

    // Index 2 is "tree/empty", a folder without content and therefore without a checksum: nullopt,
    // not zero.
    const auto &emptyFolder = listing.entries.at(2);
    EXPECT_TRUE(emptyFolder.isDirectory);
    EXPECT_EQ(emptyFolder.permissions, 0755);
    EXPECT_EQ(emptyFolder.crc32, std::nullopt);

    // Index 4 is "tree/docs/a.txt". Its packed size is unknown because it shares a solid block
    // with other files, although its own size of 6 is known.
    const auto &file = listing.entries.at(4);
    EXPECT_EQ(file.index, 4);
    EXPECT_FALSE(file.isDirectory || file.isSymbolicLink);
    EXPECT_EQ(file.size, 6);
    EXPECT_EQ(file.compressedSize, std::nullopt);
    EXPECT_EQ(file.crc32, 0x363A3020U);
    EXPECT_EQ(file.permissions, 0644);
    EXPECT_EQ(file.modifiedAt, utc(2024, 3, 5, 14, 7, 9));

    // The first of the four members of the solid block carries the whole block's packed size in the tool's text.
    EXPECT_EQ(listing.entries.at(3).compressedSize, std::nullopt);
    // Index 6 is "tree/link". The link flag comes with the link's own mode, 0777.
    EXPECT_TRUE(listing.entries.at(6).isSymbolicLink);
    EXPECT_EQ(listing.entries.at(6).permissions, 0777);
}

TEST(SevenZipListParserTests, MemberBlocks) {
    const UtcZone zone;
    // Line ends are mixed on purpose: CRLF first, then bare LF, and a blank line of either kind
    // closes a block. The block holding just "Size = 5" has no path, so it yields no entry and
    // takes no index.
    const auto listing = SevenZipListParser::parse("Type = zip\r\n"
                                                   "----------\r\n"
                                                   "Path = docs/a.txt\r\n"
                                                   "Size = 12\r\n"
                                                   "Packed Size = 7\r\n"
                                                   "Modified = 2024-03-05 14:07:09.1234567\r\n"
                                                   "Attributes = A_ -rw-r--r--\r\n"
                                                   "CRC = 1234abcd\r\n"
                                                   "Encrypted = +\r\n"
                                                   "\r\n"
                                                   "Path = dir\r\n"
                                                   "Size = 4096\r\n"
                                                   "Attributes = D_ drwxr-xr-x\r\n"
                                                   "Type = second type line\r\n"
                                                   "\n"
                                                   "Size = 5\n"
                                                   "\n"
                                                   "Path = plain folder\n"
                                                   "Folder = +\n"
                                                   "Size =\n"
                                                   "\n"
                                                   "Path = link\n"
                                                   "Symbolic Link = target\n"
                                                   "Attributes = A\n"
                                                   "Size = x\n"
                                                   "Modified = 2024-03-05\n");
    // The "Type = second type line" inside a member block must not overwrite the archive's type.
    EXPECT_EQ(listing.archive.type, "zip");
    // Five blocks minus the one without a path leave four. ASSERT stops the test here, since the
    // subscripts below would otherwise read past the end.
    ASSERT_EQ(listing.entries.size(), 4U);

    // Built by hand and compared as a whole, so a field that the parser fills unexpectedly fails
    // the test too. The fraction .1234567 is dropped from the time, "1234abcd" is read as
    // hexadecimal, and "-rw-r--r--" becomes 0644.
    ArchiveEntry file;
    file.path = EntryPath("docs/a.txt");
    file.size = 12;
    file.compressedSize = 7;
    file.modifiedAt = utc(2024, 3, 5, 14, 7, 9);
    file.crc32 = 0x1234ABCD;
    file.isEncrypted = true;
    file.permissions = 0644;
    EXPECT_EQ(listing.entries[0], file);

    EXPECT_TRUE(listing.entries[1].isDirectory);
    // The listing says 4096 for this folder, but a directory is reported with size 0.
    EXPECT_EQ(listing.entries[1].size, 0);
    EXPECT_EQ(listing.entries[1].permissions, 0755);

    // The index counts kept entries: "plain folder" is the fourth block of the text but the third
    // entry, hence 2.
    EXPECT_EQ(listing.entries[2].index, 2);
    // "Folder = +" is enough to mark a directory when there is no attributes line. With no mode to
    // read, permissions stay empty.
    EXPECT_TRUE(listing.entries[2].isDirectory);
    EXPECT_EQ(listing.entries[2].permissions, std::nullopt);

    // Each unusable value costs its own field and not the entry: size "x" falls back to 0, a date
    // without a time gives nullopt, and attributes "A" carry no mode.
    const auto &link = listing.entries[3];
    EXPECT_TRUE(link.isSymbolicLink);
    EXPECT_EQ(link.permissions, std::nullopt);
    EXPECT_EQ(link.size, 0);
    EXPECT_EQ(link.modifiedAt, std::nullopt);
}

// A solid block's packed size stands beside its first member only; a block of one member packs that member alone.
TEST(SevenZipListParserTests, NoMemberOfASharedSolidBlockGetsTheBlocksPackedSize) {
    // Writes one member block. The closing blank line keeps the next member's lines from running
    // into it, and an empty argument leaves the key with no value.
    const auto member = [](const char *path, const char *packed, const char *block) {
        return std::string("Path = ") + path + "\nSize = 100\nPacked Size = " + packed + "\nBlock = " + block + "\n\n";
    };
    // Block 0 has one member, so its 60 belongs to "alone.bin". Block 1 has two, so the 145 beside
    // "first.txt" covers both and is given to neither. "empty" names no block and keeps its own 0.
    // Whether a size may stay is thus known only after later members have been seen.
    const auto listing = SevenZipListParser::parse("Type = 7z\n----------\n" + member("alone.bin", "60", "0") +
                                                   member("first.txt", "145", "1") + member("second.txt", "", "1") +
                                                   member("empty", "0", ""));
    ASSERT_EQ(listing.entries.size(), 4U);
    EXPECT_EQ(listing.entries[0].compressedSize, 60);
    EXPECT_EQ(listing.entries[1].compressedSize, std::nullopt);
    EXPECT_EQ(listing.entries[2].compressedSize, std::nullopt);
    EXPECT_EQ(listing.entries[3].compressedSize, 0);
}

// Every name of a file in a WIM shows the file's iNode and how many names it has: each later name is a hard link to
// the first. A single name, a folder or a link shares nothing.
TEST(SevenZipListParserTests, LaterNamesOfOneFileAreHardLinksToTheFirst) {
    // An empty iNode and an empty link count stand for a member that shows neither, as the folder
    // does below.
    const auto member = [](const char *path, const char *attributes, const char *iNode, const char *links) {
        return std::string("Path = ") + path + "\nAttributes = " + attributes + "\niNode = " + iNode +
               "\nLinks = " + links + "\n\n";
    };
    // The indexes run Top 0, a.txt 1, alone 2, b.txt 3, link 4, c.txt 5, d.txt 6. Entries 1, 3, 4
    // and 5 all show iNode 0-7, but 4 is a symbolic link by its mode.
    const auto listing = SevenZipListParser::parse(
        "Type = wim\n----------\n" + member("Top", "D drwxr-xr-x", "", "") +
        member("Top/a.txt", "A -rw-r--r--", "0-7", "3") + member("Top/alone", "A -rw-r--r--", "0-8", "1") +
        member("Top/b.txt", "A -rw-r--r--", "0-7", "3") + member("Top/link", "A lrwxrwxrwx", "0-7", "3") +
        member("Top/c.txt", "A -rw-r--r--", "0-7", "3") + member("Top/d.txt", "A -rw-r--r--", "0-9", "2"));
    ASSERT_EQ(listing.entries.size(), 7U);
    // The key is the later name's index and the value the first name's, so b.txt and c.txt both
    // point at 1 rather than at each other. d.txt claims two names, but no other entry shows 0-9,
    // so there is nothing to link it to.
    EXPECT_EQ(listing.hardLinks, (std::map<std::int64_t, std::int64_t>{{3, 1}, {5, 1}}));
}

TEST(SevenZipListParserTests, ArchiveBlockAndSeparators) {
    // The second separator discards the member gathered after the first, so what counts is what
    // follows the last one.
    const auto listing = SevenZipListParser::parse("Type = 7z\n"
                                                   "ERROR = Unexpected end of archive\n"
                                                   "Multivolume = +\n"
                                                   "Volumes = 3\n"
                                                   "----------\n"
                                                   "Path = dropped\n"
                                                   "----------\n"
                                                   "Path = kept\n");
    EXPECT_EQ(listing.archive, (SevenZipListParser::ArchiveInfo{.type = "7z",
                                                                .isMultiVolume = true,
                                                                .volumes = 3,
                                                                .error = "Unexpected end of archive"}));
    ASSERT_EQ(listing.entries.size(), 1U);
    EXPECT_EQ(listing.entries[0].path.path(), "kept");

    // A volume count that isn't a number becomes nullopt rather than 0.
    EXPECT_EQ(SevenZipListParser::parse("Volumes = many\nPath = x\n").archive.volumes, std::nullopt);
    // Empty input is a valid, empty listing, not a failure.
    EXPECT_EQ(SevenZipListParser::parse(""), SevenZipListParser::Listing{});
}

TEST(SevenZipListParserTests, AnArchiveCommentForgesNothing) {
    // What the tool prints around a comment, whose text may imitate any line of the listing.
    const auto listingWithComment = [](const std::string &comment) {
        // The comment sits between brace lines in the archive block, ahead of the real separator
        // and the two real members.
        return "--\nPath = c.zip\nType = zip\nPhysical Size = 260\nComment = \n{\n" + comment +
               "\n}\n\n----------\nPath = real.txt\nSize = 1\n\nPath = second.txt\nSize = 2\n";
    };
    // The texts grow bolder: a plain key, a separator with a member, then a closing brace of the
    // comment's own followed by a complete false listing. The later ones hold several separators
    // or a nested comment, so neither the first "}" nor the first separator can be taken as the
    // real one.
    const std::vector<std::string> comments{
        "plain words",
        "ERROR = Headers Error",
        "----------\nPath = forged.txt\nSize = 5",
        "}\nType = forged\nERROR = Headers Error\n\n----------\nPath = forged.txt\n\nPath = forged2.txt",
        "}\n\n----------\nPath = forged.txt\n}\n----------\nPath = forged2.txt\n----------",
        "Comment = \n{\ninner\n}",
    };
    for (const auto &comment : comments) {
        const auto listing = SevenZipListParser::parse(listingWithComment(comment));
        // The whole struct is compared, so a forged "ERROR = Headers Error" would be noticed as
        // well as a forged type. The comment is printed on failure to show which text broke
        // through.
        EXPECT_EQ(listing.archive, SevenZipListParser::ArchiveInfo{.type = "zip"}) << comment;
        ASSERT_EQ(listing.entries.size(), 2U) << comment;
        EXPECT_EQ(listing.entries[0].path.path(), "real.txt");
        // Forged members must not use up indexes either, so the first real one is still 0.
        EXPECT_EQ(listing.entries[0].index, 0);
        EXPECT_EQ(listing.entries[1].path.path(), "second.txt");
    }
    // What the archive block says after its comment still counts.
    const auto after = SevenZipListParser::parse("Type = zip\nComment = \n{\n}\n}\nMultivolume = +\n----------\n"
                                                 "Path = a\n");
    // The comment's text here is a single "}" line, so the first brace after the opening one isn't
    // the end of the comment.
    EXPECT_TRUE(after.archive.isMultiVolume);
    EXPECT_EQ(after.entries.size(), 1U);
}

TEST(SevenZipListParserTests, ChunksSplitAnywhereParseLikeTheWholeText) {
    const std::string text = readFixture("technical-listing.txt");
    // Size 1 cuts through every line and every multi-byte character of a name, 7 puts the cuts at
    // shifting places within lines, and 4096 gives large pieces.
    for (const std::size_t chunkSize : {1U, 7U, 4096U}) {
        // A new parser for each size keeps state from one run out of the next.
        SevenZipListParser parser;
        for (std::size_t offset = 0; offset < text.size(); offset += chunkSize) {
            // substr shortens the last piece when fewer than chunkSize bytes remain.
            parser.feed(std::string_view(text).substr(offset, chunkSize));
        }
        // No fixed zone is needed, because both sides convert their dates under the same one.
        EXPECT_EQ(parser.finish(), SevenZipListParser::parse(text)) << chunkSize;
    }
}

TEST(SevenZipListParserTests, Permissions) {
    struct Case {
        std::string_view attributes;
        std::optional<std::uint16_t> expected;
    };
    // Each group of three letters gives one octal digit: "rw-" is 4+2 = 6 and "r--" is 4, so
    // "-rw-r--r--" is 0644. A mode one letter short is refused as a whole instead of being read in
    // part.
    const std::vector<Case> cases{
        {"A_ -rw-r--r--", 0644}, {"D drwxr-xr-x", 0755},     {"A_ -rwsr-xr-T", 0755},
        {"A", std::nullopt},     {"A_ -rw-r--r", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(SevenZipListParser::parsePermissions(testCase.attributes), testCase.expected)
            << testCase.attributes;
    }
}

} // namespace
} // namespace kestro
