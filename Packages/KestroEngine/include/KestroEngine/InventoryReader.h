#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "KestroSupport/Date.h"

namespace kestro {

// The file-system reads of a create job's inventory, none of which follows a final symbolic link. Tests derive
// from it to inject a refusal that a privileged test run would never meet.
class InventoryReader {
public:
    struct Attributes {
        enum class Type { regular, directory, symbolicLink, other };
        Type type = Type::other;
        std::int64_t size = 0;
        Date modifiedAt{};
        // Permission bits, masked to 0o7777.
        std::uint16_t mode = 0;

        bool operator==(const Attributes &) const = default;
    };

    struct WalkItem {
        std::filesystem::path path;
        // Below the walked folder, components joined by "/".
        std::string relativePath;
        // None when the item could not be examined.
        std::optional<Attributes> attributes;
        // Set when a folder's contents could not be read; the folder was reported before as a plain item.
        std::error_code contentsError;
    };

    enum class Visit { descend, skipDescendants, stop };
    using Visitor = std::function<Visit(const WalkItem &)>;

    virtual ~InventoryReader() = default;

    static const InventoryReader &standard();

    virtual std::error_code attributes(const std::filesystem::path &path, Attributes &attributes) const;
    virtual std::error_code linkTarget(const std::filesystem::path &path, std::string &target) const;
    // Every item below `folder`, depth first, a folder before its contents, in the file system's order; links to
    // folders are never entered. Unreadable folders are reported and the walk goes on.
    virtual void walk(const std::filesystem::path &folder, const Visitor &visit) const;
};

} // namespace kestro
