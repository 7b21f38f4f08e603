/*
 * Exercises staging folder creation and removal on the real file system, and the disk space check
 * mostly with made-up capacities. Each staging test builds its own scratch folder, calls
 * Staging::make on a destination inside it, and then inspects the returned URL, the folder on disk
 * and, in some tests, the captured log. The disk space tests pass a callable that supplies the
 * free space, so exact limits can be reached without filling a disk. Failures are compared as
 * whole ArchiveError values, so the path or figures an error carries count as much as its kind.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>

#include <gtest/gtest.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/DiskSpace.h"
#include "KestroEngine/Staging.h"
#include "KestroSupport/Log.h"
#include "KestroTesting/ScratchFolder.h"
#include "Operations/StagedWork.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Keeps the fallback inside the test's scratch folder, or points it at a folder that is not there.
class ScratchTemporaryFileSystem : public FileSystem {
public:
    explicit ScratchTemporaryFileSystem(fs::path folder) : folder_(std::move(folder)) {}
    std::optional<fs::path> privateTemporaryFolder() const override { return folder_; }

private:
    fs::path folder_;
};

// Uses lstat, so a symbolic link in place of the folder would show its own mode and not its
// target's.
mode_t permissionsOf(const fs::path &path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    // The mask keeps the set-user-ID, set-group-ID and sticky bits too, so comparing with 0700
    // also rejects a folder that has one of those set.
    return status.st_mode & 07777;
}

TEST(StagingTests, IsMadeInsideAnExistingFolderElseBesideThePathPrivateAndFresh) {
    ScratchFolder scratch;
    scratch.write("archive.zip", "x");
    const Url folder = Url::fileUrl(scratch.path().string(), true);

    const Staging inside = Staging::make(folder);
    const Staging besideFile = Staging::make(Url::fileUrl((scratch / "archive.zip").string()));
    const Staging besideMissing = Staging::make(Url::fileUrl((scratch / "not-yet").string()));

    for (const auto &staging : {inside, besideFile, besideMissing}) {
        const fs::path path = staging.url.path();
        EXPECT_EQ(path.parent_path().lexically_normal(), scratch.path().lexically_normal()) << path;
        EXPECT_TRUE(staging.isSameVolumeAsDestination);
        EXPECT_EQ(permissionsOf(path), 0700) << path;
        const std::string name = staging.url.lastPathComponent();
        // Must be an ASSERT: the check below starts 16 characters in, the length of this prefix,
        // and would run past the end of a shorter name.
        ASSERT_TRUE(name.starts_with(".kestro-extract-")) << name;
        EXPECT_EQ(name.size(), std::string(".kestro-extract-").size() + 36);
        // The prefix itself is lower case, so the scan covers only the 36 characters after it.
        EXPECT_TRUE(std::none_of(name.begin() + 16, name.end(), [](char c) { return std::islower(c); })) << name;
    }
    // Both folders share one parent, so a fixed name would make them collide.
    EXPECT_NE(inside.url, besideMissing.url);
}

TEST(StagingTests, ADestinationThatLinksToAFolderIsThatFolder) {
    ScratchFolder scratch;
    fs::create_directory(scratch / "data");
    fs::create_directory_symlink(scratch / "data", scratch / "Downloads");

    const Staging staging = Staging::make(Url::fileUrl((scratch / "Downloads").string(), true));

    // Inside the link, so on the target's file system, where the commit is a rename.
    EXPECT_EQ(fs::path(staging.url.path()).parent_path(), scratch / "Downloads");
    // Looks the name up through the real folder, which shows that the link was followed and not
    // replaced.
    EXPECT_TRUE(fs::is_directory(scratch / "data" / staging.url.lastPathComponent()));
    EXPECT_TRUE(staging.isSameVolumeAsDestination);
}

TEST(StagingTests, MissingParentIsNotFoundWithoutFallingBack) {
    ScratchFolder scratch;
    ScopedLogCapture capture;
    const Url destination = Url::fileUrl((scratch / "gone" / "out").string());
    try {
        Staging::make(destination);
        FAIL() << "expected notFound";
    } catch (const ArchiveError &error) {
        // The error names the missing parent, "gone", and not the requested "out".
        EXPECT_EQ(error, ArchiveError::notFound(destination.deletingLastPathComponent().path()));
    }
    // Falling back writes a log record, so an empty log shows that it was not tried.
    EXPECT_TRUE(capture.sink().records().empty());
}

TEST(StagingTests, RefusedDestinationFallsBackToThePrivateTemporaryFolderOnce) {
    ScratchFolder scratch;
    // A regular file as the parent makes creation fail differently from a missing parent, and this
    // is the case that leads to the fallback.
    scratch.write("blocker", "a file where a folder is needed");
    fs::create_directory(scratch / "private");
    const ScratchTemporaryFileSystem fileSystem(scratch / "private");
    ScopedLogCapture capture;

    const Staging staging = Staging::make(Url::fileUrl((scratch / "blocker" / "out").string()), fileSystem);

    // Both folders lie in the same scratch folder, so false here follows from having fallen back,
    // not from comparing volumes.
    EXPECT_FALSE(staging.isSameVolumeAsDestination);
    EXPECT_EQ(fs::path(staging.url.path()).parent_path(), scratch / "private");
    EXPECT_EQ(permissionsOf(staging.url.path()), 0700);
    ASSERT_EQ(capture.sink().records().size(), 1u);
    EXPECT_EQ(capture.sink().records()[0].message,
              "Staging next to destination refused; using the temporary directory");
}

TEST(StagingTests, RefusalInTheTemporaryFolderTooNamesTheDestinationSide) {
    ScratchFolder scratch;
    scratch.write("blocker", "x");
    // This folder is never created, so the second attempt fails as well.
    const ScratchTemporaryFileSystem fileSystem(scratch / "no-such-temporary-folder");
    try {
        Staging::make(Url::fileUrl((scratch / "blocker" / "out").string()), fileSystem);
        FAIL() << "expected an error";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error, ArchiveError::notFound((scratch / "blocker").string()));
    }
}

TEST(StagingTests, CleanupRemovesEverythingAndASecondCallIsSilent) {
    ScratchFolder scratch;
    const Staging staging = Staging::make(Url::fileUrl(scratch.path().string(), true));
    testing::writeFile(fs::path(staging.url.path()) / "file", "data");
    // The link points back at the folder that holds the staging folder, so a removal that followed
    // it would delete the whole scratch folder.
    fs::create_directory_symlink(scratch.path(), fs::path(staging.url.path()) / "link");
    ScopedLogCapture capture;

    staging.cleanup();
    staging.cleanup();

    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging.url.path())));
    EXPECT_TRUE(fs::exists(scratch.path())) << "a link inside staging must not lead the removal outside";
    EXPECT_TRUE(capture.sink().records().empty());
}

TEST(DiskSpaceTests, RequiresTheMarginAndNeverReportsNegativeRoom) {
    const Url destination = Url::fileUrl("/somewhere");
    constexpr std::int64_t margin = 33'554'432;
    struct Case {
        std::int64_t required;
        std::int64_t available;
        std::optional<ArchiveError> expected;
    };
    // Room equal to the requirement plus the margin is enough, and one byte less is not. A
    // negative capacity of -7 is reported as 0. In the last case the sum would overflow, so the
    // reported need stops at the maximum, and the call still fails although both figures are then
    // equal.
    const Case cases[] = {
        {100, 100 + margin, std::nullopt},
        // The error states the figures it compares: what is needed with the margin, and what is available.
        {100, 100 + margin - 1, ArchiveError::insufficientDiskSpace(100 + margin, 33'554'531)},
        {5, -7, ArchiveError::insufficientDiskSpace(5 + margin, 0)},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
         ArchiveError::insufficientDiskSpace(std::numeric_limits<std::int64_t>::max(),
                                             std::numeric_limits<std::int64_t>::max())},
    };
    for (const auto &c : cases) {
        const auto provider = [&](const Url &) { return c.available; };
        try {
            DiskSpace::ensure(c.required, destination, provider);
            // Reached only when ensure returns normally, so it fails for a case that expected an
            // error.
            EXPECT_FALSE(c.expected) << c.required << " of " << c.available;
        } catch (const ArchiveError &error) {
            EXPECT_EQ(std::optional(error), c.expected) << c.required << " of " << c.available;
        }
    }
}

// The file system names no figures when it fills up: the job tells its own, what it had written and still needed
// with the margin, against what was free when it stopped, however much others took meanwhile.
TEST(DiskSpaceTests, ADestinationThatFillsUpTellsTheJobsOwnFigures) {
    constexpr std::int64_t mebibyte = 1024 * 1024;
    std::int64_t free = 100 * mebibyte;
    const auto room = DiskSpace::ensure(10 * mebibyte, Url::fileUrl("/somewhere"), [&](const Url &) { return free; });
    // The lambda holds a reference to this variable, so the 12 expected below can appear only if
    // the capacity is read again after ensure has returned.
    free = 12;
    const auto filled = std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category(), "write"));

    // The larger of the bytes written and the 10 MiB first asked for counts. With the 32 MiB
    // margin, 0 and 4 MiB written both give 42 MiB, while 30 MiB written gives 62 MiB.
    for (const std::int64_t written : {std::int64_t{0}, 4 * mebibyte, 30 * mebibyte}) {
        SCOPED_TRACE(written);
        EXPECT_EQ(asArchiveError(filled, "/somewhere", room, written),
                  ArchiveError::insufficientDiskSpace(std::max(written, 10 * mebibyte) + DiskSpace::safetyMargin, 12));
    }
    // Without the room value there is no job to take figures from, so both are zero.
    EXPECT_EQ(asArchiveError(filled, "/somewhere"), ArchiveError::insufficientDiskSpace(0, 0));
}

TEST(DiskSpaceTests, UnreadableCapacityIsClassifiedWithTheDestination) {
    const Url destination = Url::fileUrl("/media/stick/out");
    // The thrown error carries no path, so the one expected below has to come from the
    // destination. The return type is spelled out because a body that only throws would deduce
    // void.
    const auto refusing = [](const Url &) -> std::int64_t { throw std::system_error(EACCES, std::generic_category()); };
    try {
        DiskSpace::ensure(1, destination, refusing);
        FAIL() << "expected permissionDenied";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error, ArchiveError::permissionDenied("/media/stick/out"));
    }
}

TEST(DiskSpaceTests, MeasuresTheNearestExistingAncestorOfADestinationNotYetMade) {
    ScratchFolder scratch;
    const Url missing = Url::fileUrl((scratch / "a" / "b" / "c").string(), true);
    // None of a, b and c exists, so the search climbs three levels. equivalent compares the
    // folders themselves, so a different spelling of the same path still passes.
    EXPECT_TRUE(fs::equivalent(DiskSpace::existingAncestor(missing).path(), scratch.path()));
    EXPECT_GT(DiskSpace::available(missing), 0);
}

} // namespace
} // namespace kestro
