/*
 * Writes the items of an extraction below one root, going from folder to folder by descriptor and
 * never through a link. openFolder is the way down for nearly everything and keeps the last folder
 * open for the next entry. A file is written under a temporary name through PendingFile and
 * renamed into place by commit, or kept under that name and later taken over by adoptFile. Links
 * are listed as they are made, so that removeEscapingLinks can judge them once the others stand.
 * Where a StagedItems record is given, each placed item is entered in it.
 */
#include "StagingTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "KestroCore/PathSafety.h"
#include "KestroSupport/Uuid.h"
#include "LinkResolution.h"
#include "PlacedFileMetadata.h"
#include "StagedItems.h"

namespace kestro {

namespace {

constexpr std::size_t copyBlockSize = 1024 * 1024;
// O_NOFOLLOW covers only the last component of a path, which is why folders are opened one name at
// a time.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(const std::string &path, int error = errno) {
    throw std::system_error(error, std::generic_category(), path);
}

// A later file of an empty folder's name replaces the folder, as a later file replaces a file; a folder that holds
// anything stands, and the rename's error is kept.
bool replacedEmptyFolder(int parent, const std::string &temporaryName, const char *name) {
    // Reads errno as the failed rename left it, so it must be called directly after that rename.
    if (errno != EISDIR) {
        return false;
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) {
        errno = EISDIR;
        return false;
    }
    return ::renameat(parent, temporaryName.c_str(), parent, name) == 0;
}

// A slash would let one component reach through several folders, and a null byte would cut the
// name short at the system call: "a", null, "b" would open a.
bool isPlainName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

// The random part of the default prefix keeps the temporary names of two trees in one staging
// folder apart. The record may be null; it is not owned and must outlive the writing.
StagingTree::StagingTree(const std::filesystem::path &root, const std::optional<std::string> &temporaryPrefix,
                         StagedItems *record)
    : root_(root), rootFolder_(std::make_shared<const UniqueFd>(::open(root.c_str(), folderFlags))), record_(record),
      temporaryPrefix_(temporaryPrefix.value_or(std::string(temporaryNamePrefix) + Uuid::random().text() + "-")) {
    if (!rootFolder_->isOpen()) {
        fail(root.string());
    }
}

std::string StagingTree::display(const Components &components) const {
    std::filesystem::path path = root_;
    for (const auto &component : components) {
        path /= component;
    }
    return path.string();
}

// Opens the folder made of the first count components, creating missing ones if asked. All
// components are checked, even those beyond count, so callers can use the last one as a name
// afterwards. An empty path is refused first, which is what makes size() - 1 in the callers
// harmless.
StagingTree::SharedFolder StagingTree::openFolder(const Components &components, std::size_t count, bool create) const {
    if (components.empty() || components.size() > PathSafety::maximumDepth ||
        !std::all_of(components.begin(), components.end(), isPlainName)) {
        fail(display(components), EINVAL);
    }
    std::size_t start = 0;
    SharedFolder from = rootFolder_;
    // Starts from the cached folder when its path leads to the wanted one. With a/b cached and
    // count 3 for a/b/c/d, only c is opened; with a/x cached the walk starts at the root.
    if (lastFolder_ && lastFolderPath_.size() <= count &&
        std::equal(lastFolderPath_.begin(), lastFolderPath_.end(), components.begin())) {
        start = lastFolderPath_.size();
        from = lastFolder_;
    }
    if (start == count) {
        return from;
    }
    UniqueFd current;
    for (std::size_t index = start; index < count; ++index) {
        const int parent = index == start ? from->get() : current.get();
        const char *name = components[index].c_str();
        // A name that exists is no error yet: the open that follows decides whether it is a
        // folder.
        if (create && ::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
            fail(display(components));
        }
        UniqueFd next(::openat(parent, name, folderFlags));
        if (!next.isOpen()) {
            const int error = errno;
            // A link where a folder is needed fails as "not a directory", like a plain file; it is told apart, as
            // it is what an archive plants to lead a later entry out.
            struct stat status {};
            const bool isLink = error == ENOTDIR && ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(status.st_mode);
            fail(display(components), isLink ? ELOOP : error);
        }
        current = std::move(next);
    }
    // The cache changes only after the whole walk has succeeded. Holders of the earlier folder
    // keep it open through their own shared pointer.
    lastFolder_ = std::make_shared<const UniqueFd>(std::move(current));
    lastFolderPath_.assign(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(count));
    return lastFolder_;
}

void StagingTree::createFolder(const Components &components) {
    // A later folder of a file's name replaces the file, as a later file does; a link there is never replaced.
    const int parent = openFolder(components, components.size() - 1, true)->get();
    struct stat status {};
    // The file has to go before the folder is opened: mkdirat would find the name taken and the
    // open would fail on a plain file.
    if (::fstatat(parent, components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
        if (::unlinkat(parent, components.back().c_str(), 0) != 0) {
            fail(display(components));
        }
        // copyWrittenFile must no longer take this name for a file of this tree.
        written_.erase(components);
    }
    openFolder(components, components.size(), true);
    if (record_ != nullptr) {
        record_->recordFolder(components);
    }
}

// Takes over a folder that already stands; a missing one is an error, as nothing is created here.
void StagingTree::adoptFolder(const Components &components) {
    const SharedFolder folder = openFolder(components, components.size(), false);
    // fchmod does not apply the umask, so it is taken off by hand: with 022, 0777 becomes 0755.
    // Whatever mode the folder had before is replaced.
    if (::fchmod(folder->get(), 0777 & ~umask()) != 0) {
        fail(display(components));
    }
    if (record_ != nullptr) {
        record_->recordFolder(components);
    }
}

bool StagingTree::linkStaysInside(const Components &components, const std::string &target) const {
    return linkresolution::staysInside(rootFolder_->get(), components, target);
}

void StagingTree::createSymlink(const Components &components, const std::string &target) {
    const SharedFolder parent = openFolder(components, components.size() - 1, true);
    const char *name = components.back().c_str();
    bool replaced = false;
    // The direct call serves the usual case of a free name; only a taken one needs the second way.
    if (::symlinkat(target.c_str(), parent->get(), name) != 0) {
        if (errno != EEXIST) {
            fail(display(components));
        }
        // A later entry of the same name replaces the earlier one, as a later file does: the link is made aside
        // and renamed over it, which never replaces a folder.
        const std::string temporaryName = temporaryPrefix_ + std::to_string(++temporaryCount_);
        if (::symlinkat(target.c_str(), parent->get(), temporaryName.c_str()) != 0) {
            fail(display(components));
        }
        if (::renameat(parent->get(), temporaryName.c_str(), parent->get(), name) != 0) {
            // Kept aside because the unlink that follows can overwrite errno.
            const int error = errno;
            ::unlinkat(parent->get(), temporaryName.c_str(), 0);
            fail(display(components), error);
        }
        written_.erase(components);
        replaced = true;
    }
    // A free name is appended without a search, which would cost more with every link. A replaced
    // name may already be listed from an earlier link and is looked for first, so that it stands
    // there once.
    if (!replaced || std::ranges::find(links_, components) == links_.end()) {
        links_.push_back(components);
    }
    if (record_ != nullptr) {
        record_->recordLink(components);
    }
}

std::vector<StagingTree::Components> StagingTree::removeEscapingLinks() {
    return linkresolution::removeEscapingLinks(rootFolder_->get(), links_);
}

// Makes the file under a temporary name beside its final place, so the later rename stays in one
// folder. The parents are recorded before the file is opened, as they stand even if that fails.
// O_EXCL refuses a name already taken, and the counter gives each file of this tree a new one.
StagingTree::PendingFile StagingTree::createFile(const Components &components, std::uint16_t mode) {
    SharedFolder parent = openFolder(components, components.size() - 1, true);
    if (record_ != nullptr) {
        record_->recordParentsOf(components);
    }
    const mode_t permissions = placedfile::permissions(mode);
    std::string temporaryName = temporaryPrefix_ + std::to_string(++temporaryCount_);
    UniqueFd file(::openat(parent->get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           permissions));
    if (file.get() < 0) {
        fail(display(components));
    }
    return PendingFile(*this, components, std::move(parent), std::move(temporaryName), std::move(file));
}

// Gives a file already written under a temporary name its mode, final name and date. Its folder
// must already exist, and the name must begin with the general temporary prefix, so no finished
// item can be taken over by mistake.
void StagingTree::adoptFile(const Components &components, const std::string &temporaryName, const Adopted &adopted) {
    const int parent = heldParentFolder(components);
    if (!isPlainName(temporaryName) || !temporaryName.starts_with(temporaryNamePrefix)) {
        fail(display(components), EINVAL);
    }
    // Opened without following a link and without waiting on a pipe; what the writer left decides nothing: the
    // permissions and date are set here.
    const UniqueFd file(::openat(parent, temporaryName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fail(display(components), EINVAL);
    }
    int error = EINVAL;
    // A second name would make the file another's too, outside the staging folder perhaps, whose mode the engine
    // must not change.
    if (status.st_size == adopted.size && status.st_nlink == 1) {
        error = 0;
        // The status is read again after the mode is set, as the record must hold the final
        // permissions. The rename comes last, so a file appears under its final name only with its
        // mode in place.
        if (::fchmod(file.get(), placedfile::permissions(adopted.mode) & ~umask()) != 0 ||
            ::fstat(file.get(), &status) != 0 ||
            ::renameat(parent, temporaryName.c_str(), parent, components.back().c_str()) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        ::unlinkat(parent, temporaryName.c_str(), 0);
        fail(display(components), error);
    }
    placedfile::setModified(file.get(), adopted.modifiedAt);
    written_.insert(components);
    if (record_ != nullptr) {
        record_->recordFile(components, status);
    }
}

// Asked for once and then remembered, so a later change of the process umask has no effect on this
// tree.
mode_t StagingTree::umask() const {
    if (!umask_) {
        umask_ = placedfile::currentUmask();
    }
    return *umask_;
}

// The number is borrowed: rootFolder_ or the cache holds the descriptor, so it is good only until
// openFolder moves on. An empty path passes 0 and is refused there.
int StagingTree::heldParentFolder(const Components &components) const {
    return openFolder(components, components.empty() ? 0 : components.size() - 1, false)->get();
}

// Makes its best effort: a file that cannot be removed is passed over, and the walk ends quietly
// at the first folder it cannot read. Only regular files go, so a folder or link with such a name
// stays.
void StagingTree::removeTemporaryFiles(std::string_view prefix) const {
    std::error_code error;
    // Links are not followed: the walk stays below the root.
    for (auto item = std::filesystem::recursive_directory_iterator(root_, error);
         !error && item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
        std::error_code ignored;
        if (item->path().filename().string().starts_with(prefix) &&
            item->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
            std::filesystem::remove(item->path(), ignored);
        }
    }
}

// Returns false, touching nothing, for a source this tree did not place as a file or has since
// replaced by a link or folder. Once the name is known, failing to open it is an error and throws.
bool StagingTree::copyWrittenFile(const Components &source, const Components &target) {
    if (!written_.contains(source)) {
        return false;
    }
    const SharedFolder sourceFolder = openFolder(source, source.size() - 1, false);
    const UniqueFd input(::openat(sourceFolder->get(), source.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (input.get() < 0 || ::fstat(input.get(), &status) != 0) {
        fail(display(source));
    }
    copyFile(input, status, source, target);
    return true;
}

// For a source that written_ need not know: the open file itself must prove to be regular and to
// have a single name. If not, false comes back before the target is created. O_NONBLOCK keeps the
// open from waiting on a pipe.
bool StagingTree::copyHeldFile(const Components &source, const Components &target) {
    const SharedFolder sourceFolder = openFolder(source, source.size() - 1, false);
    const UniqueFd input(
        ::openat(sourceFolder->get(), source.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (input.get() < 0 || ::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        return false;
    }
    copyFile(input, status, source, target);
    return true;
}

// Goes through createFile and commit like any other file, so the target is recorded too. If
// reading or writing throws, the destructor of the pending copy removes its temporary file. Only
// the nine permission bits are carried over.
void StagingTree::copyFile(const UniqueFd &input, const struct stat &status, const Components &source,
                           const Components &target) {
    PendingFile copy = createFile(target, static_cast<std::uint16_t>(status.st_mode & 0777));
    std::vector<std::byte> block(copyBlockSize);
    for (;;) {
        const ssize_t count = ::read(input.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail(display(source));
        }
        if (count == 0) {
            break;
        }
        copy.write({block.data(), static_cast<std::size_t>(count)});
    }
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    copy.commit(modified);
}

// Shares the parent folder instead of borrowing its number, since other entries can move the
// tree's cache on while this file is being written.
StagingTree::PendingFile::PendingFile(StagingTree &tree, Components components, SharedFolder folder,
                                      std::string temporaryName, UniqueFd file)
    : tree_(&tree), components_(std::move(components)), folder_(std::move(folder)),
      temporaryName_(std::move(temporaryName)), file_(std::move(file)) {}

StagingTree::PendingFile::~PendingFile() {
    // A file neither committed nor kept leaves nothing behind. Without a folder there is nothing
    // to remove.
    if (!committed_ && folder_) {
        ::unlinkat(folder_->get(), temporaryName_.c_str(), 0);
    }
}

void StagingTree::PendingFile::write(std::span<const std::byte> block) {
    // One call may take only part of the block, so the rest is offered again until it is empty. An
    // empty block writes nothing and leaves endsInHole_ as it was.
    while (!block.empty()) {
        const ssize_t count = ::write(file_.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail(tree_->display(components_));
        }
        block = block.subspan(static_cast<std::size_t>(count));
        endsInHole_ = false;
    }
}

// Only moves the offset; the file does not grow until something is written behind the gap. The
// bytes between then read as zeros without being stored one by one.
void StagingTree::PendingFile::skipHole(std::int64_t length) {
    if (length < 0) {
        fail(tree_->display(components_), EINVAL);
    }
    if (::lseek(file_.get(), static_cast<off_t>(length), SEEK_CUR) < 0) {
        // The seek past the largest file that the file system holds is refused as an invalid offset.
        fail(tree_->display(components_), errno == EINVAL ? EFBIG : errno);
    }
    // A hole of length 0 does not end an earlier one that is still open.
    endsInHole_ = endsInHole_ || length > 0;
}

// The file is finished and closed before the rename, so the final name never shows a half-written
// one. committed_ is set only after the rename, so that a failure leaves the temporary file to the
// destructor.
void StagingTree::PendingFile::commit(std::optional<std::chrono::system_clock::time_point> modifiedAt) {
    const struct stat status = finishWriting(modifiedAt);
    const char *name = components_.back().c_str();
    if (::renameat(folder_->get(), temporaryName_.c_str(), folder_->get(), name) != 0 &&
        !replacedEmptyFolder(folder_->get(), temporaryName_, name)) {
        fail(tree_->display(components_));
    }
    committed_ = true;
    tree_->written_.insert(components_);
    if (tree_->record_ != nullptr) {
        tree_->record_->recordFile(components_, status);
    }
}

// Leaves the file under its temporary name, complete but without a date or a record, in the state
// that adoptFile takes up. Setting committed_ stops the destructor from removing it.
void StagingTree::PendingFile::keep() {
    finishWriting(std::nullopt);
    file_ = UniqueFd();
    committed_ = true;
}

struct stat StagingTree::PendingFile::finishWriting(std::optional<std::chrono::system_clock::time_point> modifiedAt) {
    // A file that ends in a hole gets its size from its last byte, written as the zero it is: truncating is a
    // right that the confined worker does not have.
    if (endsInHole_) {
        // After 4 bytes and a hole of 8 the offset is 12 but the size still 4. Stepping back to 11
        // and writing one byte makes the size 12.
        if (::lseek(file_.get(), -1, SEEK_CUR) < 0) {
            fail(tree_->display(components_));
        }
        constexpr std::byte zero{0};
        write(std::span<const std::byte>(&zero, 1));
    }
    // Comes after the last write, which would set the date to the present again.
    placedfile::setModified(file_.get(), modifiedAt);
    // The file as it finally stands, its last byte written: what the tree records of it.
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0) {
        fail(tree_->display(components_));
    }
    file_ = UniqueFd();
    return status;
}

} // namespace kestro
