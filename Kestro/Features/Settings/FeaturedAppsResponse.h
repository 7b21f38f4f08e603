#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Features/Settings/FeaturedApp.h"

namespace kestro {

// The maker's list document: {"ok": true, "apps": [...]}. A bad element drops only itself.
struct FeaturedAppsResponse {
    bool ok = false;
    std::vector<FeaturedApp> apps;

    // Nothing when the body is not strict JSON with an object at the top.
    static std::optional<FeaturedAppsResponse> decode(std::string_view body);
};

} // namespace kestro
