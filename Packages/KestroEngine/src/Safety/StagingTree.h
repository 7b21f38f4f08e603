#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KestroSupport/UniqueFd.h"

namespace kestro {

class StagedItems;

// Creates extracted items below a staging folder and nowhere else. Every parent is opened component by component
// relative to the staging folder with O_NOFOLLOW, so a link planted by an earlier entry ("s -> .", "up -> ..", a link
// to another folder of the user) is refused instead of followed. Components must be plain names (no "", ".", ".."
// or "/") and at most `PathSafety::maximumDepth` deep; anything else is refused as well. Errors are thrown as
// `std::system_error` naming the entry's path; a link standing where a folder is needed gives ELOOP, any other item
// there ENOTDIR.
class StagingTree {
public:
    using Components = std::vector<std::string>;
    // A folder's descriptor, shared by the tree's walks and the files written in it.
    using SharedFolder = std::shared_ptr<const UniqueFd>;

    // How every temporary name begins.
    static constexpr std::string_view temporaryNamePrefix = ".kestro-part-";

    // A regular file being written under a hidden temporary name beside its target. Only `commit` gives it its
    // real name; destroyed uncommitted, it removes itself, so a failed entry leaves no partial file behind.
    class PendingFile {
    public:
        PendingFile(PendingFile &&) noexcept = default;
        ~PendingFile();

        void write(std::span<const std::byte> block);
        // Leaves `length` zero bytes unwritten: a hole that takes no room where the file system keeps holes.
        void skipHole(std::int64_t length);
        // Sets the modification date when given and renames the file to its target.
        void commit(std::optional<std::chrono::system_clock::time_point> modifiedAt);
        // Closes the file, leaving it under its temporary name for another tree over the same folder to adopt, which
        // sets its permissions and date.
        void keep();
        const std::string &temporaryName() const { return temporaryName_; }

    private:
        friend class StagingTree;
        PendingFile(StagingTree &tree, Components components, SharedFolder folder, std::string temporaryName,
                    UniqueFd file);
        struct stat finishWriting(std::optional<std::chrono::system_clock::time_point> modifiedAt);

        StagingTree *tree_;
        Components components_;
        SharedFolder folder_;
        std::string temporaryName_;
        UniqueFd file_;
        bool endsInHole_ = false; // the file's size is set when it is finished
        bool committed_ = false;  // renamed, or kept for another tree: no longer removed at the end
    };

    // What a file kept by another writer must be for this tree to adopt it, and the permissions and date it is
    // given then.
    struct Adopted {
        std::int64_t size = 0;
        std::uint16_t mode = 0;
        std::optional<std::chrono::system_clock::time_point> modifiedAt;
    };

    // Temporary names begin with `temporaryPrefix` when given (it must begin with `temporaryNamePrefix`), and with
    // a random prefix of the tree's own otherwise. Every item the tree makes or adopts goes into `record` when given.
    explicit StagingTree(const std::filesystem::path &root,
                         const std::optional<std::string> &temporaryPrefix = std::nullopt,
                         StagedItems *record = nullptr);

    const std::string &temporaryPrefix() const { return temporaryPrefix_; }

    // Creates the folder and its missing parents.
    void createFolder(const Components &components);
    // Takes a folder that another writer made as the tree's own, giving it the permissions `createFolder` gives.
    // Anything but a folder reached without a link is refused.
    void adoptFolder(const Components &components);
    // Whether a link at `components` holding `target` would lead to a place inside the tree as it stands now,
    // followed through the links already created there.
    bool linkStaysInside(const Components &components, const std::string &target) const;
    // Creates a symbolic link holding `target` unchanged; the target is never resolved here. A file or link of the
    // same name is replaced.
    void createSymlink(const Components &components, const std::string &target);
    // Removes the links this tree created that lead outside it now that every entry is in place: a link created
    // later can redirect one created earlier ("b -> a/.." before "a -> ."). Returns the removed links.
    std::vector<Components> removeEscapingLinks();
    // The links this tree created, in the order it created them.
    const std::vector<Components> &links() const { return links_; }
    // Starts a regular file. Its permissions are `mode` (the owner's write bit added) limited by the umask, or the
    // usual 0666 limited by the umask when `mode` is 0.
    PendingFile createFile(const Components &components, std::uint16_t mode);
    // Gives a file that another writer kept under `temporaryName` beside its target (see `PendingFile::keep`) the
    // target's name, as `PendingFile::commit` does, with the permissions `createFile` gives `adopted.mode` and its
    // date. Anything but a regular file of `adopted.size` bytes and a single name, under a temporary name, is refused
    // (EINVAL); a temporary file that cannot be adopted is removed.
    void adoptFile(const Components &components, const std::string &temporaryName, const Adopted &adopted);
    // Removes every regular file below the root whose name begins with `prefix`, a temporary prefix of this or
    // another tree: what a writer that was ended left behind. Never throws.
    void removeTemporaryFiles(std::string_view prefix) const;
    // Copies a regular file that this tree wrote to a new place. Returns false, creating nothing, for anything
    // else: a hard link may only duplicate what this extraction produced.
    bool copyWrittenFile(const Components &source, const Components &target);
    // Copies a regular file of one name that another writer of this extraction left at `source`, already held to
    // what the archive lists there, to a new place. Returns false, creating nothing, for anything else.
    bool copyHeldFile(const Components &source, const Components &target);
    // Whether the regular file at `components` is one that this tree wrote.
    bool wasWritten(const Components &components) const { return written_.contains(components); }

private:
    // The folder of the first `count` components. The walk starts at the folder reached last when it leads there,
    // and the tree holds what it reaches: entries of one folder mostly come together, so most need no walk.
    SharedFolder openFolder(const Components &components, std::size_t count, bool create) const;
    // The folder that holds the item at `components`, walked to as `openFolder` does: valid until the next walk.
    int heldParentFolder(const Components &components) const;
    std::string display(const Components &components) const;
    // Writes a copy of the open file `input` at `target`, with its permissions and date.
    void copyFile(const UniqueFd &input, const struct stat &status, const Components &source,
                  const Components &target);
    mode_t umask() const;

    std::filesystem::path root_;
    SharedFolder rootFolder_;
    // The folder opened last, and its components. No pass removes or renames a folder, so the descriptor still
    // names the folder that a walk without following links reached.
    mutable SharedFolder lastFolder_;
    mutable Components lastFolderPath_;
    StagedItems *record_;
    // Read at the first adoption: an adopted item's permissions are set here, where the umask does not limit them.
    mutable std::optional<mode_t> umask_;
    std::set<Components> written_;
    std::vector<Components> links_;
    // One random prefix per tree keeps temporary names apart from the archive's own names without a random
    // number per file.
    std::string temporaryPrefix_;
    std::uint64_t temporaryCount_ = 0;
};

} // namespace kestro
