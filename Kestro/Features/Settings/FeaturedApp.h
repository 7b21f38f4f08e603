#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <QUrl>

namespace kestro {

// One application of the maker's list. Only "slug" and "name_zh" are required; every other field falls back
// leniently, the English ones to their Chinese twins.
struct FeaturedApp {
    std::string slug;
    std::string nameZh;
    std::string nameEn;
    std::string introZh;
    std::string introEn;
    std::string icon;
    std::string homepageZh;
    std::string homepageEn;
    std::int64_t stars = 5;
    std::string bundleId;
    std::string downloadURLString;
    std::string badgeZh;
    std::string badgeEn;

    bool operator==(const FeaturedApp &) const = default;

    // Nothing when the element is not an object or lacks a string "slug" or "name_zh".
    static std::optional<FeaturedApp> fromJson(const nlohmann::json &element);

    // True when the program's first preferred localisation begins with "zh".
    static bool prefersChinese();
    static bool prefersChinese(const std::string &firstLocalization);

    // An http or https URL (scheme in any case); nothing for any other string.
    static std::optional<QUrl> webURL(const std::string &text);
    std::optional<QUrl> iconURL() const { return webURL(icon); }

    const std::string &name(bool chinese) const { return chinese ? nameZh : nameEn; }
    const std::string &intro(bool chinese) const { return chinese ? introZh : introEn; }
    const std::string &homepage(bool chinese) const { return chinese ? homepageZh : homepageEn; }
    const std::string &badge(bool chinese) const { return chinese ? badgeZh : badgeEn; }
};

} // namespace kestro
