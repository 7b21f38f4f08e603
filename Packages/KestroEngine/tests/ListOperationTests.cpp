/*
 * Lists archives through ListOperation and checks the engine, format, encoding and entries it
 * reports, along with the log line that names the route taken. libarchive comes first, and for
 * some formats its failure leads to a second attempt with the 7zz tool. Entries keep the raw bytes
 * of their names next to the decoded path, which is what lets a listing be decoded again under
 * another code page. Settings with bounds and the cancellation of a job reach the operation
 * through scope objects that must be alive during the call.
 */
#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "KestroCore/PathSafety.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListOperation.h"
#include "KestroSupport/Log.h"
#include "KestroSupport/Text.h"
#include "OperationTesting.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
using testing::sourceOf;
using testing::thrownBy;

// Sorting makes the comparison independent of the order in the archive. Strings sort by their
// bytes, so an expected list has to be written in that order too, such as ПРИВЕТ before привет.
std::vector<std::string> pathsOf(const ListResult &listing) {
    std::vector<std::string> paths;
    for (const auto &entry : listing.tree.entries()) {
        paths.push_back(entry.path.path());
    }
    std::ranges::sort(paths);
    return paths;
}

// Without an override the code page is detected among the automatic candidates. The driver for the
// tool is created in any case, as the operation may need it for its second attempt.
ListResult list(const std::filesystem::path &archive, std::optional<NameEncoding> encodingOverride = std::nullopt,
                const std::optional<std::string> &password = std::nullopt) {
    auto tool = testing::driverFor(testing::systemTool);
    return ListOperation::run(sourceOf(archive), password, encodingOverride, automaticNameEncodings, tool);
}

class ListOperationTests : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps googletest from running the test body, so no test goes on
        // without the tool.
        ASSERT_TRUE(testing::systemToolInstalled());
        folder.write("docs/a.txt", "hello\n");
        folder.write("docs/b.txt", "second file\n");
    }

    ScratchFolder folder;
    // Captures from the start of the test, so the log of a listing is there to be searched after
    // it returns.
    ScopedLogCapture logs;
};

struct ListedArchive {
    std::string fileName;
    std::string command; // run in a folder holding docs/a.txt and docs/b.txt
    EngineID engine;
    // Empty when the listing reports no format, as for the wim file that only the tool reads.
    std::optional<ArchiveFormat> format;
    bool isSolid;
    bool hasEncryptedEntries;
    std::string via; // how the log line says it was listed
};

// googletest calls this to print a parameter; without it a failure would show the bytes of the
// struct.
void PrintTo(const ListedArchive &archive, std::ostream *out) {
    *out << archive.fileName;
}

class ListingRoutes : public ListOperationTests, public ::testing::WithParamInterface<ListedArchive> {};

TEST_P(ListingRoutes, ListsThroughLibarchiveOrFallsBackToTheTool) {
    const auto &made = GetParam();
    folder.run(made.command);

    const auto listing = list(folder / made.fileName);

    EXPECT_EQ(listing.engine, made.engine);
    EXPECT_EQ(listing.format, made.format);
    EXPECT_EQ(listing.isSolid(), made.isSolid);
    EXPECT_EQ(listing.hasEncryptedEntries, made.hasEncryptedEntries);
    const auto paths = pathsOf(listing);
    // A subset, because some archives also list the folder docs as an entry of its own. includes
    // needs both ranges sorted, which pathsOf ensures for the first.
    EXPECT_TRUE(std::ranges::includes(paths, std::vector<std::string>{"docs/a.txt", "docs/b.txt"}));
    const bool fellBack = logs.sink().contains("libarchive listing failed (unsupportedFormat); retrying with 7zz");
    // Compared in both directions: the retry must be logged for the tool's archive and must not be
    // logged for the others.
    EXPECT_EQ(fellBack, made.engine == EngineID::sevenZip);
    EXPECT_TRUE(logs.sink().contains(" via " + made.via + " format="));
    if (made.engine == EngineID::sevenZip) {
        // The tool hands over names that are already decoded, so the encoding is UTF-8 and another
        // code page must change nothing.
        EXPECT_EQ(listing.encoding, NameEncoding::utf8);
        EXPECT_EQ(listing.redecoded(NameEncoding::cp866).tree.entries(), listing.tree.entries());
    }
}

// The 7z row encrypts the contents but not the headers, so it can be listed without a password.
// The tar.gz counts as solid since one gzip stream runs through all its members.
INSTANTIATE_TEST_SUITE_P(
    Archives, ListingRoutes,
    ::testing::Values(ListedArchive{"a.zip", "zip -qr a.zip docs", EngineID::libarchive, ArchiveFormat::zip, false,
                                    false, "zip central directory"},
                      // Bytes after its end record: libarchive still finds the record, so the directory is the
                      // one it reads.
                      ListedArchive{"tail.zip", "zip -qr tail.zip docs && echo trailing >> tail.zip",
                                    EngineID::libarchive, ArchiveFormat::zip, false, false, "zip central directory"},
                      ListedArchive{"a.tar.gz", "bsdtar -czf a.tar.gz docs", EngineID::libarchive,
                                    ArchiveFormat::tarGzip, true, false, "libarchive"},
                      ListedArchive{"a.7z", "7zz a -pSecret a.7z docs", EngineID::libarchive, ArchiveFormat::sevenZip,
                                    true, true, "libarchive"},
                      // No format that libarchive reads: only the tool can list it.
                      ListedArchive{"a.wim", "7zz a -twim a.wim docs", EngineID::sevenZip, std::nullopt, false, false,
                                    "7zz"}),
    [](const auto &info) { return testing::caseName(info.param.fileName); });

TEST_F(ListOperationTests, SingleFileZipGetsPackedSizesAndChecksumsFromItsDirectory) {
    folder.run("zip -q -9 a.zip docs/a.txt");

    const auto listing = list(folder / "a.zip");

    ASSERT_EQ(listing.tree.entries().size(), 1u);
    const auto &entry = listing.tree.entries().front();
    // The CRC-32 of the six bytes that SetUp writes to docs/a.txt; changing that text changes this
    // number.
    EXPECT_EQ(entry.crc32, 0x363a3020u);
    ASSERT_TRUE(entry.compressedSize.has_value());
    EXPECT_GT(*entry.compressedSize, 0);
    EXPECT_TRUE(logs.sink().contains(" via zip central directory format=ZIP"));
}

TEST_F(ListOperationTests, DetectsTheCodePageOfNamesWithoutTheUtf8Flag) {
    // Already in the order of their UTF-8 bytes, as pathsOf returns them sorted.
    const std::vector<std::string> names{"中文文档.txt", "数据报告.txt", "项目说明.txt"};
    for (const auto &name : names) {
        // The files are named on disk with GB18030 bytes, which is how the names get into the zip
        // without being UTF-8.
        folder.write("gb/" + *text::encode(name, text::charset::gb18030), "x");
    }
    folder.run("cd gb && zip -q ../gb.zip *");

    const auto listing = list(folder / "gb.zip");

    EXPECT_EQ(listing.encoding, NameEncoding::gb18030);
    EXPECT_FALSE(listing.encodingVerdict.isAmbiguous);
    EXPECT_EQ(pathsOf(listing), names);
    EXPECT_TRUE(logs.sink().contains("entries=3 encoding=gb18030 in "));
}

TEST_F(ListOperationTests, ReadsLegacyNamesInTheirCodePage) {
    const std::vector<std::string> cyrillic{"ПРИВЕТ", "привет"};
    const std::vector<std::string> japanese{"表だよ/一覧表.txt", "表だよ/漢字.txt"};
    // The same names, written raw into tar and cpio archives.
    for (const auto &name : cyrillic) {
        folder.write("cp866/" + *text::encode(name, stringEncoding(NameEncoding::cp866)), "x");
    }
    for (const auto &name : japanese) {
        folder.write("cp932/" + *text::encode(name, stringEncoding(NameEncoding::shiftJIS)), "x");
    }
    // ustar and newc keep names as plain bytes with no note of their charset, whereas a pax header
    // would hold them in UTF-8.
    folder.run(
        "cd cp866 && bsdtar --format ustar -cf ../cp866.tar * && find * | cpio --quiet -o -H newc > ../cp866.cpio");
    // Only files are passed on here, so the folder does not become an entry and the two names are
    // the whole listing.
    folder.run("cd cp932 && find * -type f | bsdtar --format ustar -cf ../cp932.tar -T - && "
               "find * -type f | cpio --quiet -o -H newc > ../cp932.cpio");

    const struct {
        std::filesystem::path archive;
        NameEncoding encoding;
        // A reference to one of the two lists above, which outlive the table.
        const std::vector<std::string> &names;
    } cases[] = {
        {folder / "cp866.tar", NameEncoding::cp866, cyrillic},
        {folder / "cp866.cpio", NameEncoding::cp866, cyrillic},
        {folder / "cp932.tar", NameEncoding::shiftJIS, japanese},
        {folder / "cp932.cpio", NameEncoding::shiftJIS, japanese},
        {testing::sharedFixture("zip_filename_cp866.zip"), NameEncoding::cp866, cyrillic},
        {testing::sharedFixture("zip_filename_cp932.zip"), NameEncoding::shiftJIS, japanese},
        {testing::sharedFixture("cab_filename_cp932.cab"), NameEncoding::shiftJIS, japanese},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive.filename().string());
        const auto listing = list(c.archive);
        EXPECT_EQ(listing.encoding, c.encoding);
        EXPECT_FALSE(listing.encodingVerdict.isAmbiguous);
        EXPECT_EQ(pathsOf(listing), c.names);
    }
}

TEST_F(ListOperationTests, AmbiguousDetectionReadsNamesAsUtf8AndKeepsEachNamesFolders) {
    const std::vector<std::string> fixtures{"zip_filename_cp932.zip", "cab_filename_cp932.cab"};
    for (const auto &fileName : fixtures) {
        SCOPED_TRACE(fileName);
        const auto archive = testing::sharedFixture(fileName);
        // With no code page to score, the verdict stays ambiguous.
        auto tool = testing::driverFor(testing::systemTool);
        const NameEncoding onlyUTF8[] = {NameEncoding::utf8};
        const auto listing = ListOperation::run(sourceOf(archive), std::nullopt, std::nullopt, onlyUTF8, tool);

        EXPECT_EQ(listing.encoding, NameEncoding::utf8);
        EXPECT_TRUE(listing.encodingVerdict.isAmbiguous);
        ASSERT_EQ(listing.tree.entries().size(), 2u);
        for (const auto &entry : listing.tree.entries()) {
            // In Shift JIS the second byte of 表 is 0x5C, the backslash. Taken for a separator it
            // would cut names apart and give more than the two levels of folder and file.
            EXPECT_EQ(entry.path.depth(), 2u) << entry.path.path();
            EXPECT_FALSE(entry.path.isAbsolute());
            EXPECT_EQ(PathSafety::sanitize(entry.path).index(), 0u) << entry.path.path();
        }
        // Decoding the kept bytes with the right code page restores the names, so reading them as
        // UTF-8 first has lost nothing.
        EXPECT_EQ(pathsOf(listing.redecoded(NameEncoding::shiftJIS)),
                  (std::vector<std::string>{"表だよ/一覧表.txt", "表だよ/漢字.txt"}));
    }
}

TEST_F(ListOperationTests, OverrideForcesTheCodePageAndRedecodingKeepsTheVerdict) {
    const auto forced = list(testing::sharedFixture("zip_filename_cp866.zip"), NameEncoding::shiftJIS);
    // An override is reported as a certain verdict of 1.0, even though Shift JIS is the wrong code
    // page for this archive.
    const EncodingDetector::Verdict certain{NameEncoding::shiftJIS, 1.0, false, false};
    EXPECT_EQ(forced.encodingVerdict, certain);
    EXPECT_EQ(forced.encoding, NameEncoding::shiftJIS);
    EXPECT_NE(pathsOf(forced), (std::vector<std::string>{"ПРИВЕТ", "привет"}));

    const auto redecoded = forced.redecoded(NameEncoding::cp866);
    EXPECT_EQ(pathsOf(redecoded), (std::vector<std::string>{"ПРИВЕТ", "привет"}));
    EXPECT_EQ(redecoded.encoding, NameEncoding::cp866);
    // Decoding again changes the encoding in use but not the verdict, which still tells how the
    // first one was chosen.
    EXPECT_EQ(redecoded.encodingVerdict, certain);
    const auto rawNames = [](const ListResult &listing) {
        std::vector<std::vector<std::uint8_t>> names;
        for (const auto &entry : listing.tree.entries()) {
            names.push_back(entry.path.rawBytes());
        }
        return names;
    };
    // Both listings must hold the same raw bytes; the way back to Shift JIS below depends on them.
    EXPECT_EQ(rawNames(redecoded), rawNames(forced));
    EXPECT_EQ(redecoded.redecoded(NameEncoding::shiftJIS).tree.entries(), forced.tree.entries());
}

TEST_F(ListOperationTests, FailuresAreThrownAndOnlyLibarchiveFailuresOfToolFormatsAreRetried) {
    folder.run("echo 'not a tar' | gzip > plain.tar.gz");
    // With -mhe=on the headers are encrypted as well, so not even the names can be listed without
    // the password.
    folder.run("7zz a -pSecret -mhe=on hidden.7z docs");
    folder.write("data.bin", std::string(5000, 'x'));
    // Stored without compression, 5000 bytes fill more than two volumes of 2 KiB, so removing the
    // second leaves a gap between the first and the third.
    folder.run("7zz a -mx0 -v2k split.7z data.bin && rm split.7z.002");
    for (const std::string fixture : {"rar_encryption_header.rar", "rar5_encrypted_filenames.rar"}) {
        std::filesystem::copy_file(testing::sharedFixture(fixture), folder / fixture);
    }

    const struct {
        std::string fileName;
        std::string expectedCase;
        bool retried;
    } cases[] = {
        {"plain.tar.gz", "unsupportedFormat", false}, // the tar family has no second backend
        {"hidden.7z", "passwordRequired", true},      // libarchive cannot read encrypted 7z headers; the tool asks
        {"absent.zip", "notFound", false},
        {"split.7z.001", "missingVolume", false},
        // RAR whose headers are encrypted: libarchive cannot decrypt them, and the tool here reads no RAR at all.
        {"rar_encryption_header.rar", "unsupportedMethod", true},
        {"rar5_encrypted_filenames.rar", "unsupportedMethod", true},
    };
    for (const auto &scenario : cases) {
        // A capture of its own for each scenario, or a retry logged by an earlier one would count
        // for the later ones.
        ScopedLogCapture scenarioLogs;
        const auto error = thrownBy([&] { list(folder / scenario.fileName); });
        ASSERT_TRUE(error) << scenario.fileName;
        EXPECT_EQ(error->caseName(), scenario.expectedCase) << scenario.fileName;
        EXPECT_EQ(scenarioLogs.sink().contains("retrying with 7zz"), scenario.retried) << scenario.fileName;
    }
    // The loop compares only the kind of error; these checks also cover what it carries: the bare
    // name of the absent volume, the full path of an absent archive and the unsupported method.
    EXPECT_EQ(thrownBy([&] { list(folder / "split.7z.001"); }), ArchiveError::missingVolume({"split.7z.002"}));
    EXPECT_EQ(thrownBy([&] { list(folder / "absent.zip"); }), ArchiveError::notFound((folder / "absent.zip").string()));
    EXPECT_EQ(thrownBy([&] { list(folder / "rar_encryption_header.rar"); }),
              ArchiveError::unsupportedMethod("encryption"));

    // The password that was asked for above now opens the same archive, still through the tool.
    const auto opened = list(folder / "hidden.7z", std::nullopt, "Secret");
    EXPECT_EQ(opened.engine, EngineID::sevenZip);
    EXPECT_TRUE(opened.hasEncryptedEntries);
    EXPECT_EQ(pathsOf(opened), (std::vector<std::string>{"docs", "docs/a.txt", "docs/b.txt"}));
}

// A few hundred bytes of a compressed stream can hold millions of empty headers, each of them kept: past the
// bounds on one archive's entries and bytes of names, the archive is refused with the limits' own reason, never as
// damaged, in the directory of a zip as in a stream.
TEST_F(ListOperationTests, AnArchiveOfMoreHeadersThanTheBoundsIsRefusedByTheLimits) {
    folder.run("cd docs && tar -cf ../a.tar a.txt b.txt && 7zz a -tzip ../a.zip a.txt b.txt >/dev/null");
    struct Bounds {
        std::int64_t entries;
        std::int64_t nameBytes;
    };
    // Each pair lets only one bound take effect. Two entries exceed the first pair's limit of 1,
    // while their names stay far below 1024 bytes. Under the second pair the entries fit, but
    // a.txt and b.txt take 5 bytes each, and 10 is more than 9.
    for (const auto &[entries, nameBytes] : {Bounds{1, 1024}, Bounds{1024, 9}}) {
        // Starts from the settings in force, so that only the two bounds differ from them.
        ArchiveWorkerSettings settings = ArchiveWorkerSettings::current();
        settings.maximumEntries = entries;
        settings.maximumNameBytes = nameBytes;
        // Keeps the bounds in force for both archives and ends with this round of the loop.
        const ArchiveWorkerSettings::Scope bounded(settings);
        for (const char *archive : {"a.tar", "a.zip"}) {
            SCOPED_TRACE(std::string(archive) + " within " + std::to_string(entries) + " entries and " +
                         std::to_string(nameBytes) + " bytes of names");
            EXPECT_EQ(thrownBy([&] { list(folder / archive); }), ArchiveError::damaged(DamageReason::exceedsLimits));
        }
    }
}

TEST_F(ListOperationTests, CancelledJobStopsTheListing) {
    folder.run("zip -qr a.zip docs");
    JobControl control;
    std::stop_source stop;
    // Requested before the listing starts, so the outcome does not depend on timing.
    stop.request_stop();
    JobControl::Scope scope({&control, stop.get_token()});

    // The stop must surface as an ArchiveError like other failures of a listing, not as an empty
    // or partial result.
    EXPECT_EQ(thrownBy([&] { list(folder / "a.zip"); }), ArchiveError::cancelled());
}

} // namespace
} // namespace kestro
