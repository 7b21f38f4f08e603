#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "KestroEngine/SystemMounts.h"
#include "KestroSupport/FileSystem.h"

namespace kestro {

// The desktop's Trash in the freedesktop layout. An item goes to the Trash of the file system it really lies on (its
// parent folder resolved, so a link such as ~/Downloads -> /data/dl leads to /data): the home Trash on the home
// Trash's own file system, elsewhere the Trash at that file system's top (".Trash/<uid>" where the administrator
// made one, else ".Trash-<uid>"); on a file system of the system's own (a tmpfs such as /tmp), or where no such
// Trash can be made, the home Trash by copying. Each trashed item gets an info file with its original path and the
// time, so the file manager can put it back.
class Trash {
public:
    // Whether the file system with this device is one of the system's own, which gets no Trash at its top.
    using SystemInternalCheck = std::function<bool(dev_t device)>;

    // `homeTrash` is "$XDG_DATA_HOME/Trash"; it is made when first used.
    explicit Trash(std::filesystem::path homeTrash, SystemInternalCheck isSystemInternal = isSystemInternalMount);

    // The Trash that replaced items go to; none until the program installs one, so tools and tests never reach the
    // user's Trash. Without one no replaced item can go to a Trash.
    static void install(std::shared_ptr<const Trash> trash);
    static std::shared_ptr<const Trash> installed();

    // Whether some Trash can take the item now (the folders it needs are made on the way).
    bool canTake(const std::filesystem::path &item) const;

    // Moves `item` into the Trash, recorded as trashed from `originalPath` (the item may stand under another name
    // when it is trashed, as a replaced item set aside does). A name already taken in the Trash, or one too long
    // for its info file, gives way to the next free or a shortened one. Fails when no Trash can take the item.
    std::error_code moveToTrash(const std::filesystem::path &item, const std::filesystem::path &originalPath,
                                const FileSystem &fileSystem = FileSystem::standard()) const;

    const std::filesystem::path &homeTrash() const { return homeTrash_; }

private:
    std::filesystem::path homeTrash_;
    SystemInternalCheck isSystemInternal_;
};

} // namespace kestro
