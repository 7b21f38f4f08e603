#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "CommandsHarness.h"
#include "KestroCore/FinderAction.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroTesting/CraftedZip.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::awaitTask;
using testing::CommandsHarness;

// How an extraction of one archive ended, as the user sees it: the error shown (its case; a damage's reason too),
// the entries the report names as failed, and what stands beside the archive afterwards.
struct Outcome {
    std::string error{};
    std::vector<std::string> failed{};
    std::vector<std::string> written{};

    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &outcome, std::ostream *out) {
    *out << "error \"" << outcome.error << "\", failed {";
    for (const auto &name : outcome.failed) {
        *out << ' ' << name;
    }
    *out << " }, written {";
    for (const auto &item : outcome.written) {
        *out << ' ' << item;
    }
    *out << " }";
}

// One archive as a job reads it. `change`, when given, comes between the listing (or a window's listing, lent to a
// command) and the job; the one pass, which lists nothing, reads the archive as changed.
struct Row {
    std::string name;
    std::string archive;
    std::function<void(const fs::path &folder)> make;
    std::function<void(const fs::path &folder)> change{};
    Outcome expected;
    // The bytes free at the destination, as a small file system would have them; the volume's own when none.
    std::optional<std::int64_t> room{};
};

void shell(const fs::path &folder, const std::string &command) {
    const std::string line = "cd '" + folder.string() + "' && (" + command + ") >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

std::function<void(const fs::path &)> by(std::string command) {
    return [command = std::move(command)](const fs::path &folder) { shell(folder, command); };
}

// A top folder named as the archive, whose links lead out of it once it is lifted away.
constexpr const char *linksOut = "mkdir -p src/foo/sub && echo a > src/foo/a.txt && ln -s .. src/foo/up && "
                                 "ln -s ../Documents src/foo/docs && ln -s ../.. src/foo/sub/top && ";

// Every archive through the three roads a whole extraction takes, with the default settings: the one pass without
// a listing, the listed flow, and the file manager's "extract to a folder", which a window may lend its listing.
class ExtractionPathsTests : public ::testing::Test {
protected:
    CommandsHarness harness;

    Outcome onePass(const Row &row, const fs::path &folder) {
        fs::create_directories(folder);
        row.make(folder);
        if (row.change) {
            row.change(folder);
        }
        return outcomeOf(folder, row, [&] {
            awaitTask<std::optional<JobResult>>([&] {
                return harness.jobs.coordinator.extractWhole(
                    {.source = ArchiveSource::forFile(archiveOf(folder, row)), .options = defaults()});
            });
        });
    }

    Outcome listed(const Row &row, const fs::path &folder) {
        fs::create_directories(folder);
        row.make(folder);
        return outcomeOf(folder, row, [&] {
            const auto listing = listingOf(archiveOf(folder, row));
            if (row.change) {
                row.change(folder);
            }
            if (listing) {
                awaitTask<std::optional<JobResult>>([&] {
                    return harness.jobs.coordinator.extract({.listing = listing->listing, .options = defaults()});
                });
            }
        });
    }

    Outcome fromFileManager(const Row &row, const fs::path &folder) {
        fs::create_directories(folder);
        row.make(folder);
        const Url archive = archiveOf(folder, row);
        return outcomeOf(folder, row, [&] {
            // A window that listed the archive before it changed lends that listing.
            std::optional<JobCoordinator::Listing> lent;
            if (row.change) {
                lent = listingOf(archive);
                row.change(folder);
            }
            harness.commands.hooks.windowListing = [archive, lent](const Url &url) {
                return url == archive ? lent : std::nullopt;
            };
            awaitTask<bool>([&]() -> QCoro::Task<bool> {
                auto execution = harness.commands.execute(
                    ActionRequest{Uuid::random(), FinderAction::extractToFolder, {archive}, now(), "1"});
                co_await execution;
                co_return true;
            });
        });
    }

private:
    ExtractOptions defaults() const {
        const AppSettings settings = harness.settings.settings();
        return {.destination = ExtractDestination::namedFolder(),
                .conflictPolicy = settings.conflictPolicy,
                .flattenSingleRoot = settings.flattenSingleRoot};
    }

    static Url archiveOf(const fs::path &folder, const Row &row) {
        return Url::fileUrl((folder / row.archive).string());
    }

    std::optional<JobCoordinator::Listing> listingOf(const Url &archive) {
        const auto answer = awaitTask<std::optional<JobCoordinator::ListAnswer>>([&] {
            return harness.jobs.coordinator.list(ArchiveSource::forFile(archive), std::nullopt, std::nullopt, {}, {});
        });
        if (!answer || !std::holds_alternative<JobCoordinator::Listing>(*answer)) {
            return std::nullopt;
        }
        return std::get<JobCoordinator::Listing>(*answer);
    }

    Outcome outcomeOf(const fs::path &folder, const Row &row, const std::function<void()> &run) {
        harness.jobs.coordinator.operations = ArchiveOperations::engine(
            row.room ? DiskSpace::CapacityProvider([room = *row.room](const Url &) { return room; })
                     : DiskSpace::CapacityProvider{});
        harness.jobs.errorsShown.clear();
        harness.reports.clear();
        run();
        Outcome outcome;
        if (!harness.jobs.errorsShown.empty()) {
            const ArchiveError &error = harness.jobs.errorsShown.back();
            outcome.error = error.caseName();
            if (const auto *damage = std::get_if<ArchiveError::Damaged>(&error.payload())) {
                outcome.error += std::string(".") + std::string(rawValue(damage->reason));
            }
            // A room too small is told by the figures it compares, whichever the road knew.
            if (const auto *shortage = std::get_if<ArchiveError::InsufficientDiskSpace>(&error.payload())) {
                EXPECT_EQ(shortage->available, row.room);
                EXPECT_GT(shortage->required, shortage->available);
            }
        }
        for (const auto &report : harness.reports) {
            for (const auto &failure : report.result.failures) {
                outcome.failed.push_back(failure.entryName);
            }
        }
        std::ranges::sort(outcome.failed);
        for (const auto &item : fs::recursive_directory_iterator(folder)) {
            const std::string path = fs::relative(item.path(), folder).string();
            if (path != row.archive && !path.starts_with("src")) {
                outcome.written.push_back(path);
            }
        }
        std::ranges::sort(outcome.written);
        return outcome;
    }
};

// The archive is made valid and empties (a download that failed when it was fetched again) before the job.
Row emptied(const std::string &archive, const std::string &command) {
    return {.name = "no byte: " + archive,
            .archive = archive,
            .make = by("echo a > a.txt && " + command + " " + archive + " a.txt && rm a.txt"),
            .change = by(": > " + archive),
            .expected = {.error = "unsupportedFormat"}};
}

// Rewrites the archive in place with another one of the same size, its modification time put back: only its change
// time tells.
void rewriteInPlace(const fs::path &folder) {
    const fs::path archive = folder / "photos.tar";
    const auto modified = fs::last_write_time(archive);
    shell(folder, "mkdir -p other && echo bbbb > other/new.txt && tar -cf other.tar -C other new.txt && rm -r other");
    std::ifstream replacement(folder / "other.tar", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(replacement)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), fs::file_size(archive));
    std::fstream(archive, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), std::ssize(bytes));
    fs::remove(folder / "other.tar");
    fs::last_write_time(archive, modified);
}

TEST_F(ExtractionPathsTests, EveryRoadOfAWholeExtractionComesToTheSameResult) {
    const Outcome linksRefused{.failed = {"foo/docs", "foo/sub/top", "foo/up"},
                               .written = {"foo", "foo/a.txt", "foo/sub"}};
    const std::vector<Row> rows{
        {.name = "links out of a lifted top folder, tar.gz",
         .archive = "foo.tar.gz",
         .make = by(std::string(linksOut) + "tar -czf foo.tar.gz -C src foo"),
         .expected = linksRefused},
        {.name = "links out of a lifted top folder, zip",
         .archive = "foo.zip",
         .make = by(std::string(linksOut) + "cd src && zip -qry ../foo.zip foo"),
         .expected = linksRefused},
        emptied("download.tar", "tar -cf"),
        emptied("download.tar.gz", "tar -czf"),
        emptied("download.tar.zst", "tar --zstd -cf"),
        emptied("download.zip", "zip -q"),
        emptied("download.7z", "7zz a -bd"),
        {.name = "a zip whose local header names another member than its directory",
         .archive = "report.zip",
         .make =
             [](const fs::path &folder) {
                 namespace zip = testing::crafted;
                 std::ofstream(folder / "report.zip", std::ios::binary)
                     << zip::zipOf({{.name = "report.txt", .data = "sixteen bytes..."},
                                    {.name = "notes.text", .data = "the notes", .localName = "report.txt"}});
             },
         .expected = {.error = "damaged.headerCorrupt"}},
        {.name = "20 MB unpacked into 2 MiB and the margin",
         .archive = "big.tar.gz",
         .make = by("head -c 20000000 /dev/zero > big.bin && tar -czf big.tar.gz big.bin && rm big.bin"),
         .expected = {.error = "insufficientDiskSpace"},
         .room = DiskSpace::safetyMargin + 2 * 1024 * 1024},
        {.name = "replaced between the listing and the job",
         .archive = "photos.tar.gz",
         .make = by("echo aaaa > old.txt && tar -czf photos.tar.gz old.txt && rm old.txt"),
         .change = by("echo bbbb > new.txt && tar -czf next.tar.gz new.txt && rm new.txt && "
                      "mv next.tar.gz photos.tar.gz"),
         .expected = {.written = {"photos", "photos/new.txt"}}},
        {.name = "rewritten in place, its size and modification time kept",
         .archive = "photos.tar",
         .make = by("echo aaaa > old.txt && tar -cf photos.tar old.txt && rm old.txt"),
         .change = rewriteInPlace,
         .expected = {.written = {"photos", "photos/new.txt"}}},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row &row = rows[index];
        SCOPED_TRACE(row.name);
        const fs::path folder = harness.scratch / std::to_string(index);
        EXPECT_EQ(onePass(row, folder / "one pass"), row.expected) << "one pass";
        EXPECT_EQ(listed(row, folder / "listed"), row.expected) << "listed";
        EXPECT_EQ(fromFileManager(row, folder / "file manager"), row.expected) << "file manager";
    }
}

// A name that is not UTF-8 sends the one pass back to a listing: the code page the user asked for holds for it,
// where the names alone would tell another.
TEST(WholeExtraction, ListedAfterAllInTheCodePageAskedFor) {
    testing::ScratchFolder scratch;
    shell(scratch.path(), "python3 -c \"import tarfile, io\n"
                          "t = tarfile.open('names.tar', 'w', format=tarfile.USTAR_FORMAT, encoding='shift_jis')\n"
                          "for name in ['plain.txt', '\\u65e5\\u672c\\u8a9e\\u306e\\u30d5\\u30a1\\u30a4\\u30eb.txt']:\n"
                          "    i = tarfile.TarInfo(name); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
                          "t.close()\"");
    const ExtractOptions options{.destination =
                                     ExtractDestination::custom(Url::fileUrl((scratch / "out").string(), true)),
                                 .conflictPolicy = ConflictPolicy::rename,
                                 .encodingOverride = NameEncoding::utf8};
    const std::vector<NameEncoding> candidates(automaticNameEncodings.begin(), automaticNameEncodings.end());
    const auto source = ArchiveSource::forFile(Url::fileUrl((scratch / "names.tar").string()));
    const ExecutionPlan oneThread(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
    ASSERT_TRUE(ExtractOperation::extractsWithoutListing(source, options));

    const auto whole = ArchiveOperations::engine().extractWhole(source, options, candidates, {}, oneThread);

    EXPECT_EQ(whole.listing.encoding, NameEncoding::utf8);
}

} // namespace
} // namespace kestro
