#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/LibarchiveDriver.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveReader.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/TestOperation.h"
#include "KestroTesting/CraftedZip.h"
#include "Libarchive/ZipDirectoryListing.h"
#include "OperationTesting.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
namespace zip = testing::crafted;
using testing::ScratchFolder;

// What a reader said of one entry: its stored name, type and size.
using Seen = std::tuple<std::string, std::uint32_t, std::int64_t>;

std::vector<Seen> seenOf(const std::vector<RawEntry> &headers) {
    std::vector<Seen> seen;
    for (const RawEntry &header : headers) {
        seen.emplace_back(std::string(header.rawPath.begin(), header.rawPath.end()), header.fileType, header.size);
    }
    return seen;
}

// The headers that a listing reads, from the zip's directory where the worker takes it; nothing when it fails.
struct Listing {
    std::vector<RawEntry> headers;
    bool fromDirectory = false;
};

std::optional<Listing> listed(const fs::path &archive) {
    try {
        LibarchiveReader reader({testing::fileUrl(archive)}, std::nullopt, false, std::vector<std::int64_t>{}, true);
        Listing listing;
        for (auto batch = reader.nextHeaders(); !batch.empty(); batch = reader.nextHeaders()) {
            listing.headers.insert(listing.headers.end(), batch.begin(), batch.end());
        }
        listing.fromDirectory = reader.listsFromZipDirectory();
        return listing;
    } catch (const ArchiveError &) {
        return std::nullopt;
    } catch (const LibarchiveFailure &) {
        return std::nullopt;
    }
}

// Every header as libarchive streams the archive, as extraction reads it; nothing when libarchive fails.
std::optional<std::vector<RawEntry>> streamed(const fs::path &archive) {
    try {
        LibarchiveReader reader({testing::fileUrl(archive)}, std::nullopt, false, std::vector<std::int64_t>{});
        std::vector<RawEntry> headers;
        while (auto header = reader.nextEntry()) {
            headers.push_back(std::move(*header));
            reader.skipData();
        }
        return headers;
    } catch (const LibarchiveFailure &) {
        return std::nullopt;
    }
}

std::string tarHeaderField(std::uint64_t value, int width) {
    std::string digits(static_cast<std::size_t>(width), '\0');
    std::snprintf(digits.data(), digits.size(), "%0*llo", width - 1, static_cast<unsigned long long>(value));
    return digits;
}

// A tar without the ustar magic holding `contents` as "inner.zip", whose zip end record's comment runs over the
// tar's padding and end to the end of the file, as a directory reader that wants a comment to end the file sees it.
std::string v7TarHolding(std::string contents) {
    std::string header = std::string("inner.zip").append(91, '\0') + tarHeaderField(0644, 8) + tarHeaderField(0, 8) +
                         tarHeaderField(0, 8) + tarHeaderField(contents.size(), 12) + tarHeaderField(0, 12) +
                         std::string(8, ' ') + "0";
    header.resize(512, '\0');
    unsigned sum = 0;
    for (const char c : header) {
        sum += static_cast<unsigned char>(c);
    }
    header.replace(148, 8, tarHeaderField(sum, 7) + " ");
    const std::size_t trailing = (512 - contents.size() % 512) % 512 + 1024;
    contents.replace(contents.size() - 2, 2, zip::le(trailing, 2));
    return header + contents + std::string(trailing, '\0');
}

std::string zip64EndRecord(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
    return zip::le(0x06064B50, 4) + zip::le(44, 8) + zip::le(0x031E, 2) + zip::le(45, 2) + zip::le(0, 4) +
           zip::le(0, 4) + zip::le(count, 8) + zip::le(count, 8) + zip::le(size, 8) + zip::le(offset, 8);
}

std::string zip64Locator(std::uint64_t recordOffset) {
    return zip::le(0x07064B50, 4) + zip::le(0, 4) + zip::le(recordOffset, 8) + zip::le(1, 4);
}

const zip::Member holiday{.name = "holiday.jpg", .data = "hello"};
const zip::Member notes{.name = "notes.txt", .data = "note!"};
const zip::Member payload{.name = "payload.run", .data = "#!/bin/sh\necho payload\n", .mode = 0100755};

// Two directories, `first` listing `holiday` and `second` listing `payload`, after the local headers of both.
struct TwoDirectories {
    zip::Locals locals = zip::localsOf({holiday, payload});
    std::string first = zip::directoryOf({holiday}, {locals.offsets[0]});
    std::string second = zip::directoryOf({payload}, {locals.offsets[1]});
};

// The directory lists only `holiday`, whose local header follows `payload`'s: libarchive, if it reads the local
// headers in file order instead of the directory, meets `payload` first.
std::string directoryBehindAnUnlistedMember(zip::EndRecord record) {
    const zip::Locals locals = zip::localsOf({payload, holiday});
    const std::string directory = zip::directoryOf({holiday}, {locals.offsets[1]});
    record.count = 1;
    record.size = directory.size();
    record.offset = locals.bytes.size();
    return locals.bytes + directory + zip::endRecord(record);
}

struct Case {
    std::string name;
    std::string bytes;
    // A local header that says other than the directory: only extraction can tell, and it must stop.
    bool localHeaderDiffers = false;
    std::string fileName = "a.zip";
};

std::vector<Case> craftedZips() {
    const TwoDirectories two;
    std::vector<Case> cases;
    {
        // The first end record's comment holds the second directory and a second end record, whose own comment
        // length runs past the end of the file.
        const std::uint64_t secondAt = two.locals.bytes.size() + two.first.size() + 22;
        const std::string second =
            zip::endRecord({.count = 1, .size = two.second.size(), .offset = secondAt, .statedCommentLength = 5});
        cases.push_back({.name = "two end records",
                         .bytes = two.locals.bytes + two.first +
                                  zip::endRecord({.count = 1,
                                                  .size = two.first.size(),
                                                  .offset = two.locals.bytes.size(),
                                                  .comment = two.second + second})});
    }
    {
        const std::uint64_t secondAt = two.locals.bytes.size();
        const std::uint64_t recordAt = secondAt + two.second.size();
        const std::uint64_t firstAt = recordAt + 56;
        cases.push_back({.name = "a ZIP64 locator without a marker in the end record",
                         .bytes = two.locals.bytes + two.second + zip64EndRecord(1, two.second.size(), secondAt) +
                                  two.first + zip64Locator(recordAt) +
                                  zip::endRecord({.count = 1, .size = two.first.size(), .offset = firstAt})});
    }
    cases.push_back(
        {.name = "a directory that is not at its stated offset",
         .bytes = two.locals.bytes + two.first + two.second +
                  zip::endRecord({.count = 1, .size = two.second.size(), .offset = two.locals.bytes.size()})});
    cases.push_back({.name = "a disk field that is not 0", .bytes = directoryBehindAnUnlistedMember({.disk = 1})});
    cases.push_back({.name = "an end record far from the end",
                     .bytes = directoryBehindAnUnlistedMember({.comment = std::string(20'000, 'c')})});
    cases.push_back({.name = "a v7 tar named .zip", .bytes = v7TarHolding(zip::zipOf({holiday}))});
    cases.push_back({.name = "data before the zip", .bytes = std::string(100, 'j') + zip::zipOf({holiday, notes})});
    {
        std::string damaged = zip::zipOf({holiday, notes, payload});
        const std::size_t secondHeader =
            zip::localsOf({holiday, notes, payload}).bytes.size() + 46 + holiday.name.size();
        damaged[secondHeader + 3] = 0x03;
        cases.push_back({.name = "a damaged second header", .bytes = damaged});
    }
    cases.push_back({.name = "an extra field that libarchive rejects",
                     .bytes = zip::zipOf({{.name = "holiday.jpg", .data = "hello", .extra = "\x01\x02"}})});
    cases.push_back({.name = "a name holding a NUL",
                     .bytes = zip::zipOf({{.name = std::string("notes\0.txt", 10), .data = "note!"}})});
    cases.push_back(
        {.name = "a character device", .bytes = zip::zipOf({holiday, {.name = "tty", .data = "", .mode = 020644}})});
    cases.push_back(
        {.name = "a local header naming another member",
         .bytes = zip::zipOf({holiday, {.name = "notes.txt", .data = payload.data, .localName = "payload.run"}}),
         .localHeaderDiffers = true});
    cases.push_back({.name = "a local header repeating the first member's name",
                     .bytes = zip::zipOf({{.name = "report.txt", .data = "sixteen bytes..."},
                                          {.name = "notes.text", .data = "the notes", .localName = "report.txt"}}),
                     .localHeaderDiffers = true});
    cases.push_back({.name = "a local header climbing out where the directory names a safe file",
                     .bytes = zip::zipOf({{.name = "safe.txt", .data = "x", .localName = "../../../.bashrc"},
                                          {.name = "folder", .data = "", .localName = "folder/"}}),
                     .localHeaderDiffers = true});
    cases.push_back({.name = "a local header making a folder of a file",
                     .bytes = zip::zipOf({holiday, {.name = "notes.txt", .data = "", .localName = "notes.txt/"}}),
                     .localHeaderDiffers = true});
    for (const zip::Member &second : {notes, zip::Member{.name = "tty", .data = "hello", .mode = 020644},
                                      zip::Member{.name = "docs/", .data = "", .mode = 040755}}) {
        // The second member's local header gives it another size than the directory does.
        std::string resized = zip::zipOf({holiday, second});
        resized.replace(zip::localsOf({holiday, second}).offsets[1] + 22, 4, zip::le(26'414, 4));
        cases.push_back({.name = "a local header stating another size of " + second.name,
                         .bytes = resized,
                         .localHeaderDiffers = true});
    }
    cases.push_back({.name = "a plain zip",
                     .bytes = zip::zipOf({{.name = "docs/", .data = "", .mode = 040755},
                                          holiday,
                                          {.name = "docs/link", .data = "../holiday.jpg", .mode = 0120777},
                                          notes})});
    return cases;
}

// Listed as what it is: the listed type (folder, link or other) and size of every listed path.
using Listed = std::map<std::string, std::pair<std::string, std::int64_t>>;

std::string kindOf(bool isDirectory, bool isSymbolicLink) {
    return isDirectory ? "folder" : isSymbolicLink ? "link" : "other";
}

// What an extraction of a crafted zip came to: whether it stopped, and where it wrote.
struct Extracted {
    bool stopped = false;
    fs::path destination;
};

// Every item written below `destination` is listed, as the kind and with the size it was listed with.
void expectOnlyTheListing(const fs::path &destination, const Listed &listed) {
    if (!fs::exists(destination)) {
        return;
    }
    for (const auto &item : fs::recursive_directory_iterator(destination)) {
        const std::string path = item.path().lexically_relative(destination).string();
        SCOPED_TRACE(path);
        const auto found = listed.find(path);
        if (found == listed.end()) {
            ADD_FAILURE() << "written but not listed";
            continue;
        }
        const auto status = fs::symlink_status(item.path());
        const bool isFolder = fs::is_directory(status);
        EXPECT_EQ(kindOf(isFolder, fs::is_symlink(status)), found->second.first);
        if (fs::is_regular_file(status)) {
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(item.path())), found->second.second);
        }
    }
}

// Every crafted zip is listed as libarchive streams it (from its directory only where that is the same, else by
// streaming it), or its listing fails; and an extraction writes only what its listing showed, as it showed it, or
// stops: the listed one, and the one pass that holds the headers to the directory the worker read. A test stops
// where they stop.
TEST(ZipDirectoryRoute, IsTakenOnlyWhereItAgreesWithTheStreamAndExtractionWritesOnlyTheListing) {
    ASSERT_TRUE(testing::systemToolInstalled());
    SevenZipDriver sevenZip = testing::driverFor(testing::systemTool);
    const ExecutionPlan sequential(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
    for (const Case &c : craftedZips()) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.write(c.fileName, c.bytes);
        const fs::path archive = folder / c.fileName;
        const auto source = testing::sourceOf(archive);

        const auto listing = listed(archive);
        if (listing && !c.localHeaderDiffers) {
            const auto stream = streamed(archive);
            EXPECT_TRUE(stream.has_value());
            if (stream) {
                EXPECT_EQ(seenOf(listing->headers), seenOf(*stream));
            }
        }
        if (c.name == "a plain zip") {
            EXPECT_TRUE(listing && listing->fromDirectory);
        }

        Listed listed;
        Extracted byListing{.destination = folder / "listed"};
        bool testStopped = false;
        try {
            const ListResult listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, sevenZip);
            for (const ArchiveEntry &entry : listing.tree.entries()) {
                listed.emplace(entry.path.path(),
                               std::pair(kindOf(entry.isDirectory, entry.isSymbolicLink), entry.size));
            }
            try {
                TestOperation::run(source, listing, std::nullopt, {}, sequential, sevenZip);
            } catch (const ArchiveError &) {
                testStopped = true;
            }
            const ExtractPlan plan{.archive = Url::fileUrl(archive.string()),
                                   .destinationDirectory = Url::fileUrl(byListing.destination.string(), true),
                                   .flattenedRoot = std::nullopt,
                                   .selection = EntrySelection::all(),
                                   .conflictPolicy = ConflictPolicy::rename,
                                   .estimatedBytes = listing.tree.totalSize(),
                                   .entryCount = listing.tree.fileCount()};
            ExtractOperation::run(source, listing, plan, std::nullopt, {}, {}, sequential, sevenZip);
        } catch (const ArchiveError &) {
            byListing.stopped = true;
        }

        // A zip that the one pass hands back is extracted by its listing, as above.
        Extracted inOnePass{.destination = folder / "one-pass"};
        try {
            const ExtractOptions options{
                .destination = ExtractDestination::custom(Url::fileUrl(inOnePass.destination.string(), true)),
                .conflictPolicy = ConflictPolicy::rename,
                .flattenSingleRoot = false};
            inOnePass.stopped =
                !ExtractOperation::runUnlisted(source, options, {}, {}, sequential) && byListing.stopped;
        } catch (const ArchiveError &) {
            inOnePass.stopped = true;
        }

        if (c.localHeaderDiffers) {
            EXPECT_TRUE(byListing.stopped);
            EXPECT_TRUE(inOnePass.stopped);
            EXPECT_TRUE(testStopped || listed.empty());
        }
        for (const Extracted &extracted : {byListing, inOnePass}) {
            SCOPED_TRACE(extracted.destination.filename().string());
            expectOnlyTheListing(extracted.destination, listed);
        }
    }
}

// 4,096 members whose names take 16,338 bytes each fill the largest directory that is read: 64 MiB. Only the
// listing is read, so the members' local headers, but the first, are left out.
TEST(ZipDirectoryRoute, ListsTheLargestDirectoryOfLongNames) {
    constexpr std::size_t memberCount = 4096;
    constexpr std::size_t nameLength = 16'338;
    const std::string first = zip::localHeader("first", "");
    // One header, copied for every member with its number at the end of its name and as its local header offset.
    const std::string header = zip::directoryHeader({.name = std::string(nameLength, 'n'), .data = ""}, 0);
    std::string bytes = first;
    bytes.reserve(first.size() + ZipCentralDirectory::maximumDirectorySize + 22);
    for (std::size_t index = 0; index < memberCount; ++index) {
        const std::size_t start = bytes.size();
        bytes += header;
        bytes.replace(start + 42, 4, zip::le(index, 4));
        const std::string number = std::to_string(10'000 + index);
        bytes.replace(start + header.size() - number.size(), number.size(), number);
    }
    ASSERT_EQ(bytes.size() - first.size(), ZipCentralDirectory::maximumDirectorySize);
    bytes += zip::endRecord({.count = memberCount, .size = bytes.size() - first.size(), .offset = first.size()});
    ScratchFolder folder;
    folder.write("long.zip", bytes);

    auto listing = LibarchiveDriver::readListing(testing::sourceOf(folder / "long.zip"), std::nullopt);
    EXPECT_TRUE(listing.fromZipDirectory);
    auto entries = std::move(listing.entries).finish(NameEncoding::utf8);
    ASSERT_EQ(entries.size(), memberCount);
    EXPECT_EQ(entries.back().path.path(), std::string(nameLength - 5, 'n') + "14095");
}

// Reports come every so many headers and every so many bytes of them, whichever comes first: a directory of a few
// long names is no longer silent than one of many short names.
TEST(ZipDirectoryRoute, ReportsProgressWhileReadingALargeDirectory) {
    struct Case {
        std::string name;
        std::size_t memberCount;
        std::size_t nameFill;
    };
    const Case cases[] = {
        {"many short names", 3 * ZipCentralDirectory::headersPerProgress, 0},
        {"a few long names", 3 * ZipCentralDirectory::bytesPerProgress / 60'000, 60'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zip::Member> members(c.memberCount, zip::Member{.name = "", .data = ""});
        for (std::size_t index = 0; index < members.size(); ++index) {
            members[index].name = std::to_string(index) + std::string(c.nameFill, 'n');
        }
        ScratchFolder folder;
        folder.write("many.zip", zip::zipOf(members));
        int reports = 0;
        const auto listing = ZipDirectoryListing::read(folder / "many.zip", [&reports] { ++reports; });
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->size(), members.size());
        EXPECT_GE(reports, 3);
    }
}

// A directory out of its members' order must be sorted, which takes seconds for the largest one: the sort reports
// too, so the same directory reversed is reported on more often than in order.
TEST(ZipDirectoryRoute, ReportsProgressWhileSortingADirectoryOutOfOrder) {
    std::vector<zip::Member> members(4 * ZipCentralDirectory::headersPerProgress, zip::Member{.name = "", .data = ""});
    for (std::size_t index = 0; index < members.size(); ++index) {
        members[index].name = std::to_string(index);
    }
    const zip::Locals locals = zip::localsOf(members);
    const auto reportsAndOrder = [&](std::vector<zip::Member> listed, std::vector<std::uint64_t> offsets) {
        const std::string directory = zip::directoryOf(listed, offsets);
        ScratchFolder folder;
        folder.write(
            "many.zip",
            locals.bytes + directory +
                zip::endRecord({.count = listed.size(), .size = directory.size(), .offset = locals.bytes.size()}));
        int reports = 0;
        auto listing = ZipDirectoryListing::read(folder / "many.zip", [&reports] { ++reports; });
        std::vector<std::string> names;
        if (listing) {
            for (const RawEntry &entry : listing->entries(0, listed.size(), std::numeric_limits<std::size_t>::max())) {
                names.emplace_back(entry.rawPath.begin(), entry.rawPath.end());
            }
        }
        return std::pair(reports, names);
    };
    const auto [inOrderReports, inOrder] = reportsAndOrder(members, locals.offsets);
    const auto [reversedReports, reversed] = reportsAndOrder(
        std::vector(members.rbegin(), members.rend()), std::vector(locals.offsets.rbegin(), locals.offsets.rend()));
    ASSERT_EQ(inOrder.size(), members.size());
    EXPECT_EQ(reversed, inOrder);
    EXPECT_GT(reversedReports, inOrderReports);
}

} // namespace
} // namespace kestro
