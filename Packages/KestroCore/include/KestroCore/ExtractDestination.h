#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "KestroSupport/Url.h"

namespace kestro {

// Where an extraction goes; the folder itself is computed by the extract planner.
struct ExtractDestination {
    // Into the folder that holds the archive.
    struct Here {
        bool operator==(const Here &) const = default;
    };
    // Into a new folder named after the archive, next to it.
    struct NamedFolder {
        // The free name that a request settled on when the archive's own was taken ("Photos (1)"); kept for the
        // request only, never written.
        std::optional<std::string> name = std::nullopt;
        bool operator==(const NamedFolder &) const = default;
    };
    // Into the given folder.
    struct Custom {
        Url folder;
        bool operator==(const Custom &) const = default;
    };

    std::variant<Here, NamedFolder, Custom> value;

    static ExtractDestination here() { return {Here{}}; }
    static ExtractDestination namedFolder() { return {NamedFolder{}}; }
    static ExtractDestination custom(Url folder) { return {Custom{std::move(folder)}}; }

    bool operator==(const ExtractDestination &) const = default;
};

// Keyed form: {"here": {}}, {"namedFolder": {}} or {"custom": {"_0": "file:///..."}}. Reading ignores members that
// name no case and fails unless exactly one member names a case.
void to_json(nlohmann::json &value, const ExtractDestination &destination);
void from_json(const nlohmann::json &value, ExtractDestination &destination);

} // namespace kestro

template <> struct std::hash<kestro::ExtractDestination> {
    std::size_t operator()(const kestro::ExtractDestination &destination) const noexcept {
        const auto *custom = std::get_if<kestro::ExtractDestination::Custom>(&destination.value);
        const std::size_t folderHash = custom ? std::hash<kestro::Url>{}(custom->folder) : 0;
        return folderHash * 31 + destination.value.index();
    }
};
