#pragma once

#include <optional>
#include <string>

#include "KestroCore/ConflictPolicy.h"
#include "KestroCore/ExtractDestination.h"
#include "KestroCore/NameEncoding.h"

namespace kestro {

// What the user chose for one extraction.
struct ExtractOptions {
    ExtractDestination destination;
    ConflictPolicy conflictPolicy = ConflictPolicy::ask;
    // Drop the archive's single top-level folder from the entry paths; the planner decides whether it applies.
    bool flattenSingleRoot = false;
    std::optional<std::string> password = std::nullopt;
    // Decode entry names in this encoding instead of the detected one.
    std::optional<NameEncoding> encodingOverride = std::nullopt;

    bool operator==(const ExtractOptions &) const = default;
};

} // namespace kestro
