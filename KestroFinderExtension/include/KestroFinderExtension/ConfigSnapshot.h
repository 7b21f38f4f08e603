#pragma once

#include "KestroCore/FinderMenuConfig.h"

namespace kestro {

// The menu configuration in force in the extension.
struct ConfigSnapshot {
    FinderMenuConfig config;
    // The built-in defaults stand in because the file was missing, undecodable or written by a newer program.
    bool isFallback = true;

    bool operator==(const ConfigSnapshot &) const = default;
};

} // namespace kestro
