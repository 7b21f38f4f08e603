#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <span>
#include <string>
#include <vector>

namespace kestro {

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    ~FileDescriptor();

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Creates extracted items below a staging folder and nowhere else. Every parent is opened component by component
// relative to the staging folder with O_NOFOLLOW, so a link planted by an earlier entry ("s -> .", "up -> ..", a link
// to another folder of the user) is refused instead of followed. Components must be plain names (no "", ".", ".."
// or "/") and at most `PathSafety::maximumDepth` deep; anything else is refused as well. Errors are thrown as `std::system_error` naming the entry's path.
class StagingTree {
public:
    using Components = std::vector<std::string>;

    // A regular file being written under a hidden temporary name beside its target. Only `commit` gives it its
    // real name; destroyed uncommitted, it removes itself, so a failed entry leaves no partial file behind.
    class PendingFile {
    public:
        PendingFile(PendingFile &&) noexcept = default;
        ~PendingFile();

        void write(std::span<const std::byte> block);
        // Sets the modification date when given and renames the file to its target.
        void commit(std::optional<std::chrono::system_clock::time_point> modifiedAt);

    private:
        friend class StagingTree;
        PendingFile(StagingTree &tree, Components components, FileDescriptor folder, std::string temporaryName,
                    FileDescriptor file);

        StagingTree *tree_;
        Components components_;
        FileDescriptor folder_;
        std::string temporaryName_;
        FileDescriptor file_;
        bool committed_ = false;
    };

    explicit StagingTree(const std::filesystem::path &root);

    // Creates the folder and its missing parents.
    void createFolder(const Components &components);
    // Creates a symbolic link holding `target` unchanged; the target is never resolved here.
    void createSymlink(const Components &components, const std::string &target);
    // Starts a regular file. Its permissions are `mode` (the owner's write bit added) limited by the umask, or the
    // usual 0666 limited by the umask when `mode` is 0.
    PendingFile createFile(const Components &components, std::uint16_t mode);
    // Copies a regular file that this tree wrote to a new place. Returns false, creating nothing, for anything
    // else: a hard link may only duplicate what this extraction produced.
    bool copyWrittenFile(const Components &source, const Components &target);

private:
    FileDescriptor openFolder(const Components &components, std::size_t count, bool create) const;
    std::string display(const Components &components) const;

    std::filesystem::path root_;
    FileDescriptor rootFolder_;
    std::set<Components> written_;
};

} // namespace kestro
