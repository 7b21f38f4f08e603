#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestro {

// The user's home folder: an absolute $HOME, else the password database's entry; none when neither is known.
std::optional<std::filesystem::path> homeFolder();

// The file-system operations and per-user locations that the container and the JSON files rely on. Every operation
// does the real work; tests derive from it and override one operation to inject a refusal or a scratch location.
// Folders this class creates are private to the user (mode 0700).
class FileSystem {
public:
    enum class ItemKind { none, folder, other };

    virtual ~FileSystem() = default;

    // The process-wide instance used in production.
    static FileSystem &standard();

    // `${XDG_DATA_HOME:-~/.local/share}`; none when neither the variable nor a home folder is known.
    virtual std::optional<std::filesystem::path> userDataFolder() const;
    // A folder that only this user can reach, made with `mkdtemp` on first use and kept for the process; none when
    // the temporary folder refuses it.
    virtual std::optional<std::filesystem::path> privateTemporaryFolder() const;

    // What stands at the path, following symbolic links: a link to a folder is a folder, a dangling link is none.
    virtual ItemKind kind(const std::filesystem::path &path) const;
    // Whether the name is taken: `kind` finds an item, or a link stands there, a dangling one too.
    bool isTaken(const std::filesystem::path &path) const;
    // Creates the folder and its missing parents; an existing folder is fine.
    virtual std::error_code createFolders(const std::filesystem::path &path) const;
    virtual bool isWritable(const std::filesystem::path &path) const;
    // Why the user cannot open the file for reading, if they cannot; opening it never waits on a FIFO or a device.
    virtual std::error_code readAccess(const std::filesystem::path &path) const;
    // Reads a regular file whole. Never follows a symbolic link (ELOOP) and never waits on a FIFO or a device:
    // a folder fails with EISDIR, any other item that is not a regular file with EINVAL.
    virtual std::error_code readFile(const std::filesystem::path &path, std::string &contents) const;
    // Writes a temporary file next to the target, flushes it to disk and renames it over the target, so that a
    // reader sees the old or the new contents and never a part.
    virtual std::error_code replaceAtomically(const std::filesystem::path &path, std::string_view contents) const;
    // Renames without ever replacing what stands at the target; fails with EEXIST instead.
    virtual std::error_code renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to) const;
    // Gives the item at `from` (a link itself, never what it points to) a second name `to`; fails with EEXIST when
    // the name is taken.
    virtual std::error_code hardLink(const std::filesystem::path &from, const std::filesystem::path &to) const;
};

} // namespace kestro
