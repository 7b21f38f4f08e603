#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/TestOperation.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/PrivateTmpfs.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "SparseArchives.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

const ExecutionPlan inOrder(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");

// Everything below `folder` that an extraction decides: each item's kind, permissions, a file's contents and
// modification time, a link's target.
std::map<std::string, std::string> treeBelow(const fs::path &folder) {
    std::map<std::string, std::string> items;
    if (!fs::exists(folder)) {
        return items;
    }
    for (const auto &item : fs::recursive_directory_iterator(folder)) {
        const auto status = item.symlink_status();
        std::string description = std::to_string(static_cast<int>(status.permissions()));
        if (fs::is_symlink(status)) {
            description += " link " + fs::read_symlink(item.path()).string();
        } else if (fs::is_regular_file(status)) {
            const auto modified = fs::last_write_time(item.path()).time_since_epoch();
            description += " file " + std::to_string(std::hash<std::string>{}(testing::readFile(item.path()))) + " " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(modified).count());
        } else {
            description += " folder";
        }
        items.emplace(fs::relative(item.path(), folder).string(), std::move(description));
    }
    return items;
}

// Tar streams, their kin and zips made from a small tree, extracted once after a listing and once in one pass.
class UnlistedExtractionTests : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.write("input/docs/a.txt", "alpha\n");
        scratch.write("input/docs/sub/b.txt", std::string(300'000, 'b'));
        scratch.write("input/report.pdf", "%PDF new\n");
        scratch.run("cd input && chmod 0751 docs/sub && chmod 0600 docs/a.txt && "
                    "touch -d '2021-03-04 05:06:07Z' docs/a.txt docs/sub/b.txt report.pdf");
    }

    JobResult listedRun(const fs::path &archive, const ExtractOptions &options) {
        const auto source = testing::sourceOf(archive);
        const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
        const auto plan = ExtractPlanner::plan(source.primaryURL(), listing.tree, options, EntrySelection::all());
        return ExtractOperation::run(source, listing, plan, std::nullopt, {}, {}, inOrder, driver);
    }

    std::optional<JobResult> unlistedRun(const fs::path &archive, const ExtractOptions &options) {
        return ExtractOperation::runUnlisted(testing::sourceOf(archive), options, {}, {}, inOrder);
    }

    ScratchFolder scratch;
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
};

struct StreamCase {
    std::string archive;
    // Run inside "input", writing the archive at the top of the scratch folder.
    std::string command;
    ExtractOptions options;
    // Where the extraction lands, relative to the scratch folder.
    std::string destination;
    // Items standing at the destination before each run.
    std::vector<std::string> standing{};
};

ExtractOptions into(const fs::path &folder) {
    return {.destination = ExtractDestination::custom(testing::fileUrl(folder, true)),
            .conflictPolicy = ConflictPolicy::rename};
}

ExtractOptions namedFolder(bool flatten) {
    return {.destination = ExtractDestination::namedFolder(),
            .conflictPolicy = ConflictPolicy::rename,
            .flattenSingleRoot = flatten};
}

// Entries no tool here writes from a tree: names that climb out, an absolute name, a name twice, a link that
// leaves the destination.
constexpr const char *oddTar =
    "python3 -c \"import tarfile, io\n"
    "t = tarfile.open('../odd.tar', 'w')\n"
    "def add(name, data=b'x', kind=tarfile.REGTYPE, link=''):\n"
    "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.size = len(data) if kind == tarfile.REGTYPE "
    "else 0; i.mtime = 1600000000; i.mode = 0o640\n"
    "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n"
    "add('../evil.txt'); add('/abs.txt'); add('ok.txt', b'one'); add('ok.txt', b'two')\n"
    "add('dir', kind=tarfile.DIRTYPE); add('dir/up', kind=tarfile.SYMTYPE, link='../../..'); "
    "add('dir/in', kind=tarfile.SYMTYPE, link='../ok.txt')\n"
    "t.close()\"";

// The same for a zip, with a folder entry before its contents.
constexpr const char *oddZip =
    "python3 -c \"import zipfile, warnings\n"
    "warnings.simplefilter('ignore')\n"
    "z = zipfile.ZipFile('../odd.zip', 'w')\n"
    "for name, data in [('../evil.txt', 'x'), ('/abs.txt', 'x'), ('ok.txt', 'one'), ('ok.txt', 'two'), "
    "('dir/', ''), ('dir/in.txt', 'in')]:\n"
    "    z.writestr(zipfile.ZipInfo(name, (2020, 9, 13, 12, 26, 40)), data)\n"
    "z.close()\"";

// A single top folder "foo" whose links lead out of it: to the folder above, beside it, two levels up.
constexpr const char *liftedLinks = "rm -rf foo && mkdir -p foo/sub && echo a > foo/a.txt && ln -s .. foo/up && "
                                    "ln -s ../Documents foo/docs && ln -s ../.. foo/sub/top && ";

// The one pass leaves the same files, modes, times and report as the listing and the pass after it.
TEST_F(UnlistedExtractionTests, LeavesWhatTheListedExtractionLeaves) {
    const fs::path out = scratch / "out";
    const std::vector<StreamCase> cases{
        {"a.tar", "bsdtar -cf ../a.tar docs report.pdf", into(out), "out"},
        {"a.tar", "true", into(out), "out", {"report.pdf", "docs/mine.txt"}},
        // The single top folder named as the archive is dropped, and its own entry counts for nothing.
        {"docs.tar.gz", "bsdtar -czf ../docs.tar.gz docs", namedFolder(true), "docs"},
        {"docs.tar.zst", "bsdtar --zstd -cf ../docs.tar.zst docs", namedFolder(false), "docs"},
        {"docs.tar.bz2", "bsdtar -cjf ../docs.tar.bz2 docs report.pdf", namedFolder(true), "docs"},
        // Links send the pass back to the engine's writer, which judges them in archive order.
        {"links.tar.xz",
         "ln -s a.txt docs/in && ln -s ../../.. docs/up && ln docs/a.txt docs/hard.txt && "
         "bsdtar -cJf ../links.tar.xz docs report.pdf && rm docs/in docs/up docs/hard.txt",
         into(out), "out"},
        {"odd.tar", oddTar, into(out), "out"},
        {"a.cpio", "find docs report.pdf | cpio -o -H newc --quiet > ../a.cpio", into(out), "out"},
        // A zip whose directory shows one worker's work and nothing encrypted goes the same way.
        {"a.zip", "zip -qr ../a.zip docs report.pdf", into(out), "out", {"report.pdf", "docs/mine.txt"}},
        {"docs.zip", "bsdtar --format zip -cf ../docs.zip docs", namedFolder(true), "docs"},
        {"links.zip",
         "ln -s a.txt docs/in && ln -s ../../.. docs/up && zip -qry ../links.zip docs report.pdf && "
         "rm docs/in docs/up",
         into(out), "out"},
        {"odd.zip", oddZip, into(out), "out"},
        // Links that stay inside where the pass writes them, below the single top folder, but climb out of what is
        // extracted once that folder is lifted.
        {"foo.tar.gz", std::string(liftedLinks) + "bsdtar -czf ../foo.tar.gz foo", namedFolder(true), "foo"},
        {"foo.zip", std::string(liftedLinks) + "zip -qry ../foo.zip foo", namedFolder(true), "foo"},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.archive + " into " + example.destination);
        scratch.run("cd input && " + example.command);
        const fs::path archive = scratch / example.archive;
        const fs::path destination = scratch / example.destination;
        const auto prepare = [&] {
            fs::remove_all(destination);
            for (const auto &item : example.standing) {
                scratch.write(fs::path(example.destination) / item, "standing\n");
                fs::last_write_time(destination / item, fs::file_time_type{});
            }
        };
        ASSERT_TRUE(ExtractOperation::extractsWithoutListing(testing::sourceOf(archive), example.options));

        prepare();
        JobResult listed = listedRun(archive, example.options);
        const auto listedTree = treeBelow(destination);
        prepare();
        std::optional<JobResult> unlisted = unlistedRun(archive, example.options);

        ASSERT_TRUE(unlisted);
        EXPECT_EQ(treeBelow(destination), listedTree);
        listed.duration = unlisted->duration = 0;
        EXPECT_EQ(*unlisted, listed);
        EXPECT_GT(unlisted->succeededEntries, 0);
        EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
    }
}

TEST_F(UnlistedExtractionTests, ANameThatIsNotUtf8LeavesTheArchiveToItsListing) {
    scratch.run("cd input && python3 -c \"import tarfile, io\n"
                "t = tarfile.open('../latin.tar', 'w', format=tarfile.USTAR_FORMAT, encoding='latin-1')\n"
                "for name in ['plain.txt', 'caf\\u00e9.txt']:\n"
                "    i = tarfile.TarInfo(name); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
                "t.close()\"");
    const fs::path out = scratch / "out";

    const auto result = unlistedRun(scratch / "latin.tar", into(out));

    EXPECT_FALSE(result);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
}

// An archive may hold a great many long names that are all refused: each failure names its entry with the storage
// of the listing that the job answers with, whoever writes (the worker for the zip, the engine once the tar's link
// is met), and so does an extraction after a listing.
TEST_F(UnlistedExtractionTests, ARefusedNameIsHeldOnceWithItsListing) {
    const fs::path out = scratch / "out";
    const auto expectSharedNames = [](const JobResult &result, const ListResult &listing) {
        ASSERT_FALSE(result.failures.empty());
        for (const auto &failure : result.failures) {
            SCOPED_TRACE(failure.entryName.str());
            EXPECT_TRUE(std::holds_alternative<ArchiveError::UnsafePath>(failure.error.payload()));
            const auto &entries = listing.tree.entries();
            const auto entry = std::ranges::find_if(
                entries, [&](const ArchiveEntry &listed) { return listed.path.path() == failure.entryName; });
            ASSERT_NE(entry, entries.end());
            EXPECT_EQ(&failure.entryName.str(), &entry->path.path());
        }
    };
    for (const auto &[archive, command] : {std::pair{"odd.tar", oddTar}, std::pair{"odd.zip", oddZip}}) {
        SCOPED_TRACE(archive);
        scratch.run(std::string("cd input && ") + command);
        const auto source = testing::sourceOf(scratch / archive);

        fs::remove_all(out);
        const auto whole = ExtractOperation::runUnlistedWhole(source, into(out), {}, {}, inOrder);
        ASSERT_TRUE(whole);
        expectSharedNames(whole->result, whole->listing);

        fs::remove_all(out);
        const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
        const auto plan = ExtractPlanner::plan(source.primaryURL(), listing.tree, into(out), EntrySelection::all());
        expectSharedNames(ExtractOperation::run(source, listing, plan, std::nullopt, {}, {}, inOrder, driver), listing);
    }
}

// A zip that the pass cannot take whole ends it before anything reaches the destination: its listing splits it
// among workers, asks for its password or hands it to the 7-Zip tool.
TEST_F(UnlistedExtractionTests, AZipThatNeedsItsListingEndsThePassWithNothingLeft) {
    scratch.run("cd input && zip -qr ../plain.zip docs && zip -q -P secret ../secret.zip docs/a.txt && "
                "7zz a -tzip -mm=Deflate64 -bd -bso0 ../deflate64.zip docs && "
                "(printf 'stub'; cat ../plain.zip) > ../prefixed.zip");
    const fs::path out = scratch / "out";
    ExtractOptions withPassword = into(out);
    withPassword.password = "secret";
    const std::int64_t unpacked = 6 + 300'000;
    const auto capacityOf = [](std::int64_t bytes) { return [bytes](const Url &) { return bytes; }; };
    ArchiveWorkerSettings smallShares = ArchiveWorkerSettings::current();
    smallShares.minimumShareWeight = 1;
    const struct {
        std::string behaviour;
        std::string archive;
        ExtractOptions options;
        std::optional<ArchiveError> error;
        DiskSpace::CapacityProvider capacity = {};
        bool sharedAmongWorkers = false;
    } cases[] = {
        {"encrypted, with a password", "secret.zip", withPassword, std::nullopt},
        {"encrypted, without one", "secret.zip", into(out), ArchiveError::passwordRequired()},
        {"a method libarchive lacks", "deflate64.zip", into(out), std::nullopt},
        {"a directory that is not where a zip has it", "prefixed.zip", into(out), std::nullopt},
        {"worth several workers", "plain.zip", into(out), std::nullopt, {}, true},
        {"larger unpacked than the room", "plain.zip", into(out),
         ArchiveError::insufficientDiskSpace(unpacked + DiskSpace::safetyMargin,
                                             unpacked + DiskSpace::safetyMargin - 1),
         capacityOf(unpacked + DiskSpace::safetyMargin - 1)},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.behaviour);
        const ArchiveWorkerSettings::Scope settings(example.sharedAmongWorkers ? smallShares
                                                                               : ArchiveWorkerSettings::current());
        const auto source = testing::sourceOf(scratch / example.archive);
        ASSERT_TRUE(ExtractOperation::extractsWithoutListing(source, example.options));
        const auto run = [&] {
            // As the program runs it: one thread, all a stream of unknown content is given.
            return ExtractOperation::runUnlisted(source, example.options, {}, example.capacity, inOrder);
        };

        if (example.error) {
            EXPECT_EQ(testing::thrownBy([&] { run(); }), *example.error);
        } else {
            EXPECT_FALSE(run());
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
    }
}

// A small file system keeps the margin that suits it: what fits is taken, whether read after a listing or in one pass,
// and a pass whose data would not fit stops before the margin, telling its own figures (everything it needed, and
// what was free when it stopped). A sparse file's holes take no room.
TEST_F(UnlistedExtractionTests, ASmallFileSystemTakesWhatFitsAndKeepsItsMargin) {
    constexpr std::int64_t zeros = 64 * 1024 * 1024;
    scratch.run("cd input && head -c 3500 /dev/urandom > small.bin && head -c " + std::to_string(zeros) +
                " /dev/zero > zeros.bin && tar -czf ../small.tar.gz small.bin && tar -czf ../zeros.tar.gz zeros.bin && "
                "ln -s zeros.bin zeros.link && tar -czf ../linked-zeros.tar.gz zeros.link zeros.bin");
    scratch.run("cd input && " + testing::paxSparse("hole.tar", "1 << 30"));
    const struct {
        std::string behaviour;
        std::string archive;
        std::string size;
        std::string file;
        bool fits;
    } cases[] = {
        {"a small file onto an 8 MiB file system", "small.tar.gz", "8m", "small.bin", true},
        {"a GiB of hole holding five bytes onto an 8 MiB file system", "hole.tar", "8m", "big", true},
        {"more zeros than a 48 MiB file system holds", "zeros.tar.gz", "48m", "", false},
        {"more zeros than a 48 MiB file system holds, after a link", "linked-zeros.tar.gz", "48m", "", false},
    };
    for (const auto &example : cases) {
        for (const bool listed : {true, false}) {
            SCOPED_TRACE(example.behaviour + (listed ? ", after a listing" : ", in one pass"));
            const testing::PrivateTmpfs small(scratch / ("fs-" + example.size), "mode=0755,size=" + example.size);
            const fs::path out = small.folder() / "out";
            const auto run = [&]() -> std::optional<JobResult> {
                if (listed) {
                    return listedRun(scratch / example.archive, into(out));
                }
                return unlistedRun(scratch / example.archive, into(out));
            };
            if (example.fits) {
                const auto result = run();
                ASSERT_TRUE(result);
                EXPECT_TRUE(result->failures.empty());
                EXPECT_TRUE(fs::exists(out / example.file));
                EXPECT_LE(testing::allocatedBelow(out), 1024 * 1024);
                continue;
            }
            const auto error = testing::thrownBy([&] { run(); });
            ASSERT_TRUE(error);
            const auto *space = std::get_if<ArchiveError::InsufficientDiskSpace>(&error->payload());
            ASSERT_NE(space, nullptr) << error->caseName();
            const std::int64_t margin = DiskSpace::marginOf(testing::fileUrl(out, true));
            EXPECT_LT(margin, DiskSpace::safetyMargin);
            EXPECT_EQ(space->required, zeros + margin);
            // Free when it stopped, its unfinished file gone: never less than the margin, and no more than once the
            // staging folder is gone too.
            EXPECT_GE(space->available, margin);
            EXPECT_LE(space->available, DiskSpace::available(testing::fileUrl(out, true)));
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(testing::stagingFoldersBelow(small.folder()).empty());
        }
    }
}

// Headers past the limits on one archive are refused with the limits' own error on every road: a listing, a test
// in one read or by a listing, an extraction by a listing or in one pass. The one pass meets them before it places
// anything: a run of folders and empty files costs a stream a few bytes each.
TEST_F(UnlistedExtractionTests, HeadersPastTheLimitsAreRefusedOnEveryRoadBeforeAnythingIsPlaced) {
    scratch.run("mkdir -p input/many && cd input/many && touch e1 e2 e3 e4 e5 && printf data > z.txt && cd .. && "
                "tar --sort=name -czf ../many.tar.gz many");
    const auto source = testing::sourceOf(scratch / "many.tar.gz");
    const fs::path out = scratch / "out";
    const auto listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
    const auto plan = ExtractPlanner::plan(source.primaryURL(), listing.tree, into(out), EntrySelection::all());
    std::int64_t adopted = 0;
    const ExtractHooks hooks{
        [&adopted](const JobProgress &progress) { adopted = std::max(adopted, progress.completedEntries); }, {}};
    const struct {
        std::string road;
        std::function<void()> run;
    } roads[] = {
        {"listing", [&] { ListOperation::run(source, std::nullopt, std::nullopt, {}, driver); }},
        {"test in one read", [&] { TestOperation::runUnlisted(source, std::nullopt, {}); }},
        {"test by a listing", [&] { TestOperation::run(source, listing, std::nullopt, {}, inOrder, driver); }},
        {"extraction by a listing",
         [&] { ExtractOperation::run(source, listing, plan, std::nullopt, hooks, {}, inOrder, driver); }},
        {"extraction in one pass", [&] { ExtractOperation::runUnlisted(source, into(out), hooks, {}, inOrder); }},
    };
    struct Limits {
        std::int64_t entries;
        std::int64_t nameBytes;
    };
    // Seven headers of 50 bytes of names in all, the folder and its five empty files first: either limit is passed
    // within them.
    for (const auto &[entries, nameBytes] : {Limits{4, 1024}, Limits{1024, 25}}) {
        ArchiveWorkerSettings settings = ArchiveWorkerSettings::current();
        settings.maximumEntries = entries;
        settings.maximumNameBytes = nameBytes;
        const ArchiveWorkerSettings::Scope bounded(settings);
        for (const auto &[road, run] : roads) {
            SCOPED_TRACE(road + " within " + std::to_string(entries) + " entries and " + std::to_string(nameBytes) +
                         " bytes of names");
            adopted = 0;
            EXPECT_EQ(testing::thrownBy(run), ArchiveError::damaged(DamageReason::exceedsLimits));
            EXPECT_EQ(adopted, 0);
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
        }
    }
}

TEST_F(UnlistedExtractionTests, OnlyWholeStreamsAndZipsInUtf8GoWithoutAListing) {
    scratch.run("cd input && bsdtar -czf ../a.tgz docs && bsdtar --format zip -cf ../a.zip docs && "
                "7zz a -bd ../a.7z docs");
    ExtractOptions shiftJIS = into(scratch / "out");
    shiftJIS.encodingOverride = NameEncoding::shiftJIS;
    ExtractOptions utf8 = into(scratch / "out");
    utf8.encodingOverride = NameEncoding::utf8;
    const struct {
        std::string archive;
        ExtractOptions options;
        bool onePass;
    } cases[] = {
        {"a.tgz", into(scratch / "out"), true},
        {"a.tgz", utf8, true},
        {"a.tgz", shiftJIS, false},
        {"a.zip", into(scratch / "out"), true},
        {"a.zip", shiftJIS, false},
        {"a.7z", into(scratch / "out"), false},
        // Judged by the name, so that no byte of the archive is read where the job is asked for.
        {"7z.tgz", into(scratch / "out"), true},
    };
    fs::copy_file(scratch / "a.7z", scratch / "7z.tgz");
    for (const auto &example : cases) {
        SCOPED_TRACE(example.archive);
        EXPECT_EQ(
            ExtractOperation::extractsWithoutListing(testing::sourceOf(scratch / example.archive), example.options),
            example.onePass);
    }
    // The pass reads the first bytes, and leaves what they tell to the listed extraction.
    EXPECT_FALSE(unlistedRun(scratch / "7z.tgz", into(scratch / "out")));
    EXPECT_FALSE(fs::exists(scratch / "out"));
}

// A stream tells its unpacked size only at its end, a zip's directory before its first entry: the pass reports
// against the total that how far it has read points to, or the directory's, and ends on the whole.
TEST_F(UnlistedExtractionTests, ThePassReportsProgressAgainstATotal) {
    scratch.run("cd input && head -c 3000000 /dev/urandom > noise.bin && "
                "bsdtar --zstd -cf ../a.tar.zst noise.bin docs && zip -qr ../a.zip noise.bin docs");
    for (const std::string archive : {"a.tar.zst", "a.zip"}) {
        SCOPED_TRACE(archive);
        std::vector<JobProgress> reports;
        const ExtractHooks hooks{[&reports](const JobProgress &progress) { reports.push_back(progress); }, {}};
        const auto result = ExtractOperation::runUnlisted(testing::sourceOf(scratch / archive),
                                                          into(scratch / ("out-" + archive)), hooks, {}, inOrder);
        ASSERT_TRUE(result);
        ASSERT_GE(reports.size(), 2U);
        // The first report comes after the first entry, 3 MB of noise.
        EXPECT_GT(reports.front().completedBytes, 0);
        EXPECT_GE(reports.front().totalBytes, reports.front().completedBytes);
        EXPECT_EQ(reports.back().completedBytes, result->bytesWritten);
        EXPECT_EQ(reports.back().totalBytes, result->bytesWritten);
    }
}

// An archive holding a link is decoded once by one worker, and the progress never goes back: a zip whose directory
// shows a link is written by the engine from the start, a stream by its worker until the first link and by the
// engine from there.
TEST_F(UnlistedExtractionTests, AnArchiveHoldingALinkIsDecodedOnce) {
    scratch.run("mkdir -p input/linked/sub && cd input/linked && head -c 3000000 /dev/urandom > noise.bin && "
                "ln -s noise.bin link && ln noise.bin hard && echo inner > sub/inner.txt");
    const struct {
        std::string archive;
        std::string command; // run inside "input/linked"
        std::vector<std::string> noiseNames{"noise.bin"};
    } cases[] = {
        {"a.zip", "zip -qry ../../a.zip noise.bin link sub"},
        {"a.tar", "bsdtar -cf ../../a.tar noise.bin link sub"},
        {"first.tar.gz", "bsdtar -czf ../../first.tar.gz link noise.bin sub"},
        {"hard.tar.xz", "bsdtar -cJf ../../hard.tar.xz noise.bin hard link sub", {"noise.bin", "hard"}},
        {"a.cpio", "bsdtar --format newc -cf ../../a.cpio sub noise.bin link"},
    };
    const std::string noise = testing::readFile(scratch / "input/linked/noise.bin");
    const ExecutionPlan pipelined(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::pipelined, "");
    for (const auto &example : cases) {
        scratch.run("cd input/linked && " + example.command);
        for (const auto &execution : {inOrder, pipelined}) {
            SCOPED_TRACE(example.archive + (execution.ioStrategy() == pipelined.ioStrategy() ? ", pipelined" : ""));
            const testing::PassWatch watch;
            const fs::path out = scratch / "out";
            fs::remove_all(out);
            const auto result = ExtractOperation::runUnlisted(testing::sourceOf(scratch / example.archive), into(out),
                                                              watch.hooks(), {}, execution);
            ASSERT_TRUE(result);
            EXPECT_TRUE(result->failures.empty());
            EXPECT_EQ(fs::read_symlink(out / "link"), "noise.bin");
            for (const auto &name : example.noiseNames) {
                EXPECT_EQ(testing::readFile(out / name), noise) << name;
            }
            EXPECT_EQ(testing::readFile(out / "sub/inner.txt"), "inner\n");
            EXPECT_EQ(watch.workers(), 1);
            EXPECT_TRUE(std::ranges::is_sorted(watch.completedBytes()));
        }
    }
}

TEST_F(UnlistedExtractionTests, ACancelledJobLeavesNothing) {
    scratch.run("cd input && bsdtar -czf ../a.tgz docs report.pdf");
    std::stop_source stop;
    stop.request_stop();
    JobControl control;
    const JobControl::Scope scope({&control, stop.get_token()});

    const auto error = testing::thrownBy([&] { unlistedRun(scratch / "a.tgz", into(scratch / "out")); });

    EXPECT_EQ(error, ArchiveError::cancelled());
    EXPECT_TRUE(testing::stagingFoldersBelow(scratch.path()).empty());
    EXPECT_FALSE(fs::exists(scratch / "out/report.pdf"));
}

} // namespace
} // namespace kestro
