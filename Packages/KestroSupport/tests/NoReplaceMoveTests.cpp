/*
 * Runs moveNoReplace against simulated file systems that refuse the no-replace rename and, in one
 * case, hard links too. Every refusal is combined with a file, a folder and a symbolic link, and
 * with a free and a taken destination, which makes 18 runs. The fallbacks must keep both promises
 * of the direct way: the item arrives unchanged, or the destination stays as it was and the source
 * remains.
 */
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "KestroSupport/NoReplaceMove.h"
#include "KestroTesting/RefusingMoves.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::RefusingMoves;
using testing::ScratchFolder;

TEST(NoReplaceMoveTests, WithoutTheNoReplaceFlagOrHardLinksItemsStillMoveAndNeverReplace) {
    enum class Kind { file, folder, link };
    struct Refusal {
        const char *name;
        std::errc rename;
        // Empty when hard links work and just the rename is refused.
        std::optional<std::errc> link;
    };
    const Refusal refusals[] = {
        {"NFS", std::errc::invalid_argument, std::nullopt},
        {"FUSE without the flag", std::errc::function_not_supported, std::nullopt},
        {"FUSE without links", std::errc::invalid_argument, std::errc::operation_not_permitted}};
    for (const auto &refusal : refusals) {
        for (const auto kind : {Kind::file, Kind::folder, Kind::link}) {
            for (const bool taken : {false, true}) {
                SCOPED_TRACE(std::string(refusal.name) + " kind " + std::to_string(static_cast<int>(kind)) +
                             (taken ? " taken" : " free"));
                // A new folder for each combination, so that nothing from an earlier move is in
                // the way.
                ScratchFolder scratch;
                const fs::path from = scratch / "from";
                const fs::path to = scratch / "to";
                switch (kind) {
                case Kind::file:
                    scratch.write("from", "new");
                    // Unusual permissions and a fixed time would give away a fallback that makes a
                    // new file and forgets to carry them over.
                    fs::permissions(from, fs::perms::owner_read | fs::perms::group_read);
                    fs::last_write_time(from, fs::file_time_type(std::chrono::hours(24 * 365 * 40)));
                    break;
                case Kind::folder:
                    scratch.write("from/inside", "new");
                    break;
                case Kind::link:
                    // The target doesn't exist on purpose: code that follows the link would find
                    // nothing to move.
                    fs::create_symlink("nowhere", from);
                    break;
                }
                if (taken) {
                    // The obstacle is a regular file for all three kinds, so a folder too meets
                    // something other than a folder.
                    scratch.write("to", "theirs");
                }

                const auto error = moveNoReplace(from, to, RefusingMoves(refusal.rename, refusal.link));

                if (taken) {
                    EXPECT_EQ(error, std::errc::file_exists);
                    EXPECT_EQ(readFile(to), "theirs");
                    // symlink_status looks at the link itself; a plain exists() would follow it to
                    // "nowhere" and report the source as gone.
                    EXPECT_TRUE(fs::exists(fs::symlink_status(from)));
                    // The checks below describe a move that took place.
                    continue;
                }
                EXPECT_FALSE(error) << error.message();
                EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
                switch (kind) {
                case Kind::file:
                    EXPECT_EQ(readFile(to), "new");
                    EXPECT_EQ(testing::permissions(to), fs::perms::owner_read | fs::perms::group_read);
                    EXPECT_EQ(fs::last_write_time(to), fs::file_time_type(std::chrono::hours(24 * 365 * 40)));
                    break;
                case Kind::folder:
                    EXPECT_EQ(readFile(to / "inside"), "new");
                    break;
                case Kind::link:
                    EXPECT_EQ(fs::read_symlink(to), "nowhere");
                    break;
                }
            }
        }
    }
}

} // namespace
} // namespace kestro
