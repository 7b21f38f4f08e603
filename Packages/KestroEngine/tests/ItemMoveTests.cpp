/*
 * Tests that itemmove::moveSet replaces a set of files as a unit. One test body runs twice: once
 * with all moves working and once with a file system that refuses the second move. After each run
 * it compares the output folder and the trash with the expected state, and after the failure also
 * the staging folder.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KestroTesting/PrivateTrash.h"
#include "KestroTesting/ScratchFolder.h"
#include "Safety/ItemMove.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchFolder;

// Fails the move of one item into place.
class FailingMoveFileSystem : public FileSystem {
public:
    // An empty path makes no move fail, because no placement has an empty source.
    explicit FailingMoveFileSystem(fs::path failing) : failing_(std::move(failing)) {}
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
        // The source path alone selects the failure, so moves of other items, including those that
        // undo earlier steps, still reach the real file system.
        if (from == failing_) {
            return std::make_error_code(std::errc::io_error);
        }
        return FileSystem::renameNoReplace(from, to);
    }

private:
    fs::path failing_;
};

std::vector<std::string> namesInFolder(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    // directory_iterator gives no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ItemMoveTests, ASetIsReplacedWholeOrNotAtAll) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the second move fails" : "every move succeeds");
        ScratchFolder scratch;
        const testing::PrivateTrash trash(scratch / "Trash");
        for (const auto *name : {"set.001", "set.002", "set.003"}) {
            scratch.write(fs::path("out") / name, std::string("old ") + name);
        }
        scratch.write("staging/set.001", "new 1");
        scratch.write("staging/set.002", "new 2");
        const fs::path out = scratch / "out";
        const std::vector<itemmove::Placement> placements{{scratch / "staging/set.001", out / "set.001"},
                                                          {scratch / "staging/set.002", out / "set.002"}};
        // The old set has three parts and the new one two. set.003 has no successor and must still
        // leave the folder, or a stale part would remain beside the new set.
        const std::vector<fs::path> replaced{out / "set.001", out / "set.002", out / "set.003"};
        const FailingMoveFileSystem fileSystem(failing ? scratch / "staging/set.002" : fs::path());

        if (failing) {
            // The second placement fails after the first had its turn, so these checks demand a
            // rollback: the old files are back under their names, "new 1" is in staging again and
            // the trash holds nothing.
            EXPECT_THROW(itemmove::moveSet(placements, replaced, fileSystem, {}), fs::filesystem_error);
            EXPECT_EQ(namesInFolder(out), (std::vector<std::string>{"set.001", "set.002", "set.003"}));
            EXPECT_EQ(readFile(out / "set.001"), "old set.001");
            EXPECT_EQ(readFile(scratch / "staging/set.001"), "new 1");
            EXPECT_TRUE(fs::is_empty(trash.files()));
        } else {
            EXPECT_TRUE(itemmove::moveSet(placements, replaced, fileSystem, {}));
            EXPECT_EQ(namesInFolder(out), (std::vector<std::string>{"set.001", "set.002"}));
            EXPECT_EQ(readFile(out / "set.002"), "new 2");
            EXPECT_EQ(namesInFolder(trash.files()), (std::vector<std::string>{"set.001", "set.002", "set.003"}));
            EXPECT_EQ(readFile(trash.files() / "set.003"), "old set.003");
        }
    }
}

} // namespace
} // namespace kestro
