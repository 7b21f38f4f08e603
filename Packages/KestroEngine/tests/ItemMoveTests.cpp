#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KestroTesting/ScratchFolder.h"
#include "PrivateTrash.h"
#include "Safety/ItemMove.h"

namespace kestro {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchFolder;

// A file system that refuses the no-replace rename as NFS (EINVAL) and some FUSE mounts (ENOSYS) do.
class NoFlagFileSystem : public FileSystem {
public:
    explicit NoFlagFileSystem(std::errc refusal) : refusal_(refusal) {}
    std::error_code renameNoReplace(const fs::path &, const fs::path &) const override {
        return std::make_error_code(refusal_);
    }

private:
    std::errc refusal_;
};

TEST(ItemMoveTests, WithoutTheNoReplaceFlagItemsStillMoveAndNeverReplace) {
    enum class Kind { file, folder, link };
    for (const auto refusal : {std::errc::invalid_argument, std::errc::function_not_supported}) {
        for (const auto kind : {Kind::file, Kind::folder, Kind::link}) {
            for (const bool taken : {false, true}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(refusal)) + " kind " +
                             std::to_string(static_cast<int>(kind)) + (taken ? " taken" : " free"));
                ScratchFolder scratch;
                const fs::path from = scratch / "from";
                const fs::path to = scratch / "to";
                switch (kind) {
                case Kind::file:
                    scratch.write("from", "new");
                    break;
                case Kind::folder:
                    scratch.write("from/inside", "new");
                    break;
                case Kind::link:
                    fs::create_symlink("nowhere", from);
                    break;
                }
                if (taken) {
                    scratch.write("to", "theirs");
                }

                const auto error = itemmove::moveNoReplace(from, to, NoFlagFileSystem(refusal));

                if (taken) {
                    EXPECT_EQ(error, std::errc::file_exists);
                    EXPECT_EQ(readFile(to), "theirs");
                    EXPECT_TRUE(fs::exists(fs::symlink_status(from)));
                    continue;
                }
                EXPECT_FALSE(error) << error.message();
                EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
                switch (kind) {
                case Kind::file:
                    EXPECT_EQ(readFile(to), "new");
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

// Fails the move of one item into place.
class FailingMoveFileSystem : public FileSystem {
public:
    explicit FailingMoveFileSystem(fs::path failing) : failing_(std::move(failing)) {}
    std::error_code renameNoReplace(const fs::path &from, const fs::path &to) const override {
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
        const std::vector<fs::path> replaced{out / "set.001", out / "set.002", out / "set.003"};
        const FailingMoveFileSystem fileSystem(failing ? scratch / "staging/set.002" : fs::path());

        if (failing) {
            EXPECT_THROW(itemmove::moveSet(placements, replaced, fileSystem), fs::filesystem_error);
            EXPECT_EQ(namesInFolder(out), (std::vector<std::string>{"set.001", "set.002", "set.003"}));
            EXPECT_EQ(readFile(out / "set.001"), "old set.001");
            EXPECT_EQ(readFile(scratch / "staging/set.001"), "new 1");
            EXPECT_FALSE(fs::exists(trash.files()));
        } else {
            itemmove::moveSet(placements, replaced, fileSystem);
            EXPECT_EQ(namesInFolder(out), (std::vector<std::string>{"set.001", "set.002"}));
            EXPECT_EQ(readFile(out / "set.002"), "new 2");
            EXPECT_EQ(namesInFolder(trash.files()), (std::vector<std::string>{"set.001", "set.002", "set.003"}));
            EXPECT_EQ(readFile(trash.files() / "set.003"), "old set.003");
        }
    }
}

} // namespace
} // namespace kestro
