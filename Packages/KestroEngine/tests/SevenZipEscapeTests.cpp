#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

#include "EngineTestPaths.h"
#include "KestroCore/ArchiveError.h"
#include "KestroCore/ExtractPlanner.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/ExtractOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/PasswordTrial.h"
#include "KestroEngine/SevenZipArguments.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/SevenZipLauncher.h"
#include "KestroSupport/FileSystem.h"
#include "KestroTesting/EscapeProbe.h"
#include "KestroTesting/ScratchFolder.h"
#include "OperationTesting.h"
#include "ScopedUmask.h"
#include "Worker/WorkerWire.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

const std::string toolPassword = "probe secret";

// Archives that only the tool decodes (encrypted, or through a filter libarchive lacks), each with its files: "a.txt"
// holds "decoded".
struct ProbedArchive {
    const char *name;
    const char *switches;
    std::vector<const char *> files;
};

const ProbedArchive probedArchives[]{
    {"names encrypted", "-mhe=on -p'probe secret'", {"locked.7z"}},
    {"names readable", "-p'probe secret'", {"locked.7z"}},
    {"volume set", "-mhe=on -p'probe secret' -v40k", {"locked.7z.001", "locked.7z.002", "locked.7z.003"}},
    {"ARM64 filter", "-mf=ARM64", {"locked.7z"}},
};

std::vector<fs::path> makeProbedArchive(const ScratchFolder &folder, const ProbedArchive &archive) {
    folder.write("a.txt", "decoded");
    folder.run("head -c 100000 /dev/urandom > noise.bin && 7zz a -bso0 -mx=0 " + std::string(archive.switches) +
               " locked.7z a.txt noise.bin");
    std::vector<fs::path> files;
    for (const auto *file : archive.files) {
        files.push_back(folder / file);
    }
    return files;
}

struct ToolRun {
    const char *name;
    std::function<SevenZipCommand(const fs::path &archive, const fs::path &staging)> command;
    bool extracts;
};

const ToolRun toolRuns[]{
    {"list", [](const fs::path &archive, const fs::path &) { return SevenZipArguments::list(archive, toolPassword); },
     false},
    {"test", [](const fs::path &archive, const fs::path &) { return SevenZipArguments::test(archive, toolPassword); },
     false},
    {"extract",
     [](const fs::path &archive, const fs::path &staging) {
         return SevenZipArguments::extract(archive, staging, toolPassword, std::nullopt, std::nullopt, std::nullopt);
     },
     true},
};

// The launcher's arguments as the driver gives them, with the probe readable so that the tool can load it.
std::vector<std::string> confinedToolArguments(const ToolRun &run, const std::vector<fs::path> &archive,
                                           const fs::path &staging) {
    SevenZipLauncher::Reach reach{archive, std::nullopt};
    reach.readable.push_back(testing::escapeProbePath());
    if (run.extracts) {
        reach.writable = staging;
    }
    return SevenZipLauncher::arguments(reach, testing::systemTool, run.command(archive.front(), staging).arguments);
}

testing::KernelLook probedAtTheToolsStart(testing::KernelLook kernel) {
    kernel.environment["KESTRO_PROBE_AT_START"] = "7zz";
    return kernel;
}

// The 7-Zip tool as its launcher starts it to list, test and extract, with a decoder that does its worst as soon as
// the tool toolRuns: every way out is refused, on this kernel, on one whose Landlock cannot scope signals and on one
// without Landlock; and without the decoder's tries, the same tool does its work there on encrypted probedArchives, a volume
// set and a filter libarchive lacks.
TEST(SevenZipEscape, AnExploitedToolFindsEveryWayOutRefused) {
    for (const auto &kernel : testing::kernelLooks) {
        for (const auto &run : toolRuns) {
            SCOPED_TRACE(kernel.name + ": " + run.name);
            ScratchFolder folder;
            const auto archive = makeProbedArchive(folder, probedArchives[0]);
            fs::create_directory(folder / "staging");
            const testing::EscapeTargets targets(
                folder, archive.front(), run.extracts ? std::optional(folder / "staging") : std::nullopt);
            const auto output = testing::runWithProbe(
                testing::sevenZipLauncherPath(), confinedToolArguments(run, archive, folder / "staging"),
                toolPassword + "\n", testing::escapeProbePath(), targets, probedAtTheToolsStart(kernel));
            testing::expectEveryWayOutRefused(testing::verdictsOfProbe(output), targets);
            EXPECT_TRUE(fs::is_empty(folder / "staging"));
        }
    }
}

TEST(SevenZipEscape, TheConfinedToolDecodesEncryptedArchivesVolumeSetsAndFilters) {
    for (const auto &kernel : testing::kernelLooks) {
        for (const auto &run : toolRuns) {
            for (const auto &archive : probedArchives) {
                SCOPED_TRACE(kernel.name + ": " + run.name + " " + archive.name);
                ScratchFolder folder;
                const auto files = makeProbedArchive(folder, archive);
                fs::create_directory(folder / "staging");
                const testing::EscapeTargets targets(folder, files.front());
                const auto worked = testing::runWithProbe(
                    testing::sevenZipLauncherPath(), confinedToolArguments(run, files, folder / "staging"),
                    toolPassword + "\n", testing::escapeProbePath(), targets, testing::workingOn(kernel));
                EXPECT_EQ(worked.exitCode, 0) << worked.stdout << worked.stderr;
                testing::expectSaysHowItIsConfined(worked, kernel, "the 7-Zip tool");
                if (run.extracts) {
                    EXPECT_EQ(testing::readFile(folder / "staging/a.txt"), "decoded");
                } else {
                    EXPECT_NE(worked.stdout.find("a.txt"), std::string::npos) << worked.stdout;
                }
            }
        }
    }
}

// Where the tool's files can be confined in no way, the launcher starts nothing and says why, naming the tool.
TEST(SevenZipEscape, AToolThatCannotBeConfinedIsNotStarted) {
    ScratchFolder folder;
    const auto archive = makeProbedArchive(folder, probedArchives[0]);
    const testing::EscapeTargets targets(folder, archive.front());
    const auto output = testing::runWithProbe(testing::sevenZipLauncherPath(),
                                              confinedToolArguments(toolRuns[0], archive, folder / "staging"),
                                              toolPassword + "\n", testing::escapeProbePath(), targets,
                                              probedAtTheToolsStart(testing::neitherLandlockNorNamespaces));
    EXPECT_EQ(output.exitCode, worker::confinementRefusedStatus);
    EXPECT_EQ(output.stdout, "");
    EXPECT_NE(output.stderr.find("neither Landlock nor a user namespace to confine the 7-Zip tool's files"),
              std::string::npos)
        << output.stderr;
}

// Points the driver at another launcher for its lifetime.
class LauncherOverride {
public:
    explicit LauncherOverride(const fs::path &launcher) : previous_(SevenZipLauncher::executable()) {
        ::setenv(key_.c_str(), launcher.c_str(), 1);
    }
    ~LauncherOverride() { ::setenv(key_.c_str(), previous_.c_str(), 1); }
    LauncherOverride(const LauncherOverride &) = delete;
    LauncherOverride &operator=(const LauncherOverride &) = delete;

private:
    std::string key_{SevenZipLauncher::overrideEnvironmentKey};
    fs::path previous_;
};

// Whether the tool can be confined is the program's finding, made before the launcher starts, as for the archive
// worker: where the system cannot, nothing starts and every reading run says why; a launcher (or a tool) that ends
// with the refusal's status gives the archive's error instead.
TEST(SevenZipEscape, OnlyTheProgramFindsThatTheToolCannotBeConfined) {
    struct Case {
        const char *name;
        std::optional<std::string> systemRefuses;
    };
    const Case cases[]{{"the system cannot", "no way to confine the 7-Zip tool"},
                       {"the launcher says so", std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto archive = makeProbedArchive(folder, probedArchives[0]);
        folder.write(
            "refusing-launcher",
            "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\necho 'confinement refused: no way' >&2\nexit 3\n");
        fs::permissions(folder / "refusing-launcher", fs::perms::owner_all);
        const LauncherOverride launcher(folder / "refusing-launcher");
        SevenZipDriver driver([] { return SevenZipLocator::Result(testing::systemTool); },
                              std::chrono::steady_clock::now, SevenZipDriver::ToolStart::confined,
                              [&c] { return c.systemRefuses; });
        const auto source = testing::sourceOf(archive.front());
        const std::function<SevenZipOutcome()> runs[]{
            [&] { return SevenZipOutcome{.exitCode = 0, .output = driver.list(source, toolPassword).formatName}; },
            [&] { return driver.test(source, toolPassword); },
            [&] { return driver.testEntry(source, toolPassword, "a.txt"); },
            [&] { return driver.extract(source, folder / "staging", toolPassword, std::nullopt, {}, std::nullopt); }};
        for (const auto &run : runs) {
            std::optional<ArchiveError> error;
            try {
                error = ErrorClassifier::classify(run(), {.passwordProvided = true, .fileName = source.fileName()});
            } catch (const ArchiveError &thrown) {
                error = thrown;
            }
            ASSERT_TRUE(error);
            const auto *failure = std::get_if<ArchiveError::EngineFailed>(&error->payload());
            if (c.systemRefuses) {
                EXPECT_EQ(*error, ArchiveError::confinementRefused(*c.systemRefuses));
            } else {
                EXPECT_FALSE(failure && failure->refusedConfinement()) << error->caseName();
            }
        }
        EXPECT_EQ(fs::exists(folder / "started"), !c.systemRefuses);
    }
}

// A launcher that starts the real one with the probe preloaded into the tool, and keeps the probe's verdicts.
fs::path probingLauncher(const ScratchFolder &folder, const testing::EscapeTargets &targets) {
    std::string script = "#!/bin/sh\nexec env";
    for (const auto &[key, value] :
         targets.environment(testing::escapeProbePath(), probedAtTheToolsStart(testing::kernelLooks.front()))) {
        script += " '" + key + "=" + value + "'";
    }
    script += " '" + std::string(testing::sevenZipLauncherPath()) + "' --read '" + testing::escapeProbePath() +
              "' \"$@\" 2>'" + (folder / "verdicts.txt").string() + "'\n";
    folder.write("probing-launcher", script);
    fs::permissions(folder / "probing-launcher", fs::perms::owner_all);
    return folder / "probing-launcher";
}

// Opening an encrypted archive with a saved password tries the password on an entry's data: the tool decodes it, so
// it runs as confined as for any other reading.
TEST(SevenZipEscape, ThePasswordTrialOfASavedPasswordRunsConfined) {
    ScratchFolder folder;
    const auto archive = makeProbedArchive(folder, probedArchives[0]);
    SevenZipDriver driver = testing::driverFor(testing::systemTool);
    const auto listing = ListOperation::run(testing::sourceOf(archive.front()), toolPassword, std::nullopt, {}, driver);
    const testing::EscapeTargets targets(folder, archive.front());
    const LauncherOverride launcher(probingLauncher(folder, targets));
    PasswordTrial::run(listing, toolPassword, driver);
    ProcessRunner::Output probed;
    if (fs::exists(folder / "verdicts.txt")) {
        probed.stderr = testing::readFile(folder / "verdicts.txt");
    }
    testing::expectEveryWayOutRefused(testing::verdictsOfProbe(probed), targets);
}

// The tool opens the pieces of a split file as one archive: it may read every piece the program finds after the
// named one, by letters as `split` names them or by number.
TEST(SevenZipEscape, TheConfinedToolReadsEveryPieceOfASplitFile) {
    struct Case {
        const char *splitting;
        const char *first;
    };
    const Case cases[]{{"split -b 40000 locked.7z locked.7z_", "locked.7z_aa"},
                       {"split -b 40000 -a 2 --numeric-suffixes=1 locked.7z locked.7z.", "locked.7z.01"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        ScratchFolder folder;
        makeProbedArchive(folder, probedArchives[0]);
        folder.run(std::string(c.splitting) + " && rm locked.7z");
        SevenZipDriver driver = testing::driverFor(testing::systemTool);
        const auto source = testing::sourceOf(folder / c.first);
        try {
            const auto listing = driver.list(source, toolPassword);
            EXPECT_TRUE(
                std::ranges::any_of(listing.entries, [](const auto &entry) { return entry.path.path() == "a.txt"; }));
        } catch (const ArchiveError &error) {
            ADD_FAILURE() << error.caseName() << ": " << error.errorDescription();
        }
        const auto tested = driver.test(source, toolPassword);
        EXPECT_EQ(tested.exitCode, 0) << tested.output;
    }
}

// Refuses the user the reading of one file, as the system refuses a file of another user's.
class RefusingToRead : public FileSystem {
public:
    explicit RefusingToRead(fs::path refused) : refused_(std::move(refused)) {}
    std::error_code readAccess(const fs::path &path) const override {
        return path == refused_ ? std::make_error_code(std::errc::permission_denied) : FileSystem::readAccess(path);
    }

private:
    fs::path refused_;
};

// A part of the archive that the user cannot read is theirs to hear of, by its path, before the tool starts, on every
// reading run: a volume of a set and a piece of a split file alike. Confined, the tool would meet only its
// confinement's refusal, which tells nothing of the user's rights.
TEST(SevenZipEscape, APartTheUserCannotReadIsTheirPermissionProblemBeforeTheToolStarts) {
    struct Case {
        const char *splitting;
        const char *first;
        const char *refused;
    };
    const Case cases[]{{"", "locked.7z.001", "locked.7z.003"},
                       {"split -b 40000 locked.7z locked.7z_ && rm locked.7z", "locked.7z_aa", "locked.7z_ab"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        ScratchFolder folder;
        makeProbedArchive(folder, probedArchives[std::string_view(c.splitting).empty() ? 2 : 0]);
        if (!std::string_view(c.splitting).empty()) {
            folder.run(c.splitting);
        }
        const RefusingToRead refusing(folder / c.refused);
        SevenZipDriver driver([] { return SevenZipLocator::Result(testing::systemTool); },
                              std::chrono::steady_clock::now, SevenZipDriver::ToolStart::confined, {}, refusing);
        const auto source = testing::sourceOf(folder / c.first);
        const auto refused = ArchiveError::permissionDenied((folder / c.refused).string());
        EXPECT_EQ(testing::thrownBy([&] { driver.list(source, toolPassword); }), refused);
        EXPECT_EQ(testing::thrownBy([&] { driver.test(source, toolPassword); }), refused);
        EXPECT_EQ(testing::thrownBy(
                      [&] { driver.extract(source, folder / "out", toolPassword, std::nullopt, {}, std::nullopt); }),
                  refused);
        EXPECT_FALSE(fs::exists(folder / "out/a.txt"));
    }
}

// A launcher that starts the real one on the kernel as `kernel` makes it look.
fs::path launcherOn(const ScratchFolder &folder, const testing::KernelLook &kernel) {
    std::string script = "#!/bin/sh\nexec env LD_PRELOAD='" + std::string(testing::escapeProbePath()) +
                         "' ASAN_OPTIONS=verify_asan_link_order=0 KESTRO_PROBE_KERNEL_ONLY=1";
    for (const auto &[name, value] : kernel.environment) {
        script += " " + name + "='" + value + "'";
    }
    script += " '" + std::string(testing::sevenZipLauncherPath()) + "' \"$@\"\n";
    folder.write("launcher-on-kernel", script);
    fs::permissions(folder / "launcher-on-kernel", fs::perms::owner_all);
    return folder / "launcher-on-kernel";
}

// A stand-in for an exploited tool, started confined where the tool is looked up, extracts an encrypted 7z of
// "a.txt" and "sub/b.txt" after the real tool listed it, on each kernel: what it plants beside and inside the entries
// and a file longer than listed make the archive damaged, and nothing of it reaches the destination; the open
// permissions and set-id bits it asks for never reach it either, where each item has the permissions and date the
// extraction gives it.
TEST(SevenZipEscape, AnExtractionTakesFromAToolOnlyWhatTheListingNames) {
    ASSERT_TRUE(testing::systemToolInstalled());
    const testing::ScopedUmask umask(022);
    const ExecutionPlan inOrder(std::nullopt, 1, 1, ExecutionPlan::IOStrategy::sequential, "");
    SevenZipDriver lister = testing::driverFor(testing::systemTool);
    SevenZipDriver liar = testing::driverFor(testing::lyingToolPath());
    const auto damaged = ArchiveError::damaged(DamageReason::headerCorrupt);
    for (const auto &kernel : testing::kernelLooks) {
        for (const std::string lie : {"plant", "resized", "open-modes"}) {
            SCOPED_TRACE(kernel.name + ", " + lie);
            ScratchFolder folder;
            folder.write("in/a.txt", "decoded");
            folder.write("in/sub/b.txt", "also decoded");
            folder.run("chmod 0754 in/a.txt && touch -d '2010-06-01 12:00:00 UTC' in/a.txt && cd in && 7zz a -bso0 "
                       "-mhe=on -p'" + toolPassword + "' ../" + lie + ".7z a.txt sub");
            const auto source = testing::sourceOf(folder / (lie + ".7z"));
            const auto listing = ListOperation::run(source, toolPassword, std::nullopt, {}, lister);
            const fs::path out = folder / "out";
            const ExtractOptions options{.destination = ExtractDestination::custom(testing::fileUrl(out, true)),
                                         .conflictPolicy = ConflictPolicy::rename};
            const auto plan = ExtractPlanner::plan(source.primaryURL(), listing.tree, options, EntrySelection::all());
            const LauncherOverride launcher(launcherOn(folder, kernel));
            const auto extract = [&] {
                ExtractOperation::run(source, listing, plan, toolPassword, {}, {}, inOrder, liar);
            };
            if (lie == "open-modes") {
                extract();
                struct stat status {};
                ASSERT_EQ(::stat((out / "a.txt").c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0754U);
                EXPECT_EQ(status.st_mtim.tv_sec, 1275393600);
                for (const auto &item : fs::recursive_directory_iterator(out)) {
                    ASSERT_EQ(::lstat(item.path().c_str(), &status), 0);
                    EXPECT_EQ(status.st_mode & 07022, 0U) << item.path();
                }
                EXPECT_EQ(testing::readFile(out / "sub/b.txt"), "also decoded");
            } else {
                EXPECT_EQ(testing::thrownBy(extract), damaged);
                EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
            }
            EXPECT_TRUE(testing::stagingFoldersBelow(folder.path()).empty());
        }
    }
}

} // namespace
} // namespace kestro
