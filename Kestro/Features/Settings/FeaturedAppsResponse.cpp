/*
 * Parses the list document without exceptions, keeping the usable applications in their order.
 */
#include "Features/Settings/FeaturedAppsResponse.h"

#include <nlohmann/json.hpp>

namespace kestro {

std::optional<FeaturedAppsResponse> FeaturedAppsResponse::decode(std::string_view body) {
    const auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    FeaturedAppsResponse response;
    const auto ok = document.find("ok");
    // Only a JSON true counts: 1, "true" or a missing field leaves this false, and the loader then
    // reports a failure.
    response.ok = ok != document.end() && ok->is_boolean() && ok->get<bool>();
    const auto apps = document.find("apps");
    if (apps != document.end() && apps->is_array()) {
        for (const auto &element : *apps) {
            if (auto app = FeaturedApp::fromJson(element)) {
                response.apps.push_back(std::move(*app));
            }
        }
    }
    return response;
}

} // namespace kestro
