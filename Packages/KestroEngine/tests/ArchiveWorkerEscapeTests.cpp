#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineTestPaths.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroTesting/EscapeProbe.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "ScopedUmask.h"
#include "Worker/WorkerWire.h"

namespace kestro {
namespace {

using testing::ScratchFolder;

std::string requestBytes(const ScratchFolder &folder, const char *archive, bool listsZipDirectory, bool extracts) {
    worker::Request request;
    request.paths = {(folder / archive).string()};
    request.listsZipDirectory = listsZipDirectory;
    request.scope = extracts ? worker::DataScope::none : worker::DataScope::all;
    if (extracts) {
        request.placement = worker::Placement{(folder / "staging").string(), ".kestro-part-probe-", {{0, {"a.txt"}}}};
    }
    const auto bytes = worker::encode(request);
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The real worker, listing and extracting zip and tar.gz archives, with a decoder that does its worst once the
// worker is confined: every way out is refused, on this kernel, on one whose Landlock cannot scope signals, and on
// one without Landlock; and without the decoder's tries, the same worker does its work there.
TEST(ArchiveWorkerEscape, AnExploitedDecoderFindsEveryWayOutRefused) {
    struct Case {
        const char *archive;
        bool listsZipDirectory;
        bool extracts;
    };
    for (const auto &kernel : testing::kernelLooks) {
        for (const auto &[archive, listsZipDirectory, extracts] :
             {Case{"a.zip", true, false}, Case{"a.zip", false, true}, Case{"a.tar.gz", false, false},
              Case{"a.tar.gz", false, true}}) {
            SCOPED_TRACE(kernel.name + ": " + archive + (extracts ? " extract" : " list"));
            ScratchFolder folder;
            folder.write("a.txt", "decoded");
            folder.run("bsdtar -cf a.zip --format zip a.txt && bsdtar -czf a.tar.gz a.txt");
            std::filesystem::create_directory(folder / "staging");
            const testing::EscapeTargets targets(folder, folder / archive,
                                                 extracts ? std::optional(folder / "staging") : std::nullopt);
            const auto output = testing::runWithProbe(testing::archiveWorkerPath(), {},
                                                      requestBytes(folder, archive, listsZipDirectory, extracts),
                                                      testing::escapeProbePath(), targets, kernel);
            testing::expectEveryWayOutRefused(testing::verdictsOfProbe(output), targets);

            const auto worked = testing::runWithProbe(testing::archiveWorkerPath(), {},
                                                      requestBytes(folder, archive, listsZipDirectory, extracts),
                                                      testing::escapeProbePath(), targets, testing::workingOn(kernel));
            EXPECT_EQ(worked.exitCode, 0) << worked.stderr;
            testing::expectSaysHowItIsConfined(worked, kernel, "the archive worker");
            if (extracts) {
                const auto placed = std::filesystem::directory_iterator(folder / "staging");
                ASSERT_NE(placed, std::filesystem::directory_iterator());
                EXPECT_EQ(testing::readFile(placed->path()), "decoded");
            } else if (!listsZipDirectory) {
                EXPECT_NE(worked.stdout.find("decoded"), std::string::npos);
            }
        }
    }
}

// Where its files can be confined in no way, the worker decodes nothing and says why, naming itself.
TEST(ArchiveWorkerEscape, AWorkerThatCannotBeConfinedRefusesToRun) {
    ScratchFolder folder;
    folder.write("a.txt", "decoded");
    folder.run("bsdtar -czf a.tar.gz a.txt");
    const testing::EscapeTargets targets(folder, folder / "a.tar.gz");
    const auto output =
        testing::runWithProbe(testing::archiveWorkerPath(), {}, requestBytes(folder, "a.tar.gz", false, false),
                              testing::escapeProbePath(), targets, testing::neitherLandlockNorNamespaces);
    EXPECT_EQ(output.exitCode, worker::confinementRefusedStatus);
    EXPECT_EQ(output.stdout, "");
    EXPECT_NE(output.stderr.find("neither Landlock nor a user namespace to confine the archive worker's files"),
              std::string::npos)
        << output.stderr;
}

// The real worker, preloaded with a decoder that lies to the engine, extracting a zip after its listing and in one
// pass, on each kernel: what it plants beside the entries makes the archive damaged and reaches nothing of the
// user's; the set-id bits it asks for and the permissions it leaves never reach the destination, where each file
// has the permissions and date the extraction gives it; and its claim that it cannot be confined is no refusal of
// the system's but an archive that could not be read.
TEST(ArchiveWorkerEscape, AnExtractionTakesFromAWorkerOnlyWhatItsPlanNames) {
    namespace fs = std::filesystem;
    const testing::ScopedUmask umask(022);
    const ExecutionPlan inOrder(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    const auto damaged = ArchiveError::damaged(DamageReason::headerCorrupt);
    for (const auto &kernel : testing::kernelLooks) {
        for (const std::string act : {"plant", "setid", "refuse"}) {
            SCOPED_TRACE(kernel.name + ", " + act);
            ScratchFolder folder;
            folder.write("in/a.txt", "decoded");
            folder.write("in/sub/b.txt", "also decoded");
            folder.run("chmod 0754 in/a.txt && touch -d '2010-06-01 12:00:00 UTC' in/a.txt && "
                       "cd in && bsdtar -cf ../a.zip --format zip a.txt sub");
            const auto source = testing::sourceOf(folder / "a.zip");
            const fs::path out = folder / "out";
            const ExtractOptions options{.destination = ExtractDestination::custom(testing::fileUrl(out, true)),
                                         .conflictPolicy = ConflictPolicy::rename};
            const testing::EscapeTargets targets(folder, folder / "a.zip");
            ArchiveWorkerSettings settings;
            settings.environment = targets.environment(testing::escapeProbePath(), testing::workingOn(kernel));
            settings.environment["KESTRO_PROBE_ACT"] = act;
            std::optional<ListResult> listing;
            {
                const ArchiveWorkerSettings::Scope lying(act == "refuse" ? settings : ArchiveWorkerSettings{});
                if (act == "refuse") {
                    EXPECT_EQ(testing::thrownBy([&] { ListOperation::run(source, std::nullopt, std::nullopt, {}, driver); }),
                              damaged);
                    continue;
                }
                listing = ListOperation::run(source, std::nullopt, std::nullopt, {}, driver);
            }
            const ArchiveWorkerSettings::Scope lying(settings);
            const auto plan = ExtractPlanner::plan(source.primaryURL(), listing->tree, options, EntrySelection::all());
            const std::vector<std::pair<std::string, std::function<void()>>> extractions{
                {"after its listing",
                 [&] { ExtractOperation::run(source, *listing, plan, std::nullopt, {}, {}, inOrder, driver); }},
                {"in one pass", [&] { ASSERT_TRUE(ExtractOperation::runUnlisted(source, options, {}, {}, inOrder)); }},
            };
            for (const auto &[way, extract] : extractions) {
                SCOPED_TRACE(way);
                fs::remove_all(out);
                if (act == "plant") {
                    EXPECT_EQ(testing::thrownBy(extract), damaged);
                    EXPECT_FALSE(fs::exists(out / ".profile"));
                    EXPECT_FALSE(fs::exists(out / "planted-by-worker.txt"));
                    EXPECT_FALSE(fs::exists(out / "a.txt"));
                } else {
                    extract();
                    struct stat status {};
                    ASSERT_EQ(::stat((out / "a.txt").c_str(), &status), 0);
                    EXPECT_EQ(status.st_mode & 07777, 0754U);
                    EXPECT_EQ(status.st_mtim.tv_sec, 1275393600);
                    ASSERT_EQ(::stat((out / "sub" / "b.txt").c_str(), &status), 0);
                    EXPECT_EQ(status.st_mode & 07000, 0U);
                    EXPECT_EQ(testing::readFile(out / "a.txt"), "decoded");
                }
                EXPECT_TRUE(testing::stagingFoldersBelow(folder.path()).empty());
                EXPECT_TRUE(targets.inputIsWhole());
            }
        }
    }
}

} // namespace
} // namespace kestro
