#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "KestroSupport/Json.h"

namespace kestro {

// The pages of the Settings window, in sidebar order.
enum class SettingsPage { general, extract, compress, performance, vault, finder, permissions, apps, about };

template <> struct EnumNames<SettingsPage> {
    static constexpr std::array<std::pair<SettingsPage, std::string_view>, 9> names{{
        {SettingsPage::general, "general"},
        {SettingsPage::extract, "extract"},
        {SettingsPage::compress, "compress"},
        {SettingsPage::performance, "performance"},
        {SettingsPage::vault, "vault"},
        {SettingsPage::finder, "finder"},
        {SettingsPage::permissions, "permissions"},
        {SettingsPage::apps, "apps"},
        {SettingsPage::about, "about"},
    }};
};

// The pages the sidebar lists: all of them, in declaration order.
inline constexpr std::array<SettingsPage, 9> availableSettingsPages = allCases<SettingsPage>();

// "settings.sidebar." followed by the raw value.
std::string titleKey(SettingsPage page);
// The interface symbol shown beside the page's title.
std::string_view symbol(SettingsPage page);

} // namespace kestro
